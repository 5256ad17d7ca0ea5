/*
 * Describes the family of stretched and turned variants as ranges of widths and heights plus a
 * count of evenly spaced angles, and numbers each variant. VariantFamilyOfRanges takes the ranges
 * from the parameters. VariantFamilyOf narrows them to the picture's own size, or to a single
 * unturned angle, when stretching or turning is off. MeasureVariantFamily walks the family in the
 * same order IndexOf numbers it, counting the variants to make and their bytes before any is made.
 */
#include "library/variants/VariantFamily.h"

#include <cmath>
#include <limits>

#include "common/Bitmap32.h"

int32_t VariantAngleCount(float startDegrees, float endDegrees, float stepDegrees) {
    // The angle count is the rounded number of steps from start to end. For example, 0 to 90 by 10
    // gives 9 angles, 0 through 80, and 2.5 steps round to 2.
    const double quotient = (static_cast<double>(endDegrees) - startDegrees) / stepDegrees;
    // A zero step gives an infinite or NaN quotient. That case, and any count below one, still
    // yields the single start angle.
    if (!std::isfinite(quotient))
        return 1;
    const double steps = std::nearbyint(quotient); // ties to even in the default rounding mode
    if (steps < 1)
        return 1;
    if (steps > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(steps);
}

uint64_t TPMVariantFamily::Count() const {
    uint64_t sizes = 0;
    uint64_t count = 0;
    // An overflowing product saturates to the maximum, which puts it over any count limit below
    // that maximum.
    if (__builtin_mul_overflow(static_cast<uint64_t>(Widths()), static_cast<uint64_t>(Heights()), &sizes) ||
        __builtin_mul_overflow(sizes, static_cast<uint64_t>(AngleCount), &count))
        return std::numeric_limits<uint64_t>::max();
    return count;
}

uint64_t TPMVariantFamily::IndexOf(int64_t width, int64_t height, int32_t angleStep) const {
    // Numbering is width-major, then height, then angle step. With MinW 10, MinH 20, 3 heights and
    // 4 angles, width 11, height 22 and step 1 give (1*3+2)*4+1 = 21.
    return (static_cast<uint64_t>(width - MinW) * static_cast<uint64_t>(Heights()) +
            static_cast<uint64_t>(height - MinH)) *
               static_cast<uint64_t>(AngleCount) +
           static_cast<uint64_t>(angleStep);
}

float TPMVariantFamily::AngleAt(int64_t firstStep) const {
    // The product is taken in double and only the sum is narrowed to float.
    return static_cast<float>(StartDegrees + static_cast<double>(firstStep) * StepDegrees);
}

TPMVariantFamily VariantFamilyOfRanges(const TPMProcessParameters& p) {
    TPMVariantFamily family;
    family.MinW = p.MinimalStretchSize.Width;
    family.MaxW = p.MaximalStretchSize.Width;
    family.MinH = p.MinimalStretchSize.Height;
    family.MaxH = p.MaximalStretchSize.Height;
    family.AngleCount =
        VariantAngleCount(p.RotateSearchStartDegrees, p.RotateSearchEndDegrees, p.RotateSearchStepDegrees);
    family.StartDegrees = p.RotateSearchStartDegrees;
    family.StepDegrees = p.RotateSearchStepDegrees;
    return family;
}

TPMVariantFamily VariantFamilyOf(const TPMProcessParameters& p, int32_t pictureWidth, int32_t pictureHeight) {
    TPMVariantFamily family = VariantFamilyOfRanges(p);
    if (p.StretchCompare == 0) {
        family.MinW = family.MaxW = pictureWidth;
        family.MinH = family.MaxH = pictureHeight;
    }
    if (p.RotateSearch == 0) {
        family.AngleCount = 1;
        family.StartDegrees = 0.0f;
        family.StepDegrees = 0.0f;
    }
    return family;
}

TPMVariantFamilySize MeasureVariantFamily(const TPMVariantFamily& family, uint64_t byteLimit,
                                          uint64_t countLimit, const TPMVariantWanted& wanted) {
    TPMVariantFamilySize size;
    size.Count = family.Count();
    // The family is refused before the loop: Made and Bytes stay 0 and WithinLimits stays false.
    if (size.Count > countLimit)
        return size;
    // Each variant is counted at the size its turn gives; the count bounds this loop.
    for (int64_t w = family.MinW; w <= family.MaxW; ++w)
        for (int64_t h = family.MinH; h <= family.MaxH; ++h) {
            const bool makeable = PictureSizeAllowed(w, h);
            float angle = family.AngleAt(0);
            for (int32_t k = 0; k < family.AngleCount; ++k) {
                double pixels = 0;
                // An unwanted variant, or one whose size PictureSizeAllowed rejects, adds only the
                // overhead, since it still takes a slot.
                if (!wanted || wanted(w, h, angle)) {
                    ++size.Made;
                    if (makeable) {
                        int32_t tw = 0;
                        int32_t th = 0;
                        TurnedSize(static_cast<int32_t>(w), static_cast<int32_t>(h), angle, tw, th);
                        pixels = static_cast<double>(tw) * th;
                    }
                }
                const double bytes = static_cast<double>(size.Bytes) + pixels * 4 + VariantOverheadBytes;
                // The walk stops at the first variant that passes the limit. Bytes then holds that
                // running total, saturated where it does not fit in 64 bits, and Made counts only
                // the variants reached.
                if (bytes > static_cast<double>(byteLimit)) {
                    size.Bytes =
                        bytes >= 0x1p64 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(bytes);
                    return size;
                }
                size.Bytes = static_cast<uint64_t>(bytes);
                angle = angle + family.StepDegrees;
            }
        }
    size.WithinLimits = true;
    return size;
}
