// The probe stage eight positions to a vector, four vectors at a time. Only the functions marked
// GW_AVX2 use AVX2 (not the whole file: inline and template code it shares with other files must stay
// runnable everywhere); they are called only on processors that have it (see ActiveCandidateKernel).
#include <immintrin.h>

#include <algorithm>

#include "library/search/CandidateKernel.h"

#define GW_AVX2 __attribute__((target("avx2")))

namespace {

constexpr int32_t GroupVectors = 4;
constexpr int32_t GroupPositions = GroupVectors * 8;

// Lanes (all bits set) where the probe agrees with the eight search-in pixels at p.
template <bool Exact> GW_AVX2 inline __m256i Agrees(const uint32_t* p, __m256i value, __m256i tolerance) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if constexpr (Exact) {
        return _mm256_cmpeq_epi32(v, value);
    } else {
        const __m256i difference = _mm256_or_si256(_mm256_subs_epu8(v, value), _mm256_subs_epu8(value, v));
        return _mm256_cmpeq_epi32(_mm256_subs_epu8(difference, tolerance), _mm256_setzero_si256());
    }
}

GW_AVX2 inline uint32_t LaneMask(__m256i lanes) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(lanes)));
}

template <bool Exact, int32_t Vectors> class TGroupScan {
public:
    explicit TGroupScan(const TPMProbeSet& probes)
        : FOffsets(probes.Offset.data()), FValues(reinterpret_cast<const int32_t*>(probes.Value.data())),
          FTolerances(reinterpret_cast<const int32_t*>(probes.Tolerance.data())),
          FCount(static_cast<int32_t>(probes.Count())), FTolerated(probes.Tolerated) {}

    // Bit 8 * v + lane set for each position at + 8 * v + lane that the probes let through.
    GW_AVX2 uint32_t Survivors(const uint32_t* at) const {
        if (FTolerated == 0)
            return Chain(at);
        return Count(at);
    }

private:
    // Adds one to the count of every position where probe k agrees (agreeing lanes are -1).
    GW_AVX2 inline void Accumulate(int32_t k, const uint32_t* at, __m256i (&agreeing)[Vectors]) const {
        const __m256i value = _mm256_set1_epi32(FValues[k]);
        const __m256i tolerance = _mm256_set1_epi32(FTolerances[k]);
        const uint32_t* p = at + FOffsets[k];
#pragma GCC unroll 4
        for (int32_t v = 0; v < Vectors; ++v)
            agreeing[v] = _mm256_sub_epi32(agreeing[v], Agrees<Exact>(p + 8 * v, value, tolerance));
    }

    // No difference allowed: every probe must agree, and a group is dropped at the first probe that
    // leaves no position alive.
    GW_AVX2 uint32_t Chain(const uint32_t* at) const {
        __m256i alive[Vectors];
#pragma GCC unroll 4
        for (int32_t v = 0; v < Vectors; ++v)
            alive[v] = _mm256_set1_epi32(-1);
        for (int32_t k = 0; k < FCount; ++k) {
            const __m256i value = _mm256_set1_epi32(FValues[k]);
            const __m256i tolerance = _mm256_set1_epi32(FTolerances[k]);
            const uint32_t* p = at + FOffsets[k];
            __m256i any = _mm256_setzero_si256();
#pragma GCC unroll 4
            for (int32_t v = 0; v < Vectors; ++v) {
                alive[v] = _mm256_and_si256(alive[v], Agrees<Exact>(p + 8 * v, value, tolerance));
                any = _mm256_or_si256(any, alive[v]);
            }
            if (_mm256_testz_si256(any, any))
                return 0;
        }
        uint32_t mask = 0;
        for (int32_t v = 0; v < Vectors; ++v)
            mask |= LaneMask(alive[v]) << (8 * v);
        return mask;
    }

    // Counts agreeing probes; after tolerated + 1 probes a position with none cannot match, and a group
    // where that holds for every position is dropped.
    GW_AVX2 uint32_t Count(const uint32_t* at) const {
        if (FCount <= FTolerated)
            return Vectors == 4 ? 0xFFFFFFFFu : (1u << (8 * Vectors)) - 1u;
        __m256i agreeing[Vectors];
#pragma GCC unroll 4
        for (int32_t v = 0; v < Vectors; ++v)
            agreeing[v] = _mm256_setzero_si256();
        int32_t k = 0;
        for (; k <= FTolerated; ++k)
            Accumulate(k, at, agreeing);
        __m256i any = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int32_t v = 0; v < Vectors; ++v)
            any = _mm256_or_si256(any, agreeing[v]);
        if (_mm256_testz_si256(any, any))
            return 0;
        for (; k < FCount; ++k)
            Accumulate(k, at, agreeing);
        // At most tolerated differing probes: at least count - tolerated agreeing.
        const __m256i needed = _mm256_set1_epi32(FCount - FTolerated - 1);
        uint32_t mask = 0;
        for (int32_t v = 0; v < Vectors; ++v)
            mask |= LaneMask(_mm256_cmpgt_epi32(agreeing[v], needed)) << (8 * v);
        return mask;
    }

    const int64_t* FOffsets;
    const int32_t* FValues;
    const int32_t* FTolerances;
    int32_t FCount;
    int32_t FTolerated;
};

