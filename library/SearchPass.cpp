/*
 * Slides the search-for picture over a block of positions and counts the pixels that differ at
 * each one, keeping positions whose count stays within DifferenceTolerance as matches. TPassRule
 * works out the per-pixel tolerances once, and SearchPass then asks it about every position,
 * column by column. The scan ends at MultipleMatchesMax matches, at the time limit, or when the
 * worker or the status callback asks it to stop. The matches found up to that point go to
 * AssignResult. TestPosition builds a fresh rule for a single position.
 */
#include "library/SearchPass.h"

#include <cmath>
#include <vector>

#include "library/PMResult.h"
#include "library/PixelRules.h"

namespace {

// Everything about the search-for picture that does not change from one position to the next.
class TPassRule {
public:
    // Each search-for pixel gets its own tolerances, indexed in row-major order like Bits(). In
    // the relative-alpha modes each tolerance grows by how transparent the pixel is. For example,
    // alpha 200 with ARGBRTolerance 10 gives 10 + 55 = 65.
    TPassRule(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p)
        : FIn(searchIn), FFor(searchFor), FParameters(p) {
        const int32_t type = p.CompareType;
        // Neighbour matching applies only to the ARGB modes; the other modes always compare
        // against the pixel directly under the search-for pixel.
        FSurrounding = p.SearchSorroundingPixels != 0 &&
                       (type == PM_COMPARE_ARGB || type == PM_COMPARE_ARGB_RELATIVE_ALPHA);
        const size_t count = static_cast<size_t>(searchFor.Width()) * static_cast<size_t>(searchFor.Height());
        if (type == PM_COMPARE_ARGB || type == PM_COMPARE_ARGB_RELATIVE_ALPHA) {
            FArgb.resize(count);
            for (size_t k = 0; k < count; ++k) {
                const int32_t e =
                    type == PM_COMPARE_ARGB_RELATIVE_ALPHA ? 255 - static_cast<int32_t>(searchFor.Bits()[k] >> 24) : 0;
                FArgb[k] = {p.ARGBATolerance + e, p.ARGBRTolerance + e, p.ARGBGTolerance + e, p.ARGBBTolerance + e};
            }
        } else if (type == PM_COMPARE_AHSL || type == PM_COMPARE_AHSL_RELATIVE_ALPHA) {
            FHsl.resize(count);
            FHslTolerance.resize(count);
            for (size_t k = 0; k < count; ++k) {
                FHsl[k] = RgbToHsl(searchFor.Bits()[k]);
                const double w = type == PM_COMPARE_AHSL_RELATIVE_ALPHA ? 1 - FHsl[k].A : 0.0;
                FHslTolerance[k] = {p.AHSLATolerance + w, p.AHSLHTolerance + w, p.AHSLSTolerance + w,
                                    p.AHSLLTolerance + w};
            }
        }
    }

    // Returns the number of differing pixels, or -1 when that number exceeds DifferenceTolerance,
    // the compare type is unknown, or the picture would run past the bottom row. Columns are not
    // checked here, so x plus the search-for width must fit inside the search-in picture;
    // SearchPass keeps x at or below lastX.
    int32_t Test(int32_t x, int32_t y) const {
        const int32_t type = FParameters.CompareType;
        if (!IsKnownCompareType(type))
            return -1;
        const int32_t fw = FFor.Width();
        const int32_t fh = FFor.Height();
        // The sum is widened to 64 bits so that a large y cannot overflow it.
        if (static_cast<int64_t>(y) + fh > FIn.Height())
            return -1;
        const int32_t tolerance = FParameters.DifferenceTolerance;
        int32_t count = 0;
        for (int32_t r = 0; r < fh; ++r) {
            const uint32_t* f = FFor.ScanLine(r);
            const uint32_t* in = FIn.ScanLine(y + r) + x;
            const size_t rowBase = static_cast<size_t>(r) * static_cast<size_t>(fw);
            for (int32_t c = 0; c < fw; ++c) {
                if (Differs(type, f[c], in[c], rowBase + static_cast<size_t>(c), x + c, y + r)) {
                    ++count;
                    // Stops at the first pixel beyond the tolerance. With a tolerance of 0, any
                    // single difference rejects the position.
                    if (count > tolerance)
                        return -1;
                }
            }
        }
        return count;
    }

private:
    bool Differs(int32_t type, uint32_t f, uint32_t i, size_t k, int32_t ix, int32_t iy) const {
        switch (type) {
        case PM_COMPARE_EXACT:
            return f != i;
        case PM_COMPARE_ARGB:
        case PM_COMPARE_ARGB_RELATIVE_ALPHA:
            // A fully transparent search-for pixel never counts as a difference.
            if (type == PM_COMPARE_ARGB_RELATIVE_ALPHA && (f >> 24) == 0)
                return false;
            // With neighbour matching on, the pixel matches if any search-in pixel in the 3x3
            // block around it is within tolerance; i itself is not used.
            return FSurrounding ? !AnyNeighbourWithin(f, FArgb[k], ix, iy) : !ArgbWithin(f, i, FArgb[k]);
        case PM_COMPARE_AHSL:
            return !HslWithin(FHsl[k], RgbToHsl(i), FHslTolerance[k]);
        default: // PM_COMPARE_AHSL_RELATIVE_ALPHA
            if ((f >> 24) == 0)
                return false;
            return !HslWithin(FHsl[k], RgbToHsl(i), FHslTolerance[k]);
        }
    }

