#include "app/core/ClosestMatch.h"

#include "app/core/DifferenceCounter.h"
#include "common/PictomatchOwners.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <queue>
#include <thread>
#include <tuple>

namespace {

using TClock = std::chrono::steady_clock;

// Passes up to this tolerance are cheap for the library; past it the sample screen runs first.
constexpr int32_t ScreenFromTolerance = 256;
// For the rules the difference counter serves, the screen and then the sweep of every place take over
// from this tolerance: one sweep bounded by the screen's candidate costs less than the passes it saves.
constexpr int32_t SweepFromTolerance = 16;
// The screen's sample of search-for pixels, the candidates it keeps for the full count, and how many
// more differing samples than the best a candidate may have.
constexpr size_t ScreenSamples = 64;
constexpr size_t ScreenCandidates = 8;
constexpr int32_t ScreenMargin = 6;
// Matches a rising pass may hold; a pass that reaches it is repeated below its best.
constexpr int32_t PassMatchMaximum = 4096;

int32_t Channel(uint32_t pixel, int shift) {
    return static_cast<int32_t>((pixel >> shift) & 0xFF);
}

struct THsl {
    double A, H, S, L;
};

// The library's conversion, step for step, so the AHSL rules count as its search does.
THsl ToHsl(uint32_t pixel) {
    const double a = Channel(pixel, 24) / 255.0;
    const double r = Channel(pixel, 16) / 255.0;
    const double g = Channel(pixel, 8) / 255.0;
    const double b = Channel(pixel, 0) / 255.0;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double l = (mx + mn) / 2;
    if (mx == mn)
        return {a, 0.0, 0.0, l};
    const double d = mx - mn;
    const double s = l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    double h;
    if (mx == r)
        h = (g - b) / d;
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    h /= 6;
    if (h < 0)
        h += 1;
    return {a, h, s, l};
}

bool KnownRule(int32_t type) {
    return type >= PM_COMPARE_EXACT && type <= PM_COMPARE_AHSL_RELATIVE_ALPHA;
}

bool HasChannelTolerance(int32_t type) {
    return type == PM_COMPARE_ARGB || type == PM_COMPARE_ARGB_RELATIVE_ALPHA;
}

// One search-for pixel against the search-in picture at one place.
struct TVerdict {
    bool Compared = false;
    bool Differs = false;
    // Smallest channel tolerance, every channel raised to it, at which it no longer differs (rules with
    // channel tolerances only).
    int32_t Need = 0;
    int32_t ChannelDifference = 0; // largest of the four
};

// A search-for pixel of the screen's sample, ready for the quick test: its four channels spread into
// 16-bit fields (alpha, green, red, blue from the top), each field's test folded into two constants.
// A field of spread(i) + High has its top bit set when i's channel exceeds the search-for channel by more
// than its tolerance, a field of Low - spread(i) when it falls short by more; no field carries into the
// next, as tolerances stay below 511.
struct TScreenSample {
    uint32_t Value;
    int32_t Column, Row;
    int64_t Offset; // in the search-in picture, from the place's top-left pixel
    uint64_t High, Low;
};

constexpr uint64_t FieldTops = 0x8000800080008000ull;

inline uint64_t Spread(uint32_t pixel) {
    return (static_cast<uint64_t>(pixel & 0xFF00FF00u) << 24) | (pixel & 0x00FF00FFu);
}

class TPixelJudge {
public:
    TPixelJudge(const TClosestMatchPicture& searchIn, const TPMProcessParameters& p)
        : FIn(searchIn), FType(p.CompareType), FTolerance{p.ARGBATolerance, p.ARGBRTolerance,
                                                          p.ARGBGTolerance, p.ARGBBTolerance},
          FHsl{p.AHSLATolerance, p.AHSLHTolerance, p.AHSLSTolerance, p.AHSLLTolerance},
          FSurrounding(p.SearchSorroundingPixels != 0 && HasChannelTolerance(p.CompareType)) {}

