#include "library/search/ProbeChoice.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <numeric>

namespace {

constexpr size_t SearchForSampleSize = 1024;
constexpr size_t RatedCandidates = 32;
constexpr size_t SearchInSampleSize = 512;
constexpr size_t ExtraProbes = 8; // beyond the tolerance, so that most positions fall at the first tries

struct TProbePixel {
    int32_t Column;
    int32_t Row;
    uint32_t Value;
    uint32_t Tolerance;
    uint32_t InSearchFor = 0; // how often the value occurs in the search-for sample
    uint32_t InSearchIn = 0;  // how often it agrees with the search-in sample
};

uint32_t PackTolerance(const TPMProcessParameters& p, uint32_t pixel) {
    const int32_t e =
        p.CompareType == PM_COMPARE_ARGB_RELATIVE_ALPHA ? 255 - static_cast<int32_t>(pixel >> 24) : 0;
    auto clamp = [](int32_t v) { return static_cast<uint32_t>(std::min(v, 255)); };
    return clamp(p.ARGBATolerance + e) << 24 | clamp(p.ARGBRTolerance + e) << 16 |
           clamp(p.ARGBGTolerance + e) << 8 | clamp(p.ARGBBTolerance + e);
}

bool Agrees(bool exact, uint32_t f, uint32_t tolerance, uint32_t i) {
    if (exact || tolerance == 0)
        return f == i;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t a = static_cast<int32_t>((f >> shift) & 0xFF);
        const int32_t b = static_cast<int32_t>((i >> shift) & 0xFF);
        if ((a > b ? a - b : b - a) > static_cast<int32_t>((tolerance >> shift) & 0xFF))
            return false;
    }
    return true;
}

} // namespace

bool ProbesServe(const TPMProcessParameters& p) {
    if (p.SearchSorroundingPixels != 0 && p.CompareType != PM_COMPARE_EXACT)
        return false;
    return p.CompareType == PM_COMPARE_EXACT || p.CompareType == PM_COMPARE_ARGB ||
           p.CompareType == PM_COMPARE_ARGB_RELATIVE_ALPHA;
}

namespace {

// The search-for side of the choice: an even sample of its pixels (every stride-th, leaving out those
// that never differ), rarest in the sample first. No pass over every pixel of a large picture.
struct TRankedSample {
    size_t Stride = 1;
    std::vector<TProbePixel> Pixels; // without tolerances, which belong to the parameters
};

std::shared_ptr<const TRankedSample> RankSample(const TBitmap32& searchFor, bool skipTransparent) {
    auto ranked = std::make_shared<TRankedSample>();
    const int32_t fw = searchFor.Width();
    const size_t total = static_cast<size_t>(fw) * static_cast<size_t>(searchFor.Height());
    ranked->Stride = std::max<size_t>(1, total / SearchForSampleSize);
    std::vector<TProbePixel>& pixels = ranked->Pixels;
    pixels.reserve(total / ranked->Stride + 1);
    for (size_t k = 0; k < total; k += ranked->Stride) {
        const uint32_t value = searchFor.Bits()[k];
        if (skipTransparent && (value >> 24) == 0)
            continue;
        pixels.push_back({static_cast<int32_t>(k % static_cast<size_t>(fw)),
                          static_cast<int32_t>(k / static_cast<size_t>(fw)), value, 0});
    }
    std::vector<uint32_t> values(pixels.size());
    std::transform(pixels.begin(), pixels.end(), values.begin(),
                   [](const TProbePixel& x) { return x.Value; });
    std::sort(values.begin(), values.end());
    for (TProbePixel& x : pixels) {
        const auto range = std::equal_range(values.begin(), values.end(), x.Value);
        x.InSearchFor = static_cast<uint32_t>(range.second - range.first);
    }
    std::stable_sort(pixels.begin(), pixels.end(), [](const TProbePixel& a, const TProbePixel& b) {
        return a.InSearchFor < b.InSearchFor;
    });
    return ranked;
}

// The programs search the same few pictures again and again (every scan, every queue job, every band of
// a split search), and ranking the sample costs more than a small picture's scan. Rankings are kept by
// the address, size and rule of the search-for pixels; an address may be reused by another picture, so
// every probe taken from a kept ranking is checked against the pixel it names before it is used (a
// stale ranking then costs only a new ranking, never a wrong probe).
class TRankingCache {
public:
    std::shared_ptr<const TRankedSample> Find(const TBitmap32& searchFor, bool skipTransparent) {
        std::lock_guard<std::mutex> lock(FLock);
        for (size_t n = 0; n < FCount; ++n) {
            const TEntry& e = FEntries[n];
            if (e.Bits == searchFor.Bits() && e.Width == searchFor.Width() &&
                e.Height == searchFor.Height() && e.SkipTransparent == skipTransparent) {
                // Moved to the front: the least recently used entry is the one replaced.
                std::rotate(FEntries.begin(), FEntries.begin() + static_cast<ptrdiff_t>(n),
                            FEntries.begin() + static_cast<ptrdiff_t>(n) + 1);
                return FEntries[0].Ranked;
            }
        }
        return nullptr;
    }

