// The per-position test under the parameters' rule, the straightforward way: row by row through the
// search-for picture, stopping as soon as the count of differing pixels passes the tolerance.
#pragma once

#include <algorithm>
#include <vector>

#include "common/Bitmap32.h"
#include "library/search/PixelRules.h"
#include "pictomatch/PictomatchDefs.h"

// Everything about the search-for picture that does not change from one position to the next.
class TPMPassRule {
public:
    TPMPassRule(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p)
        : FIn(searchIn), FFor(searchFor),
          FParameters(p), FArgb{p.ARGBATolerance, p.ARGBRTolerance, p.ARGBGTolerance, p.ARGBBTolerance},
          FHslBase{p.AHSLATolerance, p.AHSLHTolerance, p.AHSLSTolerance, p.AHSLLTolerance} {
        const int32_t type = p.CompareType;
        FSurrounding = p.SearchSorroundingPixels != 0 &&
                       (type == PM_COMPARE_ARGB || type == PM_COMPARE_ARGB_RELATIVE_ALPHA);
        // The colour-space form of the search-for picture is worth its memory: converting costs more
        // than any other step of the test.
        if (type == PM_COMPARE_AHSL || type == PM_COMPARE_AHSL_RELATIVE_ALPHA) {
            const size_t count =
                static_cast<size_t>(searchFor.Width()) * static_cast<size_t>(searchFor.Height());
            FHsl.resize(count);
            for (size_t k = 0; k < count; ++k)
                FHsl[k] = RgbToHsl(searchFor.Bits()[k]);
            FInHsl.resize(HslCacheSize);
        }
    }

    // The difference count of position (x, y), or -1 when it fails.
    int32_t Test(int32_t x, int32_t y) const {
        const int32_t type = FParameters.CompareType;
        if (!IsKnownCompareType(type))
            return -1;
        const int32_t fw = FFor.Width();
        const int32_t fh = FFor.Height();
        // An empty picture has nothing to find (and would otherwise pass everywhere).
        if (fw <= 0 || fh <= 0 || static_cast<int64_t>(y) + fh > FIn.Height())
            return -1;
        // The rules that look at one pair of pixels at a time count in runs the compiler can vectorise.
        if (!FSurrounding) {
            if (type == PM_COMPARE_EXACT)
                return CountInRuns(x, y, [](uint32_t f, uint32_t i) { return f != i; });
            if (type == PM_COMPARE_ARGB)
                return CountInRuns(
                    x, y, [t = FArgb](uint32_t f, uint32_t i) { return f != i && !ArgbWithin(f, i, t); });
            if (type == PM_COMPARE_ARGB_RELATIVE_ALPHA)
                return CountInRuns(x, y, [t = FArgb](uint32_t f, uint32_t i) {
                    const int32_t e = 255 - static_cast<int32_t>(f >> 24);
                    // Equal pixels never differ: the usual case at a real match, and one comparison.
                    return f != i && (f >> 24) != 0 &&
                           !ArgbWithin(f, i, TArgbTolerance{t.A + e, t.R + e, t.G + e, t.B + e});
                });
        }
        const int32_t tolerance = FParameters.DifferenceTolerance;
        int32_t count = 0;
        for (int32_t r = 0; r < fh; ++r) {
            const uint32_t* f = FFor.ScanLine(r);
            const uint32_t* in = FIn.ScanLine(y + r) + x;
            const size_t rowBase = static_cast<size_t>(r) * static_cast<size_t>(fw);
            for (int32_t c = 0; c < fw; ++c) {
                if (Differs(type, f[c], in[c], rowBase + static_cast<size_t>(c), x + c, y + r)) {
                    ++count;
                    if (count > tolerance)
                        return -1;
                }
            }
        }
        return count;
    }

private:
    // Counts differing pairs row by row in runs of a few dozen pixels, and gives up after the first run
    // that takes the count past the tolerance (the same outcome as giving up at the very pixel).
    template <typename TDiffers> int32_t CountInRuns(int32_t x, int32_t y, TDiffers differs) const {
        constexpr int32_t Run = 32;
        const int32_t fw = FFor.Width();
        const int32_t fh = FFor.Height();
        const int32_t tolerance = FParameters.DifferenceTolerance;
        int32_t count = 0;
        for (int32_t r = 0; r < fh; ++r) {
            const uint32_t* f = FFor.ScanLine(r);
            const uint32_t* in = FIn.ScanLine(y + r) + x;
            for (int32_t c0 = 0; c0 < fw; c0 += Run) {
                const int32_t c1 = std::min(fw, c0 + Run);
                int32_t differing = 0;
                for (int32_t c = c0; c < c1; ++c)
                    differing += differs(f[c], in[c]) ? 1 : 0;
                count += differing;
                if (count > tolerance)
                    return -1;
            }
        }
        return count;
    }

