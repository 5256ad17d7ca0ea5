/*
 * Builds a screen-like ARGB picture from a seed, plants a patch that occurs once and cuts
 * rectangles out of it. MakeScreenLikePicture draws a gradient, then windows with title bars,
 * glyph rows and buttons, then noise icons, all from one mt19937, so the same seed and size give
 * the same picture. PlantNeedle overwrites the lower right corner of a chosen rectangle with fresh
 * noise and reports its place; CutPicture then copies that rectangle out as the needle.
 */
#include "bench/ScreenLikePicture.h"

#include <algorithm>
#include <cstddef>
#include <random>

namespace {

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    // Alpha is always opaque; a channel above 255 would spill into the next one.
    return 0xFF000000u | r << 16 | g << 8 | b;
}

void FillRect(TBenchPicture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
    // Clips to the picture, so windows, glyphs and buttons that run past an edge are cut off; an
    // empty or inverted range fills nothing.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, p.Width);
    y1 = std::min(y1, p.Height);
    for (int32_t y = y0; y < y1; ++y)
        std::fill(p.Pixels.begin() + static_cast<ptrdiff_t>(y) * p.Width + x0,
                  p.Pixels.begin() + static_cast<ptrdiff_t>(y) * p.Width + x1, c);
}

} // namespace

TBenchPicture MakeScreenLikePicture(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    // Every pick draws from the one generator, so the order of picks fixes the whole picture.
    auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    TBenchPicture p;
    p.Width = width;
    p.Height = height;
    p.Pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Red and green grow from top to bottom, blue from left to right; on the last of 1080 rows red
    // is 20 + 40*1079/1080 = 59.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            p.Pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                Rgb(static_cast<uint32_t>(20 + 40 * y / height), static_cast<uint32_t>(60 + 60 * y / height),
                    static_cast<uint32_t>(120 + 80 * x / width));
    // At least three windows; 1920x1080 gives 2073600/250000 = 8 and 3840x2160 gives 33.
    const int32_t windows = std::max(3, width * height / 250000);
    for (int32_t w = 0; w < windows; ++w) {
        const int32_t ww = pick(width / 5, width / 2);
        const int32_t wh = pick(height / 5, height / 2);
        // Picking the corner up to width - ww keeps a window of that width inside the picture.
        const int32_t wx = pick(0, width - ww);
        const int32_t wy = pick(0, height - wh);
        FillRect(p, wx, wy, wx + ww, wy + wh, Rgb(240, 240, 240));
        FillRect(p, wx, wy, wx + ww, wy + 24, Rgb(60, 80, 120));
        // A 56x16 red button near the right end of the 24-row title bar.
        FillRect(p, wx + ww - 60, wy + 4, wx + ww - 4, wy + 20, Rgb(200, 60, 60));
        // Lines of dark glyphs, as text.
        for (int32_t line = wy + 34; line + 14 < wy + wh; line += 16) {
            // Runs of 2 to 9 glyphs 7 pixels apart, with an extra 7-pixel gap after each run, as
            // words on a line.
            for (int32_t x = wx + 8; x + 8 < wx + ww - 8;) {
                const int32_t glyphs = pick(2, 9);
                for (int32_t g = 0; g < glyphs && x + 8 < wx + ww - 8; ++g, x += 7) {
                    const int32_t gh = pick(5, 10);
                    FillRect(p, x, line + 10 - gh, x + 5, line + 10, Rgb(30, 30, 40));
                    // About one glyph in three gets a lighter inner block.
                    if (pick(0, 2) == 0)
                        FillRect(p, x + 1, line + 10 - gh + 2, x + 4, line + 8, Rgb(240, 240, 240));
                }
                x += 7;
            }
        }
        // Buttons.
        for (int32_t b = 0; b < 3; ++b)
            FillRect(p, wx + 10 + b * 90, wy + wh - 30, wx + 90 + b * 90, wy + wh - 8, Rgb(210, 210, 220));
    }
    // Icons: 32x32 patches of colourful noise, each unique.
    const int32_t icons = std::max(8, width * height / 60000);
    // At least 8 icons; 1920x1080 gives 34. The picture must be at least 32x32, since icon pixels
    // are written without clipping.
    for (int32_t i = 0; i < icons; ++i) {
        const int32_t ix = pick(0, width - 32);
        const int32_t iy = pick(0, height - 32);
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 32; ++x)
                p.Pixels[static_cast<size_t>(iy + y) * static_cast<size_t>(width) +
                         static_cast<size_t>(ix + x)] =
                    Rgb(static_cast<uint32_t>(pick(0, 255)), static_cast<uint32_t>(pick(0, 255)),
                        static_cast<uint32_t>(pick(0, 255)));
    }
    // Returned by value; the pixel vector is moved out.
    return p;
}

// Copies row by row without clipping: the rectangle must lie inside the source.
TBenchPicture CutPicture(const TBenchPicture& source, int32_t x, int32_t y, int32_t width, int32_t height) {
    TBenchPicture p;
    p.Width = width;
    p.Height = height;
    p.Pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t r = 0; r < height; ++r)
        std::copy_n(source.Pixels.begin() + static_cast<ptrdiff_t>(y + r) * source.Width + x, width,
                    p.Pixels.begin() + static_cast<ptrdiff_t>(r) * width);
    return p;
}

void PlantNeedle(TBenchPicture& screen, int32_t width, int32_t height, int32_t& x, int32_t& y) {
    // Right of the middle, where windows and text lie; a patch of fresh noise in the needle's lower right
    // corner makes it occur once, while its upper rows stay as flat or as text-like as the screen is there.
    x = std::min(screen.Width - width, screen.Width / 2 + 37);
    // The min keeps the needle inside the screen; on 1920x1080 a 64x64 needle lands at (997, 551).
    y = std::min(screen.Height - height, screen.Height / 2 + 11);
    // The noise corner is half the smaller side, at least 2: 32x32 for a 64x64 needle, 64x64 for
    // 256x128.
    const int32_t side = std::max(2, std::min(width, height) / 2);
    // The seed depends only on the needle size, so the same screen and size always give the same
    // needle.
    std::mt19937 random(static_cast<uint32_t>(width * 131 + height));
    for (int32_t r = height - side; r < height; ++r)
        for (int32_t c = width - side; c < width; ++c)
            screen.Pixels[static_cast<size_t>(y + r) * static_cast<size_t>(screen.Width) +
                          static_cast<size_t>(x + c)] = 0xFF000000u | (random() & 0xFFFFFFu);
}
