// The probe stage eight positions at a time. Built with AVX2 enabled; called only on processors that
// have it (see ActiveCandidateKernel).
#include <immintrin.h>

#include "library/CandidateKernel.h"

namespace {

// Lanes (all bits set) where the probe agrees with the eight search-in pixels at p.
inline __m256i Agrees(const uint32_t* p, __m256i value, __m256i tolerance, bool exact) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if (exact)
        return _mm256_cmpeq_epi32(v, value);
    const __m256i difference = _mm256_or_si256(_mm256_subs_epu8(v, value), _mm256_subs_epu8(value, v));
    return _mm256_cmpeq_epi32(_mm256_subs_epu8(difference, tolerance), _mm256_setzero_si256());
}

template <bool Exact>
void Scan(const TBitmap32& searchIn, const TPMProbeSet& probes, int32_t x0, int32_t x1, int32_t lastX,
          int32_t y0, int32_t y1, std::vector<TPoint>& candidates) {
    const size_t count = probes.Count();
    const int32_t tolerated = probes.Tolerated;
    const auto* values = reinterpret_cast<const int32_t*>(probes.Value.data());
    const auto* tolerances = reinterpret_cast<const int32_t*>(probes.Tolerance.data());
    const int64_t* offsets = probes.Offset.data();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i limit = _mm256_set1_epi32(tolerated);
    // Blocks of eight that stay left of lastX + 1 read only pixels inside each row of the search-for
    // picture's reach; the rest of the columns go through the scalar tail.
    const int32_t vectorEnd = lastX - 7; // last block start whose eight positions all fit

    for (int32_t y = y0; y <= y1; ++y) {
        const uint32_t* row = searchIn.ScanLine(y);
        int32_t x = x0;
        for (; x <= x1 && x <= vectorEnd; x += 8) {
            const uint32_t* at = row + x;
            uint32_t survivors;
            if (tolerated == 0) {
                __m256i alive = _mm256_set1_epi32(-1);
                for (size_t k = 0; k < count; ++k) {
                    alive = _mm256_and_si256(alive, Agrees(at + offsets[k], _mm256_set1_epi32(values[k]),
                                                           _mm256_set1_epi32(tolerances[k]), Exact));
                    if (_mm256_testz_si256(alive, alive))
                        break;
                }
                survivors = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(alive)));
            } else {
                __m256i differing = _mm256_setzero_si256();
                const size_t firstCheck = static_cast<size_t>(tolerated); // after tolerated + 1 probes
                __m256i rejected = _mm256_setzero_si256();
                for (size_t k = 0; k < count; ++k) {
                    const __m256i agrees = Agrees(at + offsets[k], _mm256_set1_epi32(values[k]),
                                                  _mm256_set1_epi32(tolerances[k]), Exact);
                    differing = _mm256_add_epi32(differing, _mm256_andnot_si256(agrees, one));
                    if (k >= firstCheck) {
                        rejected = _mm256_cmpgt_epi32(differing, limit);
                        if (_mm256_movemask_ps(_mm256_castsi256_ps(rejected)) == 0xFF)
                            break;
                    }
                }
                rejected = _mm256_cmpgt_epi32(differing, limit);
                survivors = static_cast<uint32_t>(~_mm256_movemask_ps(_mm256_castsi256_ps(rejected))) & 0xFFu;
            }
            if (x + 7 > x1)
                survivors &= (1u << (x1 - x + 1)) - 1u;
            while (survivors != 0) {
                const int lane = __builtin_ctz(survivors);
                candidates.push_back({x + lane, y});
                survivors &= survivors - 1;
            }
        }
        if (x <= x1) {
            // The scalar tail, position by position.
            PortableCandidateKernel(searchIn, probes, x, x1, lastX, y, y, candidates);
        }
    }
}

} // namespace

void Avx2CandidateKernel(const TBitmap32& searchIn, const TPMProbeSet& probes, int32_t x0, int32_t x1,
                         int32_t lastX, int32_t y0, int32_t y1, std::vector<TPoint>& candidates) {
    if (probes.Exact)
        Scan<true>(searchIn, probes, x0, x1, lastX, y0, y1, candidates);
    else
        Scan<false>(searchIn, probes, x0, x1, lastX, y0, y1, candidates);
}
