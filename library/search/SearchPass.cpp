#include "library/search/SearchPass.h"

#include <algorithm>
#include <vector>

#include "library/search/CandidateKernel.h"
#include "library/search/PMResult.h"
#include "library/search/PassRule.h"
#include "library/search/ProbeChoice.h"

namespace {

// The fast pass first lets the probes look at whole rows: the rows of a band are then one stream in
// memory, read once. When the probes let more positions through than CandidateCap, it falls back to blocks
// of BlockColumns columns, each ending on a column where progress is reported, so stopping at a report
// drops nothing that the straightforward pass would have kept and the list of positions stays short.
constexpr int32_t BlockColumns = 512;
constexpr size_t CandidateCap = size_t{1} << 16;
constexpr int32_t CapCheckRows = 64;

// The bookkeeping of one pass that both ways of scanning share: matches in column order, the match
// maximum, and after every column the time limit, progress and the caller's abort.
class TPassDriver {
public:
    TPassDriver(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                void* tag, TPoint start, TPMSearchWorker* worker, float angle, bool report)
        : FSearchFor(searchFor), FParameters(p), FTag(tag), FStart(start), FWorker(worker), FAngle(angle),
          FReport(report), FRotate(p.RotateSearch != 0), FLastX(searchIn.Width() - searchFor.Width()),
          FStarted(TPMClock::now()) {}

    int32_t LastX() const { return FLastX; }

    // Adds a match; true when the pass holds enough.
    bool Append(int32_t x, int32_t y, int32_t count) {
        TPMResultMatches m{};
        m.Position = {x, y};
        m.Dimensions = {FSearchFor.Width(), FSearchFor.Height()};
        m.Angle = FAngle;
        m.Difference = count;
        const int32_t tolerance = FParameters.DifferenceTolerance;
        m.MatchPercentage =
            tolerance == 0 ? 100.0f
                           : static_cast<float>(static_cast<double>(tolerance - count) / tolerance * 100.0);
        FMatches.push_back(m);
        return static_cast<int64_t>(FMatches.size()) >= FParameters.MultipleMatchesMax;
    }

    // After column x: true when the pass must end here.
    bool EndColumn(int32_t x) {
        if (FParameters.MaxProcessingTime != 0 && SecondsSince(FStarted) > FParameters.MaxProcessingTime) {
            if (FWorker != nullptr)
                FWorker->RequestStop();
            return true;
        }
        if (FRotate || x % 64 != 0)
            return false;
        if (FWorker != nullptr) {
            const auto percent =
                static_cast<int32_t>(static_cast<double>(x - FStart.X) / (FLastX - FStart.X + 1) * 100.0);
            if (percent != FLastPercent) {
                FWorker->PostProgress(percent);
                FLastPercent = percent;
            }
            return FWorker->StopRequested();
        }
        if (FReport && FParameters.StatusCallback != nullptr) {
            const auto percent = static_cast<int32_t>(static_cast<double>(x) / (FLastX + 1) * 100.0);
            if (percent != FLastPercent) {
                FLastPercent = percent;
                return FParameters.StatusCallback(percent, PM_STATUS_PROGRESS, FTag) != 0;
            }
        }
        return false;
    }

