// Counts a search-for picture's differing pixels at a place of a search-in picture, several pixels per
// instruction, for the rules whose verdict is a per-channel threshold: exact, and the ARGB rules without
// the surrounding pixels. What it counts is what the library's search counts at its difference tolerance.
#pragma once

#include "pictomatch/PictomatchDefs.h"

#include <cstdint>
#include <vector>

class TDifferenceCounter {
public:
    // Whether these parameters' rule is one this counter serves.
    static bool Serves(const TPMProcessParameters& parameters);

    // The search-for picture: width x height pixels, rows without gaps; copied.
    TDifferenceCounter(const uint32_t* pixels, int32_t width, int32_t height,
                       const TPMProcessParameters& parameters);

    // The differing pixels at the place whose top-left pixel is `at` in a search-in picture of `stride`
    // pixels a row, counted no further than the first whole row at which `bound` is reached.
    int32_t Count(const uint32_t* at, int64_t stride, int32_t bound) const;

private:
    int32_t FWidth;
    int32_t FHeight;
    std::vector<uint32_t> FPixels;
    // Per pixel and channel, the largest difference that still passes: a difference beyond it differs.
    // Pixels the rule skips allow 255 in every channel.
    std::vector<uint32_t> FAllowed;
};