GW_AVX2 inline void AddSurvivors(uint32_t survivors, int32_t x, int32_t y, int32_t x1,
                                 std::vector<TPoint>& candidates) {
    while (survivors != 0) {
        const int32_t lane = __builtin_ctz(survivors);
        if (x + lane > x1)
            return;
        candidates.push_back({x + lane, y});
        survivors &= survivors - 1;
    }
}

template <bool Exact>
GW_AVX2 void Scan(const TBitmap32& searchIn, const TPMProbeSet& probes, int32_t x0, int32_t x1, int32_t lastX,
                  int32_t y0, int32_t y1, std::vector<TPoint>& candidates) {
    const TGroupScan<Exact, GroupVectors> groups(probes);
    const TGroupScan<Exact, 1> singles(probes);
    // Positions past lastX would read beyond the search-for picture's reach in the row, so vectors stop
    // where their last lane still fits; the rest goes through the scalar tail.
    // A block of whole rows is one stream that the hardware prefetcher follows. The rows of a narrower
    // block lie a page or more apart, past what it follows: fetch the part of a row a few rows ahead that
    // the scan will first touch there (the first probe when no difference is allowed, else the lowest
    // probes).
    int64_t aheadOffset = 0;
    if (probes.Count() > 0) {
        aheadOffset = probes.Offset[0];
        if (probes.Tolerated > 0)
            for (int64_t offset : probes.Offset)
                aheadOffset = std::max(aheadOffset, offset);
    }
    const bool firstAlone = probes.Tolerated == 0 && probes.Count() > 0;
    const int64_t firstOffset = firstAlone ? probes.Offset[0] : 0;
    const __m256i firstValue = _mm256_set1_epi32(firstAlone ? static_cast<int32_t>(probes.Value[0]) : 0);
    const __m256i firstTolerance =
        _mm256_set1_epi32(firstAlone ? static_cast<int32_t>(probes.Tolerance[0]) : 0);
    const int32_t width = searchIn.Width();
    const int64_t aheadRow = aheadOffset / width;
    const int64_t aheadColumn = aheadOffset % width;
    constexpr int32_t AheadRows = 6;
    const bool wholeRows = x0 == 0 && x1 == lastX;
    const uintptr_t aheadBytes = static_cast<uintptr_t>(x1 - x0 + 8) * sizeof(uint32_t);
    for (int32_t y = y0; y <= y1; ++y) {
        const uint32_t* row = searchIn.ScanLine(y);
        if (const int64_t ahead = y + AheadRows + aheadRow; !wholeRows && ahead < searchIn.Height()) {
            const auto start =
                reinterpret_cast<uintptr_t>(searchIn.ScanLine(static_cast<int32_t>(ahead)) + x0) +
                static_cast<uintptr_t>(aheadColumn) * sizeof(uint32_t);
            for (uintptr_t at = start; at < start + aheadBytes; at += 64)
                _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
        }
        int32_t x = x0;
        if (firstAlone) {
            // The first probe rules out nearly every group by itself: it alone is tested over the row,
            // one load per eight positions, and the rest of the chain runs only where it agrees.
            const uint32_t* first = row + firstOffset;
            for (; x <= x1 && x + GroupPositions - 1 <= lastX; x += GroupPositions) {
                const uint32_t* p = first + x;
                const __m256i a = _mm256_or_si256(Agrees<Exact>(p, firstValue, firstTolerance),
                                                  Agrees<Exact>(p + 8, firstValue, firstTolerance));
                const __m256i b = _mm256_or_si256(Agrees<Exact>(p + 16, firstValue, firstTolerance),
                                                  Agrees<Exact>(p + 24, firstValue, firstTolerance));
                const __m256i any = _mm256_or_si256(a, b);
                if (!_mm256_testz_si256(any, any)) [[unlikely]]
                    AddSurvivors(groups.Survivors(row + x), x, y, x1, candidates);
            }
        }
        for (; x <= x1 && x + GroupPositions - 1 <= lastX; x += GroupPositions)
            AddSurvivors(groups.Survivors(row + x), x, y, x1, candidates);
        for (; x <= x1 && x + 7 <= lastX; x += 8)
            AddSurvivors(singles.Survivors(row + x), x, y, x1, candidates);
        if (x <= x1)
            PortableCandidateKernel(searchIn, probes, x, x1, lastX, y, y, candidates);
    }
}

} // namespace

GW_AVX2 void Avx2CandidateKernel(const TBitmap32& searchIn, const TPMProbeSet& probes, int32_t x0, int32_t x1,
                                 int32_t lastX, int32_t y0, int32_t y1, std::vector<TPoint>& candidates) {
    if (probes.Exact)
        Scan<true>(searchIn, probes, x0, x1, lastX, y0, y1, candidates);
    else
        Scan<false>(searchIn, probes, x0, x1, lastX, y0, y1, candidates);
}