    bool Skips(uint32_t f) const {
        return (FType == PM_COMPARE_ARGB_RELATIVE_ALPHA || FType == PM_COMPARE_AHSL_RELATIVE_ALPHA) &&
               (f >> 24) == 0;
    }

    TVerdict Judge(uint32_t f, int32_t ix, int32_t iy) const {
        TVerdict v;
        if (Skips(f))
            return v;
        v.Compared = true;
        const uint32_t i = Pixel(ix, iy);
        switch (FType) {
        case PM_COMPARE_EXACT:
            v.Differs = f != i;
            v.ChannelDifference = LargestChannelDifference(f, i);
            return v;
        case PM_COMPARE_ARGB:
        case PM_COMPARE_ARGB_RELATIVE_ALPHA: {
            const int32_t e = FType == PM_COMPARE_ARGB ? 0 : 255 - Channel(f, 24);
            v.Need = NeedOf(f, i, e, v.ChannelDifference);
            if (FSurrounding)
                for (int32_t ny = iy - 1; ny <= iy + 1 && v.Need > 0; ++ny)
                    for (int32_t nx = ix - 1; nx <= ix + 1 && v.Need > 0; ++nx) {
                        if (nx < 0 || ny < 0 || nx >= FIn.Width || ny >= FIn.Height)
                            continue;
                        int32_t largest = 0;
                        if (const int32_t need = NeedOf(f, Pixel(nx, ny), e, largest); need < v.Need) {
                            v.Need = need;
                            v.ChannelDifference = largest;
                        }
                    }
            v.Differs = v.Need > 0;
            return v;
        }
        default: { // the AHSL rules
            const THsl a = ToHsl(f);
            const THsl b = ToHsl(i);
            const double w = FType == PM_COMPARE_AHSL_RELATIVE_ALPHA ? 1 - a.A : 0.0;
            v.Differs = std::fabs(a.A - b.A) > FHsl[0] + w || std::fabs(a.H - b.H) > FHsl[1] + w ||
                        std::fabs(a.S - b.S) > FHsl[2] + w || std::fabs(a.L - b.L) > FHsl[3] + w;
            v.ChannelDifference = LargestChannelDifference(f, i);
            return v;
        }
        }
    }

    TScreenSample Sample(uint32_t f, int32_t c, int32_t r) const {
        const int32_t e = FType == PM_COMPARE_ARGB_RELATIVE_ALPHA ? 255 - Channel(f, 24) : 0;
        TScreenSample s{f, c, r, static_cast<int64_t>(r) * FIn.Width + c, 0, 0};
        const int shifts[4] = {24, 16, 8, 0};  // A, R, G, B in the pixel
        const int fields[4] = {48, 16, 32, 0}; // and in the spread form
        for (int k = 0; k < 4; ++k) {
            const int32_t channel = Channel(f, shifts[k]);
            const int32_t t = FTolerance[k] + e;
            s.High |= static_cast<uint64_t>(0x7FFF - channel - t) << fields[k];
            s.Low |= static_cast<uint64_t>(0x7FFF - t + channel) << fields[k];
        }
        return s;
    }