    void Keep(const TBitmap32& searchFor, bool skipTransparent, std::shared_ptr<const TRankedSample> ranked) {
        std::lock_guard<std::mutex> lock(FLock);
        size_t n = 0;
        while (n < FCount &&
               !(FEntries[n].Bits == searchFor.Bits() && FEntries[n].Width == searchFor.Width() &&
                 FEntries[n].Height == searchFor.Height() && FEntries[n].SkipTransparent == skipTransparent))
            ++n;
        if (n == FCount) {
            FCount = std::min(FCount + 1, FEntries.size());
            n = FCount - 1;
        }
        std::rotate(FEntries.begin(), FEntries.begin() + static_cast<ptrdiff_t>(n),
                    FEntries.begin() + static_cast<ptrdiff_t>(n) + 1);
        FEntries[0] = {searchFor.Bits(), searchFor.Width(), searchFor.Height(), skipTransparent,
                       std::move(ranked)};
    }

private:
    struct TEntry {
        const uint32_t* Bits = nullptr;
        int32_t Width = 0;
        int32_t Height = 0;
        bool SkipTransparent = false;
        std::shared_ptr<const TRankedSample> Ranked;
    };
    std::mutex FLock;
    std::array<TEntry, 64> FEntries;
    size_t FCount = 0;
};

TRankingCache& Rankings() {
    static TRankingCache cache;
    return cache;
}

// The choice from one ranking; false when a probe it would take no longer holds the pixel it names.
bool ChooseFromRanking(const TRankedSample& ranked, const TBitmap32& searchIn, const TBitmap32& searchFor,
                       const TPMProcessParameters& p, int32_t y0, int32_t y1, bool skipTransparent,
                       size_t wanted, TPMProbeSet& probes) {
    const int32_t fw = searchFor.Width();
    const int32_t fh = searchFor.Height();
    const size_t total = static_cast<size_t>(fw) * static_cast<size_t>(fh);
    const size_t stride = ranked.Stride;

    // The rarest of them are rated once more against a sample of the search-in pixels they would meet.
    const size_t rated = std::min(ranked.Pixels.size(), RatedCandidates);
    std::array<uint32_t, RatedCandidates> value{};
    std::array<uint32_t, RatedCandidates> tolerance{};
    std::array<uint32_t, RatedCandidates> inSearchIn{};
    bool anyTolerance = false;
    for (size_t n = 0; n < rated; ++n) {
        value[n] = ranked.Pixels[n].Value;
        tolerance[n] = PackTolerance(p, value[n]);
        anyTolerance = anyTolerance || tolerance[n] != 0;
    }
    const bool wholeValues = probes.Exact || !anyTolerance;
    const int32_t sampleRows = y1 - y0 + fh;
    const int64_t area = static_cast<int64_t>(searchIn.Width()) * sampleRows;
    const int64_t step = std::max<int64_t>(1, area / static_cast<int64_t>(SearchInSampleSize));
    for (int64_t k = step / 2; k < area; k += step) {
        const int32_t y = y0 + static_cast<int32_t>(k / searchIn.Width());
        if (y >= searchIn.Height())
            break;
        const uint32_t i = searchIn.Pixel(static_cast<int32_t>(k % searchIn.Width()), y);
        if (wholeValues) {
            // One comparison of whole values for all of them at once.
            for (size_t n = 0; n < RatedCandidates; ++n)
                inSearchIn[n] += value[n] == i ? 1u : 0u;
        } else {
            for (size_t n = 0; n < rated; ++n)
                inSearchIn[n] += Agrees(false, value[n], tolerance[n], i);
        }
    }
    std::array<size_t, RatedCandidates> order{};
    std::iota(order.begin(), order.begin() + static_cast<ptrdiff_t>(rated), size_t{0});
    std::stable_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(rated),
                     [&](size_t a, size_t b) { return inSearchIn[a] < inSearchIn[b]; });

