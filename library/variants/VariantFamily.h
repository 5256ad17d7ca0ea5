// The family of variants that a stretched or turned search goes through: every size of a stretch range
// turned by every angle of a turn range, always in one order: width (outer), then height, then angle.
#pragma once

#include <cstdint>
#include <functional>

#include "pictomatch/PictomatchDefs.h"

// The most bytes that a family made in advance (BuildVariantPictures) may take, pixels and bookkeeping
// together, and the most variants it may hold. A family beyond either is refused before anything is
// made; a search that makes its variants one at a time is not bounded by them.
inline constexpr uint64_t MaxVariantFamilyBytes = uint64_t{512} << 20;
inline constexpr uint64_t MaxVariantFamilyCount = uint64_t{1} << 20;

// Bytes a variant costs beside its pixels.
inline constexpr uint64_t VariantOverheadBytes = 128;

// The number of angles of a turn range: round((end - start) / step) in double precision, ties to even;
// 1 when the quotient is not a positive number (a step of 0, an undefined quotient, a range running
// against its step), and at most the largest int32.
int32_t VariantAngleCount(float startDegrees, float endDegrees, float stepDegrees);

struct TPMVariantFamily {
    int64_t MinW = 0, MaxW = -1, MinH = 0, MaxH = -1; // sizes, both ends included
    int32_t AngleCount = 1;
    float StartDegrees = 0.0f;
    float StepDegrees = 0.0f;

    // 0 for a range whose minimum is above its maximum.
    int64_t Widths() const { return MaxW >= MinW ? MaxW - MinW + 1 : 0; }
    int64_t Heights() const { return MaxH >= MinH ? MaxH - MinH + 1 : 0; }
    // Widths x heights x angles; the largest uint64 when that does not fit.
    uint64_t Count() const;
    // The place of variant (w, h, k-th angle) in the order; only for a family whose Count fits.
    uint64_t IndexOf(int64_t width, int64_t height, int32_t angleStep) const;
    // The angle of step firstStep: start + firstStep x step (rounded once to float32). Each later angle
    // adds the step in float32, so the rounding error accumulates as such additions do.
    float AngleAt(int64_t firstStep) const;
};

// The sizes and angles of the ranges as given, whatever the search's flags: what a family built in
// advance is made of.
TPMVariantFamily VariantFamilyOfRanges(const TPMProcessParameters& parameters);

// The family a search goes through: the stretch range when it stretches, else the picture's own size;
// the turn range when it turns, else the single angle 0.
TPMVariantFamily VariantFamilyOf(const TPMProcessParameters& parameters, int32_t pictureWidth,
                                 int32_t pictureHeight);

// Whether the variant (width, height, angle) is made at all; one that is not has an empty slot.
using TPMVariantWanted = std::function<bool(int64_t width, int64_t height, float degrees)>;

// What a family made in advance would take. Bytes counts every variant's turned picture (sizes that
// cannot be made, and variants that wanted turns down, count nothing) and VariantOverheadBytes each.
// Counting ends as soon as either limit is passed, so a family of any extent is sized in bounded time.
// Made is the number of variants that will be made.
struct TPMVariantFamilySize {
    uint64_t Count = 0;
    uint64_t Made = 0;
    uint64_t Bytes = 0;
    bool WithinLimits = false;
};
TPMVariantFamilySize MeasureVariantFamily(const TPMVariantFamily& family, uint64_t byteLimit,
                                          uint64_t countLimit = MaxVariantFamilyCount,
                                          const TPMVariantWanted& wanted = nullptr);