    // How many samples differ at (x, y), counting no further than bound.
    int32_t CountDiffering(const std::vector<TScreenSample>& samples, int32_t x, int32_t y,
                           int32_t bound) const {
        int32_t differing = 0;
        const uint32_t* at = FIn.Pixels + static_cast<size_t>(y) * static_cast<size_t>(FIn.Width) + x;
        if (FType == PM_COMPARE_EXACT) {
            for (const TScreenSample& s : samples)
                if (at[s.Offset] != s.Value && ++differing >= bound)
                    break;
        } else if (!FSurrounding && HasChannelTolerance(FType)) {
            // Without a branch per sample (half of them differ at a random place): the bound is looked
            // at after every run of eight.
            const size_t count = samples.size();
            for (size_t k = 0; k < count && differing < bound;) {
                for (const size_t end = std::min(count, k + 8); k < end; ++k) {
                    const TScreenSample& s = samples[k];
                    const uint64_t i = Spread(at[s.Offset]);
                    differing += ((((i + s.High) | (s.Low - i)) & FieldTops) != 0) ? 1 : 0;
                }
            }
        } else {
            for (const TScreenSample& s : samples)
                if (Judge(s.Value, x + s.Column, y + s.Row).Differs && ++differing >= bound)
                    break;
        }
        return differing;
    }

private:
    uint32_t Pixel(int32_t x, int32_t y) const {
        return FIn.Pixels[static_cast<size_t>(y) * static_cast<size_t>(FIn.Width) + static_cast<size_t>(x)];
    }
    static int32_t LargestChannelDifference(uint32_t f, uint32_t i) {
        int32_t largest = 0;
        for (int shift = 0; shift < 32; shift += 8)
            largest = std::max(largest, std::abs(Channel(f, shift) - Channel(i, shift)));
        return largest;
    }
    // The pair passes at channel tolerance u (each channel's own raised to u) exactly when the result
    // is at most u: the largest channel difference beyond its own tolerance, less the widening e.
    int32_t NeedOf(uint32_t f, uint32_t i, int32_t e, int32_t& largest) const {
        int32_t need = 0;
        largest = 0;
        for (int c = 0; c < 4; ++c) {
            const int shift = 24 - 8 * c;
            const int32_t d = std::abs(Channel(f, shift) - Channel(i, shift));
            largest = std::max(largest, d);
            if (d > FTolerance[c] + e)
                need = std::max(need, d - e);
        }
        return need;
    }

    const TClosestMatchPicture& FIn;
    int32_t FType;
    int32_t FTolerance[4]; // A, R, G, B
    double FHsl[4];        // A, H, S, L
    bool FSurrounding;
};

uint32_t ForPixel(const TClosestMatchPicture& f, int32_t c, int32_t r) {
    return f.Pixels[static_cast<size_t>(r) * static_cast<size_t>(f.Width) + static_cast<size_t>(c)];
}

// What one library pass left.
struct TPass {
    int32_t Code = PM_OK;
    std::vector<TPMResultMatches> Matches;
    bool Stopped = false; // by the time limit or the abort, before its end
};

class TClosestSearch {
public:
    TClosestSearch(const TClosestMatchLibrary& library, const TClosestMatchPicture& searchIn,
                   const TClosestMatchPicture& searchFor, const TClosestMatchRequest& request)
        : FLibrary(library), FIn(searchIn), FFor(searchFor), FRequest(request),
          FParameters(request.Parameters), FStart(TClock::now()),
          FPixels(static_cast<int64_t>(searchFor.Width) * searchFor.Height) {}

    TClosestMatch Run();

private:
    bool Aborted() const { return FRequest.Abort != nullptr && FRequest.Abort->load(); }
    // Seconds left, or nullopt without a limit.
    std::optional<double> Remaining() const {
        if (FRequest.TimeLimit <= 0)
            return std::nullopt;
        return FRequest.TimeLimit - std::chrono::duration<double>(TClock::now() - FStart).count();
    }
    bool OutOfTime() const {
        const std::optional<double> left = Remaining();
        return left && *left <= 0;
    }
    void Report(double fraction);
    static int32_t PassProgress(double progress, int32_t, void* user);
    TPass RunPass(TPMProcessParameters parameters, double from, double to);
    // The screen's candidate: the best of the places whose sampled pixels differ least.
    std::optional<TClosestMatchPlace> Screen(bool& stopped);
    std::vector<std::pair<int32_t, int32_t>> Samples(const TPixelJudge& judge) const;
    std::optional<TClosestMatchPlace> BestMeasured(const std::vector<TPoint>& places) const;
    // Every place counted, none further than the best known: the closest place and how many others are
    // as close, or nullopt when the time limit or the abort ended it first.
    struct TSwept {
        int32_t Difference, X, Y, Ties;
    };
    std::optional<TSwept> Sweep(int32_t bound, bool& stopped);
    void CountOthers(TClosestMatch& match);
    int32_t Others(const TPass& pass, const TClosestMatchPlace& place, bool& found) const;

