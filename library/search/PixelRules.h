// The five per-pixel rules: whether a search-for pixel and a search-in pixel differ.
#pragma once

#include <cstdint>

#include "pictomatch/PictomatchDefs.h"

struct THslColor {
    double A;
    double H;
    double S;
    double L;
};

THslColor RgbToHsl(uint8_t a, uint8_t r, uint8_t g, uint8_t b);
inline THslColor RgbToHsl(uint32_t pixel) {
    return RgbToHsl(static_cast<uint8_t>(pixel >> 24), static_cast<uint8_t>(pixel >> 16),
                    static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel));
}

inline bool IsKnownCompareType(int32_t compareType) {
    return compareType >= PM_COMPARE_EXACT && compareType <= PM_COMPARE_AHSL_RELATIVE_ALPHA;
}

// Per-channel tolerances of the ARGB rules for one search-for pixel (widened by its transparency under
// the relative-alpha rule).
struct TArgbTolerance {
    int32_t A;
    int32_t R;
    int32_t G;
    int32_t B;
};

inline bool ArgbWithin(uint32_t f, uint32_t i, const TArgbTolerance& t) {
    auto channel = [](uint32_t p, int shift) { return static_cast<int32_t>((p >> shift) & 0xFF); };
    auto diff = [&](int shift) {
        const int32_t d = channel(f, shift) - channel(i, shift);
        return d < 0 ? -d : d;
    };
    return diff(24) <= t.A && diff(16) <= t.R && diff(8) <= t.G && diff(0) <= t.B;
}

// Tolerances of the AHSL rules, widened by 1 - alpha under the relative-alpha rule.
struct THslTolerance {
    double A;
    double H;
    double S;
    double L;
};

inline bool HslWithin(const THslColor& f, const THslColor& i, const THslTolerance& t) {
    auto absd = [](double a, double b) { return a > b ? a - b : b - a; };
    return absd(f.A, i.A) <= t.A && absd(f.H, i.H) <= t.H && absd(f.S, i.S) <= t.S && absd(f.L, i.L) <= t.L;
}