    void Finish(TPMResult& result) {
        AssignResult(result, FMatches);
        if (FRotate)
            return;
        if (FWorker != nullptr)
            FWorker->PostProgress(100);
        else if (FReport && FParameters.StatusCallback != nullptr)
            FParameters.StatusCallback(100, PM_STATUS_PROGRESS, FTag);
    }

private:
    const TBitmap32& FSearchFor;
    const TPMProcessParameters& FParameters;
    void* FTag;
    TPoint FStart;
    TPMSearchWorker* FWorker;
    float FAngle;
    bool FReport;
    bool FRotate;
    int32_t FLastX;
    TPMClock::time_point FStarted;
    int32_t FLastPercent = 0;
    std::vector<TPMResultMatches> FMatches;
};

void ScanEveryPosition(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                       TPassDriver& driver, TPoint start, int32_t rowCount) {
    const TPMPassRule rule(searchIn, searchFor, p);
    for (int32_t x = start.X; x <= driver.LastX(); ++x) {
        for (int32_t y = start.Y; y < start.Y + rowCount; ++y) {
            const int32_t count = rule.Test(x, y);
            if (count >= 0 && driver.Append(x, y, count))
                return;
        }
        if (driver.EndColumn(x))
            return;
    }
}

// Rows of positions first, several columns at a time, through the probe stage; what it lets through
// is tested in full in column order.
void ScanThroughProbes(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                       TPassDriver& driver, TPoint start, int32_t rowCount, const TPMSearchWorker* worker) {
    const int32_t lastX = driver.LastX();
    const int32_t lastY = std::min<int64_t>(static_cast<int64_t>(start.Y) + rowCount - 1,
                                            static_cast<int64_t>(searchIn.Height()) - searchFor.Height());
    const TPMPassRule rule(searchIn, searchFor, p);
    TPMProbeSet probes;
    const bool probing = lastY >= start.Y && lastX >= start.X;
    if (probing) {
        const TPMProbeSet* shared = worker != nullptr ? worker->SharedProbes(searchIn, searchFor) : nullptr;
        probes = shared != nullptr ? *shared : ChooseProbes(searchIn, searchFor, p, start.Y, lastY);
    }
    const TPMCandidateKernel kernel = ActiveCandidateKernel();
    std::vector<TPoint> candidates;
    // The positions of columns x0..x1 that the probes let through; false once there are more than cap.
    auto collect = [&](int32_t x0, int32_t x1, size_t cap) {
        for (int32_t y = start.Y; y <= lastY; y += CapCheckRows) {
            kernel(searchIn, probes, x0, x1, lastX, y, std::min(lastY, y + CapCheckRows - 1), candidates);
            if (candidates.size() > cap)
                return false;
        }
        return true;
    };
    bool wholeRows = true;
    for (int32_t blockStart = start.X; blockStart <= lastX;) {
        int64_t blockEnd = lastX;
        candidates.clear();
        if (wholeRows && probing && !collect(blockStart, lastX, CandidateCap)) {
            wholeRows = false;
            candidates.clear();
        }
        if (!wholeRows) {
            // The block ends on the first reporting column at least BlockColumns - 1 columns on.
            blockEnd = (static_cast<int64_t>(blockStart) + BlockColumns - 1 + 63) / 64 * 64;
            if (blockEnd > lastX)
                blockEnd = lastX;
            if (probing)
                collect(blockStart, static_cast<int32_t>(blockEnd), SIZE_MAX);
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const TPoint& a, const TPoint& b) { return a.X < b.X; });
        size_t next = 0;
        for (int32_t x = blockStart; x <= blockEnd; ++x) {
            for (; next < candidates.size() && candidates[next].X == x; ++next) {
                const int32_t count = rule.Test(x, candidates[next].Y);
                if (count >= 0 && driver.Append(x, candidates[next].Y, count))
                    return;
            }
            if (driver.EndColumn(x))
                return;
        }
        blockStart = static_cast<int32_t>(blockEnd) + 1;
    }
}

} // namespace

int32_t TestPosition(const TBitmap32& searchIn, const TBitmap32& searchFor,
                     const TPMProcessParameters& parameters, int32_t x, int32_t y) {
    return TPMPassRule(searchIn, searchFor, parameters).Test(x, y);
}

int32_t SearchPass(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                   TPMResult& result, void* tag, TPoint start, int32_t rowCount, TPMSearchWorker* worker,
                   float angle, bool report) {
    result.Success = PM_FALSE;
    TPassDriver driver(searchIn, searchFor, p, tag, start, worker, angle, report);
    if (ProbesServe(p))
        ScanThroughProbes(searchIn, searchFor, p, driver, start, rowCount, worker);
    else
        ScanEveryPosition(searchIn, searchFor, p, driver, start, rowCount);
    driver.Finish(result);
    return 0;
}

int32_t ReferenceSearchPass(const TBitmap32& searchIn, const TBitmap32& searchFor,
                            const TPMProcessParameters& p, TPMResult& result, void* tag, TPoint start,
                            int32_t rowCount, TPMSearchWorker* worker, float angle, bool report) {
    result.Success = PM_FALSE;
    TPassDriver driver(searchIn, searchFor, p, tag, start, worker, angle, report);
    ScanEveryPosition(searchIn, searchFor, p, driver, start, rowCount);
    driver.Finish(result);
    return 0;
}
