#include "library/search/ProbeChoice.h"

#include <algorithm>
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

TPMProbeSet ChooseProbes(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                         int32_t y0, int32_t y1) {
    TPMProbeSet probes;
    probes.Exact = p.CompareType == PM_COMPARE_EXACT;
    probes.Tolerated = std::max(p.DifferenceTolerance, 0);
    const bool skipTransparent = p.CompareType == PM_COMPARE_ARGB_RELATIVE_ALPHA;
    const int32_t fw = searchFor.Width();
    const int32_t fh = searchFor.Height();

    const size_t total = static_cast<size_t>(fw) * static_cast<size_t>(fh);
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

    // An even sample of the search-for pixels (every stride-th, leaving out those that never differ),
    // rated by how often their value recurs in it; no pass over every pixel of a large picture.
    std::vector<TProbePixel> pixels;
    const size_t stride = std::max<size_t>(1, total / SearchForSampleSize);
    pixels.reserve(total / stride + 1);
    for (size_t k = 0; k < total; k += stride) {
        const uint32_t value = searchFor.Bits()[k];
        if (skipTransparent && (value >> 24) == 0)
            continue;
        pixels.push_back({static_cast<int32_t>(k % static_cast<size_t>(fw)),
                          static_cast<int32_t>(k / static_cast<size_t>(fw)), value, PackTolerance(p, value)});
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

    // The rarest of them are rated once more against a sample of the search-in pixels they would meet.
    const size_t rated = std::min(pixels.size(), RatedCandidates);
    const int32_t sampleRows = y1 - y0 + fh;
    const int64_t area = static_cast<int64_t>(searchIn.Width()) * sampleRows;
    const int64_t step = std::max<int64_t>(1, area / static_cast<int64_t>(SearchInSampleSize));
    for (int64_t k = step / 2; k < area; k += step) {
        const int32_t y = y0 + static_cast<int32_t>(k / searchIn.Width());
        if (y >= searchIn.Height())
            break;
        const uint32_t i = searchIn.Pixel(static_cast<int32_t>(k % searchIn.Width()), y);
        for (size_t n = 0; n < rated; ++n)
            pixels[n].InSearchIn += Agrees(probes.Exact, pixels[n].Value, pixels[n].Tolerance, i);
    }
    std::stable_sort(pixels.begin(), pixels.begin() + static_cast<ptrdiff_t>(rated),
                     [](const TProbePixel& a, const TProbePixel& b) { return a.InSearchIn < b.InSearchIn; });

    const int64_t inWidth = searchIn.Width();
    auto add = [&](int32_t c, int32_t r, uint32_t value, uint32_t tolerance) {
        probes.Offset.push_back(static_cast<int64_t>(r) * inWidth + c);
        probes.Value.push_back(value);
        probes.Tolerance.push_back(tolerance);
    };
    for (size_t n = 0; n < pixels.size() && probes.Count() < wanted; ++n)
        add(pixels[n].Column, pixels[n].Row, pixels[n].Value, pixels[n].Tolerance);
    if (probes.Count() < wanted && stride > 1) {
        // A large tolerance needs more probes than the sample holds: the pixels between the sampled ones.
        for (size_t k = 0; k < total && probes.Count() < wanted; ++k) {
            const uint32_t value = searchFor.Bits()[k];
            if (k % stride == 0 || (skipTransparent && (value >> 24) == 0))
                continue; // sampled above, or never differs
            add(static_cast<int32_t>(k % static_cast<size_t>(fw)),
                static_cast<int32_t>(k / static_cast<size_t>(fw)), value, PackTolerance(p, value));
        }
    }
    // Channels that must all agree exactly are one comparison of whole values.
    if (std::all_of(probes.Tolerance.begin(), probes.Tolerance.end(), [](uint32_t t) { return t == 0; }))
        probes.Exact = true;
    return probes;
}