    const TClosestMatchLibrary& FLibrary;
    const TClosestMatchPicture& FIn;
    const TClosestMatchPicture& FFor;
    const TClosestMatchRequest& FRequest;
    TPMProcessParameters FParameters;
    TClock::time_point FStart;
    int64_t FPixels;
    TPMObjectOwner FSearchInOwner;
    TPMObjectOwner FSearchForOwner;
    const TPMObject* FSearchIn = nullptr;
    const TPMObject* FSearchFor = nullptr;
    // Progress of the pass under way, mapped onto [FFrom, FTo] of the whole.
    double FFrom = 0;
    double FTo = 0;
    int FLastProgress = -1;
    double FLastPassSeconds = 0;
};

void TClosestSearch::Report(double fraction) {
    const int percent = std::clamp(static_cast<int>(fraction * 100), 0, 100);
    if (percent > FLastProgress && FRequest.Progress) {
        FLastProgress = percent;
        FRequest.Progress(percent);
    }
}

int32_t TClosestSearch::PassProgress(double progress, int32_t, void* user) {
    auto* self = static_cast<TClosestSearch*>(user);
    self->Report(self->FFrom + (self->FTo - self->FFrom) * std::clamp(progress, 0.0, 100.0) / 100);
    return self->Aborted() ? 1 : 0;
}

TPass TClosestSearch::RunPass(TPMProcessParameters parameters, double from, double to) {
    TPass pass;
    FFrom = from;
    FTo = to;
    if (const std::optional<double> left = Remaining()) {
        // A pass takes at least as long as the one before it: one that cannot end in time is not begun
        // (the library's fast pass looks at the limit only between blocks of columns, so it would
        // overrun it).
        if (*left <= 0 || *left < FLastPassSeconds) {
            pass.Stopped = true;
            return pass;
        }
        parameters.MaxProcessingTime = static_cast<float>(std::max(*left, 0.001));
    }
    parameters.StatusCallback = &TClosestSearch::PassProgress;
    TPMResultOwner result(FLibrary.FreeResult);
    const TClock::time_point begun = TClock::now();
    pass.Code = FLibrary.Compare(FSearchIn, FSearchFor, &parameters, result.Get(), this);
    FLastPassSeconds = std::chrono::duration<double>(TClock::now() - begun).count();
    pass.Matches.assign(result->Matches, result->Matches + std::max(result->MatchCount, 0));
    pass.Stopped = Aborted() || OutOfTime();
    return pass;
}

std::vector<std::pair<int32_t, int32_t>> TClosestSearch::Samples(const TPixelJudge& judge) const {
    // An even spread of the compared pixels, one from each band of them at a fixed scrambled place.
    std::vector<std::pair<int32_t, int32_t>> compared;
    for (int32_t r = 0; r < FFor.Height; ++r)
        for (int32_t c = 0; c < FFor.Width; ++c)
            if (!judge.Skips(ForPixel(FFor, c, r)))
                compared.emplace_back(c, r);
    std::vector<std::pair<int32_t, int32_t>> samples;
    if (compared.empty())
        return samples;
    const size_t count = std::min(compared.size(), ScreenSamples);
    const size_t band = compared.size() / count;
    uint32_t scramble = 0x9E3779B9u;
    for (size_t k = 0; k < count; ++k) {
        scramble = scramble * 1664525u + 1013904223u;
        samples.push_back(compared[k * band + scramble % band]);
    }
    return samples;
}

std::optional<TClosestMatchPlace> TClosestSearch::BestMeasured(const std::vector<TPoint>& places) const {
    std::optional<TClosestMatchPlace> chosen;
    for (const TPoint& p : places) {
        TClosestMatchPlace place = MeasureClosestMatchPlace(FIn, FFor, FParameters, p.X, p.Y);
        if (!chosen || place.Difference < chosen->Difference ||
            (place.Difference == chosen->Difference &&
             std::pair(place.X, place.Y) < std::pair(chosen->X, chosen->Y)))
            chosen = std::move(place);
    }
    return chosen;
}

std::optional<TClosestMatchPlace> TClosestSearch::Screen(bool& stopped) {
    const TPixelJudge judge(FIn, FParameters);
    std::vector<TScreenSample> samples;
    for (const auto& [c, r] : Samples(judge))
        samples.push_back(judge.Sample(ForPixel(FFor, c, r), c, r));
    if (samples.empty())
        return std::nullopt;
    // The fewest differing samples first; the largest of those kept on top. Places far behind the best
    // one are not worth their full count.
    struct TCandidate {
        int32_t Count, X, Y;
        bool operator<(const TCandidate& o) const { return Count < o.Count; }
    };
    std::priority_queue<TCandidate> best;
    const auto all = static_cast<int32_t>(samples.size());
    int32_t fewest = all;
    const int32_t lastX = FIn.Width - FFor.Width;
    const int32_t lastY = FIn.Height - FFor.Height;
    // The limits are looked at after each row, so a screen that began leaves a candidate.
    for (int32_t y = 0; y <= lastY && !stopped; ++y) {
        Report(FFrom + (FTo - FFrom) * y / (lastY + 1));
        stopped = Aborted() || OutOfTime();
        for (int32_t x = 0; x <= lastX; ++x) {
            int32_t bound = std::min(fewest + ScreenMargin, all + 1);
            if (best.size() == ScreenCandidates)
                bound = std::min(bound, best.top().Count);
            const int32_t differing = judge.CountDiffering(samples, x, y, bound);
            if (differing >= bound)
                continue;
            if (best.size() == ScreenCandidates)
                best.pop();
            best.push({differing, x, y});
            fewest = std::min(fewest, differing);
        }
    }
    std::vector<TPoint> places;
    for (; !best.empty(); best.pop())
        places.push_back({best.top().X, best.top().Y});
    return BestMeasured(places);
}

std::optional<TClosestSearch::TSwept> TClosestSearch::Sweep(int32_t bound, bool& stopped) {
    const TDifferenceCounter counter(FFor.Pixels, FFor.Width, FFor.Height, FParameters);
    const int32_t lastX = FIn.Width - FFor.Width;
    const int32_t lastY = FIn.Height - FFor.Height;
    struct TWorker {
        bool Found = false;
        TSwept Best{};
    };
    std::atomic<int32_t> nextRow{0};
    std::atomic<int32_t> rowsDone{0};
    std::atomic<int32_t> shared{bound}; // the best any worker has seen
    std::atomic<bool> halt{false};
    const auto work = [&](TWorker& mine, bool reports) {
        mine.Best.Difference = bound;
        for (int32_t y = nextRow++; y <= lastY && !halt.load(std::memory_order_relaxed); y = nextRow++) {
            const uint32_t* row = FIn.Pixels + static_cast<size_t>(y) * static_cast<size_t>(FIn.Width);
            for (int32_t x = 0; x <= lastX; ++x) {
                const int32_t limit = std::min(mine.Best.Difference, shared.load(std::memory_order_relaxed));
                const int32_t d = counter.Count(row + x, FIn.Width, limit + 1);
                if (d > limit)
                    continue;
                if (d < mine.Best.Difference || !mine.Found) {
                    mine.Found = true;
                    mine.Best = {d, x, y, 0};
                    for (int32_t seen = shared.load(); d < seen && !shared.compare_exchange_weak(seen, d);) {
                    }
                } else {
                    ++mine.Best.Ties;
                    if (std::pair(x, y) < std::pair(mine.Best.X, mine.Best.Y)) {
                        mine.Best.X = x;
                        mine.Best.Y = y;
                    }
                }
            }
            ++rowsDone;
            if (reports) {
                Report(FFrom + (FTo - FFrom) * rowsDone.load() / (lastY + 1));
                if (Aborted() || OutOfTime())
                    halt = true;
            }
        }
    };
    int32_t threads = 1;
    if (FParameters.MultiThreadedProcessing != 0)
        threads = FParameters.MultiThreadCount > 0
                      ? FParameters.MultiThreadCount
                      : static_cast<int32_t>(std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1, lastY + 1);
    std::vector<TWorker> workers(static_cast<size_t>(threads));
    {
        std::vector<std::jthread> helpers;
        for (size_t k = 1; k < workers.size(); ++k)
            helpers.emplace_back(work, std::ref(workers[k]), false);
        work(workers[0], true);
    }
    stopped = halt.load();
    if (stopped)
        return std::nullopt;
    std::optional<TSwept> swept;
    for (const TWorker& w : workers) {
        if (!w.Found)
            continue;
        if (!swept || w.Best.Difference < swept->Difference) {
            swept = w.Best;
        } else if (w.Best.Difference == swept->Difference) {
            swept->Ties += w.Best.Ties + 1;
            if (std::pair(w.Best.X, w.Best.Y) < std::pair(swept->X, swept->Y)) {
                swept->X = w.Best.X;
                swept->Y = w.Best.Y;
            }
        }
    }
    return swept;
}

int32_t TClosestSearch::Others(const TPass& pass, const TClosestMatchPlace& place, bool& found) const {
    const int32_t fx = FParameters.MultipleMatchesFilterTresholdX;
    const int32_t fy = FParameters.MultipleMatchesFilterTresholdY;
    int32_t others = 0;
    found = false;
    for (const TPMResultMatches& m : pass.Matches) {
        const bool here = std::abs(m.Position.X - place.X) <= fx && std::abs(m.Position.Y - place.Y) <= fy;
        found = found || here;
        others += here ? 0 : 1;
    }
    return others;
}

void TClosestSearch::CountOthers(TClosestMatch& match) {
    const TClosestMatchPlace& place = match.Place;
    const int32_t maximum = std::max(FParameters.MultipleMatchesMax, 1);
    if (FRequest.ToleranceLimit < 0 || place.ToleranceNeeded <= FRequest.ToleranceLimit) {
        TPMProcessParameters p = FParameters;
        p.DifferenceTolerance = place.ToleranceNeeded;
        const TPass pass = RunPass(p, 0.9, 0.95);
        if (pass.Code == PM_OK && !pass.Stopped) {
            match.OtherMatchesAtTolerance = Others(pass, place, match.FoundAtTolerance);
            match.OtherAtToleranceCut = static_cast<int32_t>(pass.Matches.size()) >= maximum;
        }
    }
    const int32_t u = place.ChannelToleranceNeeded;
    if (u >= 0 && (FRequest.ChannelToleranceLimit < 0 || u <= FRequest.ChannelToleranceLimit)) {
        TPMProcessParameters p = FParameters;
        for (uint8_t* t : {&p.ARGBATolerance, &p.ARGBRTolerance, &p.ARGBGTolerance, &p.ARGBBTolerance})
            *t = static_cast<uint8_t>(std::max<int32_t>(*t, u));
        const TPass pass = RunPass(p, 0.95, 1.0);
        if (pass.Code == PM_OK && !pass.Stopped) {
            match.OtherMatchesAtChannelTolerance = Others(pass, place, match.FoundAtChannelTolerance);
            match.OtherAtChannelToleranceCut = static_cast<int32_t>(pass.Matches.size()) >= maximum;
        }
    }
}

TClosestMatch TClosestSearch::Run() {
    TClosestMatch match;
    if (FIn.Width <= 0 || FIn.Height <= 0 || FFor.Width <= 0 || FFor.Height <= 0 || FIn.Pixels == nullptr ||
        FFor.Pixels == nullptr) {
        match.LibraryCode = PM_ERROR_SIZE;
        return match;
    }
    if (FFor.Width > FIn.Width || FFor.Height > FIn.Height) {
        match.Status = cmsTooLarge;
        return match;
    }
    if (!KnownRule(FParameters.CompareType) || FParameters.RotateSearch != 0 ||
        FParameters.StretchCompare != 0) {
        match.Status = cmsUnsupported;
        return match;
    }
    // Objects of exactly these pixels, so the library's counts and the pixels' account agree.
    const TPMCreateObjectParameters create{};
    for (auto [picture, given, owner, object] :
         {std::tuple{&FIn, FRequest.SearchInObject, &FSearchInOwner, &FSearchIn},
          std::tuple{&FFor, FRequest.SearchForObject, &FSearchForOwner, &FSearchFor}}) {
        *object = given;
        if (given != nullptr)
            continue;
        *owner = TPMObjectOwner(FLibrary.FreeObject);
        // The library only reads through a bitmap handle.
        TBitmapHandleRecord handle{picture->Width, picture->Height, 32, picture->Width * 4,
                                   const_cast<uint32_t*>(picture->Pixels)};
        if (const int32_t code = FLibrary.CreateObjectFromBitmapHandle(&handle, (*owner).Get(), &create);
            code != PM_OK) {
            match.Status = cmsFailed;
            match.LibraryCode = code;
            return match;
        }
        *object = (*owner).Get();
    }

    TPMProcessParameters rising = FParameters;
    rising.MultipleMatchesMax = PassMatchMaximum;
    rising.MultipleMatchesFilterTresholdX = 0;
    rising.MultipleMatchesFilterTresholdY = 0;
    std::optional<TClosestMatchPlace> best; // known place; its difference bounds the passes left
    bool screened = false;
    bool stopped = false;
    int32_t tolerance = 0;
    int32_t step = 0;
    const bool sweeps = TDifferenceCounter::Serves(FParameters);
    while (true) {
        // Progress: the passes up to the bound (or every pixel) share 90 % of the bar.
        const int32_t ceiling =
            static_cast<int32_t>(std::min<int64_t>(best ? best->Difference : FPixels, 1 << 30));
        const double steps = 2 + std::ceil(std::log2(std::max(ceiling, 1)));
        const double from = 0.9 * std::min(step / steps, 1.0);
        const double to = 0.9 * std::min((step + 1) / steps, 1.0);
        if (!screened && tolerance >= (sweeps ? SweepFromTolerance : ScreenFromTolerance)) {
            screened = true;
            FFrom = from;
            FTo = sweeps ? from + (0.9 - from) / 10 : to;
            ++step;
            std::optional<TClosestMatchPlace> candidate = Screen(stopped);
            if (candidate && (!best || candidate->Difference < best->Difference))
                best = std::move(candidate);
            if (stopped)
                break;
            if (!sweeps)
                continue;
            FFrom = FTo;
            FTo = 0.9;
            const int32_t bound =
                static_cast<int32_t>(std::min<int64_t>(best ? best->Difference : FPixels, FPixels));
            if (const std::optional<TSwept> swept = Sweep(bound, stopped)) {
                if (!best || swept->Difference < best->Difference ||
                    std::pair(swept->X, swept->Y) != std::pair(best->X, best->Y))
                    best = MeasureClosestMatchPlace(FIn, FFor, FParameters, swept->X, swept->Y);
                match.Ties = swept->Ties;
                match.RuledOut = best->Difference - 1;
            }
            break;
        }
        int32_t t = tolerance;
        if (best)
            t = std::min(t, best->Difference - 1);
        if (best && t <= match.RuledOut)
            break; // nothing is closer than the place known
        rising.DifferenceTolerance = t;
        const TPass pass = RunPass(rising, from, to);
        ++step;
        if (pass.Code != PM_OK) {
            match.Status = cmsFailed;
            match.LibraryCode = pass.Code;
            return match;
        }
        if (!pass.Matches.empty()) {
            // Of equals, the first in column order, whichever worker found it.
            const auto least =
                std::min_element(pass.Matches.begin(), pass.Matches.end(),
                                 [](const TPMResultMatches& a, const TPMResultMatches& b) {
                                     return std::tuple(a.Difference, a.Position.X, a.Position.Y) <
                                            std::tuple(b.Difference, b.Position.X, b.Position.Y);
                                 });
            if (!best || least->Difference < best->Difference) {
                best = MeasureClosestMatchPlace(FIn, FFor, FParameters, least->Position.X, least->Position.Y);
                match.Ties = static_cast<int32_t>(std::count_if(pass.Matches.begin(), pass.Matches.end(),
                                                                [&](const TPMResultMatches& m) {
                                                                    return m.Difference == least->Difference;
                                                                }) -
                                                  1);
            }
            // A pass cut short by its maximum may have missed a closer place: below the best it saw.
            if (pass.Stopped || static_cast<int32_t>(pass.Matches.size()) < PassMatchMaximum ||
                least->Difference == 0) {
                stopped = pass.Stopped;
                if (!pass.Stopped)
                    match.RuledOut = std::max(match.RuledOut, least->Difference - 1);
                break;
            }
            continue;
        }
        if (pass.Stopped) {
            stopped = true;
            break;
        }
        match.RuledOut = t;
        if (t >= FPixels)
            break; // every place fits within every pixel; only an unknown rule finds nothing here
        tolerance =
            static_cast<int32_t>(std::min<int64_t>(tolerance == 0 ? 1 : int64_t{tolerance} * 2, FPixels));
    }
    match.Aborted = Aborted();
    match.TimedOut = !match.Aborted && stopped;
    if (!best) {
        match.Status = cmsNone;
        return match;
    }
    match.Place = std::move(*best);
    match.Status = match.RuledOut >= match.Place.Difference - 1 ? cmsFound : cmsBestSoFar;
    if (match.Status == cmsFound && !stopped)
        CountOthers(match);
    Report(1.0);
    return match;
}

} // namespace