    bool AnyNeighbourWithin(uint32_t f, const TArgbTolerance& t, int32_t ix, int32_t iy) const {
        for (int32_t ny = iy - 1; ny <= iy + 1; ++ny) {
            // Neighbours outside the picture are skipped, so edge pixels have fewer candidates.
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
    std::vector<TArgbTolerance> FArgb;
    std::vector<THslColor> FHsl;
    std::vector<THslTolerance> FHslTolerance;
};

TPMResultMatches MakeMatch(int32_t x, int32_t y, const TBitmap32& searchFor, float angle, int32_t difference,
                           int32_t tolerance) {
    TPMResultMatches m{};
    m.Position = {x, y};
    m.Dimensions = {searchFor.Width(), searchFor.Height()};
    m.Angle = angle;
    m.Difference = difference;
    // For example, tolerance 10 and difference 3 give 70%. A tolerance of 0 allows only difference
    // 0, which is reported as 100%.
    m.MatchPercentage =
        tolerance == 0 ? 100.0f : static_cast<float>(static_cast<double>(tolerance - difference) / tolerance * 100.0);
    return m;
}

} // namespace

int32_t TestPosition(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& parameters,
                     int32_t x, int32_t y) {
    return TPassRule(searchIn, searchFor, parameters).Test(x, y);
}

int32_t SearchPass(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                   TPMResult& result, void* tag, TPoint start, int32_t rowCount, TPMSearchWorker* worker, float angle,
                   bool report) {
    const TPMClock::time_point passStart = TPMClock::now();
    result.Success = PM_FALSE;
    // Negative when the search-for picture is wider than the search-in picture; the loop then does
    // not run, and an empty result is assigned.
    const int32_t lastX = searchIn.Width() - searchFor.Width();
    const bool rotate = p.RotateSearch != 0;
    const TPassRule rule(searchIn, searchFor, p);
    std::vector<TPMResultMatches> matches;
    int32_t lastPercent = 0;
    bool stop = false;

    for (int32_t x = start.X; x <= lastX && !stop; ++x) {
        for (int32_t y = start.Y; y < start.Y + rowCount; ++y) {
            const int32_t count = rule.Test(x, y);
            if (count < 0)
                continue;
            matches.push_back(MakeMatch(x, y, searchFor, angle, count, p.DifferenceTolerance));
            // A MultipleMatchesMax of 0 or less stops the scan at the first match.
            if (static_cast<int64_t>(matches.size()) >= p.MultipleMatchesMax) {
                stop = true;
                break;
            }
        }
        if (stop)
            break;
        // The time limit is checked once per column. Through RequestStop it also ends the worker's
        // remaining passes.
        if (p.MaxProcessingTime != 0 && SecondsSince(passStart) > p.MaxProcessingTime) {
            if (worker != nullptr)
                worker->RequestStop();
            break;
        }
        // Progress is reported every 64th column, and only for searches without rotation. The
        // worker's percentage is measured from start.X, while the callback's is measured from
        // column 0.
        if (!rotate && x % 64 == 0) {
            if (worker != nullptr) {
                const auto percent =
                    static_cast<int32_t>(static_cast<double>(x - start.X) / (lastX - start.X + 1) * 100.0);
                if (percent != lastPercent) {
                    worker->PostProgress(percent);
                    lastPercent = percent;
                }
                if (worker->StopRequested())
                    break;
            } else if (report && p.StatusCallback != nullptr) {
                const auto percent = static_cast<int32_t>(static_cast<double>(x) / (lastX + 1) * 100.0);
                if (percent != lastPercent) {
                    lastPercent = percent;
                    if (p.StatusCallback(percent, PM_STATUS_PROGRESS, tag) != 0)
                        break;
                }
            }
        }
    }

    // Matches found before a stop, a timeout or a full list are still handed on.
    AssignResult(result, matches);
    if (!rotate) {
        if (worker != nullptr)
            worker->PostProgress(100);
        else if (report && p.StatusCallback != nullptr)
            p.StatusCallback(100, PM_STATUS_PROGRESS, tag);
    }
    return 0;
}