    bool Differs(int32_t type, uint32_t f, uint32_t i, size_t k, int32_t ix, int32_t iy) const {
        switch (type) {
        case PM_COMPARE_EXACT:
            return f != i;
        case PM_COMPARE_ARGB:
            return FSurrounding ? !AnyNeighbourWithin(f, FArgb, ix, iy) : !ArgbWithin(f, i, FArgb);
        case PM_COMPARE_ARGB_RELATIVE_ALPHA: {
            if ((f >> 24) == 0)
                return false;
            const int32_t e = 255 - static_cast<int32_t>(f >> 24);
            const TArgbTolerance t{FArgb.A + e, FArgb.R + e, FArgb.G + e, FArgb.B + e};
            return FSurrounding ? !AnyNeighbourWithin(f, t, ix, iy) : !ArgbWithin(f, i, t);
        }
        case PM_COMPARE_AHSL:
            return !HslWithin(FHsl[k], InHsl(i), FHslBase);
        default: { // PM_COMPARE_AHSL_RELATIVE_ALPHA
            if ((f >> 24) == 0)
                return false;
            const double w = 1 - FHsl[k].A;
            const THslTolerance t{FHslBase.A + w, FHslBase.H + w, FHslBase.S + w, FHslBase.L + w};
            return !HslWithin(FHsl[k], InHsl(i), t);
        }
        }
    }

    // Screens hold few distinct colours, so the conversions of search-in pixels are remembered in a
    // small table indexed by a hash of the pixel; a pass belongs to one thread.
    static constexpr size_t HslCacheSize = 4096;
    struct THslCacheEntry {
        uint32_t Pixel = 0;
        bool Valid = false;
        THslColor Hsl{};
    };
    const THslColor& InHsl(uint32_t pixel) const {
        THslCacheEntry& entry = FInHsl[(pixel * 2654435761u) >> 20];
        if (!entry.Valid || entry.Pixel != pixel) {
            entry.Pixel = pixel;
            entry.Hsl = RgbToHsl(pixel);
            entry.Valid = true;
        }
        return entry.Hsl;
    }

    bool AnyNeighbourWithin(uint32_t f, const TArgbTolerance& t, int32_t ix, int32_t iy) const {
        for (int32_t ny = iy - 1; ny <= iy + 1; ++ny) {
            if (ny < 0 || ny >= FIn.Height())
                continue;
            const uint32_t* row = FIn.ScanLine(ny);
            for (int32_t nx = ix - 1; nx <= ix + 1; ++nx) {
                if (nx < 0 || nx >= FIn.Width())
                    continue;
                if (ArgbWithin(f, row[nx], t))
                    return true;
            }
        }
        return false;
    }

    const TBitmap32& FIn;
    const TBitmap32& FFor;
    const TPMProcessParameters& FParameters;
    bool FSurrounding = false;
    TArgbTolerance FArgb;
    THslTolerance FHslBase;
    std::vector<THslColor> FHsl;
    mutable std::vector<THslCacheEntry> FInHsl;
};
