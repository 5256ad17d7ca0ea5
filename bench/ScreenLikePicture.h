// Deterministic pictures that look like a desktop: gradients, windows with title bars, lines of
// glyphs, buttons and icons. The search-for picture is cut where PlantNeedle made the screen unique.
#pragma once

#include <cstdint>
#include <vector>

struct TBenchPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels; // ARGB, rows top to bottom
};

TBenchPicture MakeScreenLikePicture(int32_t width, int32_t height, uint32_t seed);
TBenchPicture CutPicture(const TBenchPicture& source, int32_t x, int32_t y, int32_t width, int32_t height);
// Makes a place of the given size on the screen that occurs nowhere else and tells where it is.
void PlantNeedle(TBenchPicture& screen, int32_t width, int32_t height, int32_t& x, int32_t& y);
