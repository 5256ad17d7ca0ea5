// The first, cheap stage of the fast search: a few chosen search-for pixels ("probes") are tested at
// every position of a block, several positions at a time, and only positions that the probes cannot rule
// out go on to the full test. With a difference tolerance T, any T + 1 probes hold at least one pixel that
// agrees at a matching position, so a position where more than T probes differ never matches.
#pragma once

#include <cstdint>
#include <vector>

#include "common/Bitmap32.h"
#include "pictomatch/PictomatchDefs.h"

struct TPMProbeSet {
    std::vector<int64_t> Offset;     // r * search-in width + c, for the probe at column c, row r
    std::vector<uint32_t> Value;     // the search-for pixel
    std::vector<uint32_t> Tolerance; // per-channel tolerances packed as bytes A, R, G, B (saturated at 255)
    bool Exact = false;              // compare whole values (rule 0) instead of channels
    int32_t Tolerated = 0;           // the most differing probes a position may have

    size_t Count() const { return Value.size(); }
};

// Appends, row by row, the positions (x, y) with x0 <= x <= x1 and y0 <= y <= y1 that the probes do not
// rule out. Positions must lie where the search-for picture fits; lastX is the last such column, and
// no pixel right of lastX + search-for width is read.
using TPMCandidateKernel = void (*)(const TBitmap32& searchIn, const TPMProbeSet& probes, int32_t x0,
                                    int32_t x1, int32_t lastX, int32_t y0, int32_t y1,
                                    std::vector<TPoint>& candidates);

void PortableCandidateKernel(const TBitmap32& searchIn, const TPMProbeSet& probes, int32_t x0, int32_t x1,
                             int32_t lastX, int32_t y0, int32_t y1, std::vector<TPoint>& candidates);
void Avx2CandidateKernel(const TBitmap32& searchIn, const TPMProbeSet& probes, int32_t x0, int32_t x1,
                         int32_t lastX, int32_t y0, int32_t y1, std::vector<TPoint>& candidates);

enum class TPMKernelChoice { kcAutomatic, kcPortable, kcAvx2 };

// The kernel in use: AVX2 where the processor has it, else the portable one. Tests force either.
TPMCandidateKernel ActiveCandidateKernel();
void ForceCandidateKernel(TPMKernelChoice choice);
bool ProcessorHasAvx2();