    const int64_t inWidth = searchIn.Width();
    auto add = [&](int32_t c, int32_t r, uint32_t v) {
        if (searchFor.Pixel(c, r) != v)
            return false;
        probes.Offset.push_back(static_cast<int64_t>(r) * inWidth + c);
        probes.Value.push_back(v);
        probes.Tolerance.push_back(PackTolerance(p, v));
        return true;
    };
    for (size_t n = 0; n < ranked.Pixels.size() && probes.Count() < wanted; ++n) {
        const TProbePixel& x = ranked.Pixels[n < rated ? order[n] : n];
        if (!add(x.Column, x.Row, x.Value))
            return false;
    }
    if (probes.Count() < wanted && stride > 1) {
        // A large tolerance needs more probes than the sample holds: the pixels between the sampled ones.
        for (size_t k = 0; k < total && probes.Count() < wanted; ++k) {
            const uint32_t v = searchFor.Bits()[k];
            if (k % stride == 0 || (skipTransparent && (v >> 24) == 0))
                continue; // sampled above, or never differs
            add(static_cast<int32_t>(k % static_cast<size_t>(fw)),
                static_cast<int32_t>(k / static_cast<size_t>(fw)), v);
        }
    }
    return true;
}

} // namespace

TPMProbeSet ChooseProbes(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                         int32_t y0, int32_t y1) {
    TPMProbeSet probes;
    probes.Exact = p.CompareType == PM_COMPARE_EXACT;
    probes.Tolerated = std::max(p.DifferenceTolerance, 0);
    const bool skipTransparent = p.CompareType == PM_COMPARE_ARGB_RELATIVE_ALPHA;
    const size_t total = static_cast<size_t>(searchFor.Width()) * static_cast<size_t>(searchFor.Height());
    size_t eligible = total;
    if (skipTransparent) {
        eligible = 0;
        for (size_t k = 0; k < total; ++k)
            eligible += (searchFor.Bits()[k] >> 24) != 0;
    }
    // With no more eligible pixels than the tolerance, no position can be ruled out.
    if (eligible <= static_cast<size_t>(probes.Tolerated))
        return probes;
    const size_t wanted = std::min(eligible, static_cast<size_t>(probes.Tolerated) + 1 + ExtraProbes);

    const bool exact = probes.Exact;
    std::shared_ptr<const TRankedSample> ranked = Rankings().Find(searchFor, skipTransparent);
    if (ranked == nullptr ||
        !ChooseFromRanking(*ranked, searchIn, searchFor, p, y0, y1, skipTransparent, wanted, probes)) {
        probes = TPMProbeSet{};
        probes.Exact = exact;
        probes.Tolerated = std::max(p.DifferenceTolerance, 0);
        ranked = RankSample(searchFor, skipTransparent);
        ChooseFromRanking(*ranked, searchIn, searchFor, p, y0, y1, skipTransparent, wanted, probes);
        Rankings().Keep(searchFor, skipTransparent, std::move(ranked));
    }
    // Channels that must all agree exactly are one comparison of whole values.
    if (std::all_of(probes.Tolerance.begin(), probes.Tolerance.end(), [](uint32_t t) { return t == 0; }))
        probes.Exact = true;
    return probes;
}