TClosestMatchPlace MeasureClosestMatchPlace(const TClosestMatchPicture& searchIn,
                                            const TClosestMatchPicture& searchFor,
                                            const TPMProcessParameters& parameters, int32_t x, int32_t y) {
    TClosestMatchPlace place;
    place.X = x;
    place.Y = y;
    place.Pixels = searchFor.Width * searchFor.Height;
    const TPixelJudge judge(searchIn, parameters);
    std::vector<int32_t> needs; // of the differing pixels
    for (int32_t r = 0; r < searchFor.Height; ++r)
        for (int32_t c = 0; c < searchFor.Width; ++c) {
            const TVerdict v = judge.Judge(ForPixel(searchFor, c, r), x + c, y + r);
            place.Compared += v.Compared ? 1 : 0;
            if (!v.Differs)
                continue;
            ++place.Difference;
            place.LargestChannelDifference = std::max(place.LargestChannelDifference, v.ChannelDifference);
            place.DifferingPixels.push_back({c, r});
            needs.push_back(v.Need);
        }
    place.ToleranceNeeded = place.Difference;
    if (HasChannelTolerance(parameters.CompareType)) {
        // At channel tolerance u the pixels whose need exceeds u still differ; at most the difference
        // tolerance of them may.
        const auto allowed = static_cast<size_t>(std::max(parameters.DifferenceTolerance, 0));
        if (needs.size() <= allowed) {
            place.ChannelToleranceNeeded = 0;
        } else {
            std::nth_element(needs.begin(), needs.begin() + static_cast<ptrdiff_t>(allowed), needs.end(),
                             std::greater<>());
            place.ChannelToleranceNeeded = needs[allowed];
        }
    }
    return place;
}

TClosestMatch FindClosestMatch(const TClosestMatchLibrary& library, const TClosestMatchPicture& searchIn,
                               const TClosestMatchPicture& searchFor, const TClosestMatchRequest& request) {
    return TClosestSearch(library, searchIn, searchFor, request).Run();
}
