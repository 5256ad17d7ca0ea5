/*
 * Converts an 8-bit ARGB pixel into alpha, hue, saturation and lightness, each scaled to 0..1, for
 * the AHSL rules.
 */
#include "library/search/PixelRules.h"

#include <algorithm>

THslColor RgbToHsl(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    const double fa = a / 255.0;
    const double fr = r / 255.0;
    const double fg = g / 255.0;
    const double fb = b / 255.0;
    const double mx = std::max({fr, fg, fb});
    const double mn = std::min({fr, fg, fb});
    const double l = (mx + mn) / 2;
    // Greys have no hue or saturation.
    if (mx == mn)
        return {fa, 0.0, 0.0, l};
    const double d = mx - mn;
    const double s = l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    double h;
    if (mx == fr)
        h = (fg - fb) / d;
    else if (mx == fg)
        h = (fb - fr) / d + 2;
    else
        h = (fr - fg) / d + 4;
    // Each sixth of the hue circle is one unit here: pure green gives (0 - 0) / 1 + 2 = 2, so its
    // hue is 1/3.
    h /= 6;
    if (h < 0)
        h += 1;
    return {fa, h, s, l};
}
