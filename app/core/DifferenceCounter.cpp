/*
 * Counts the pixels of a search-for picture that differ beyond per-channel allowances from a place
 * in a search-in picture. The constructor copies the picture and packs, for each pixel, four byte
 * allowances derived from the parameters' tolerances. Count then compares row by row with a row
 * function chosen on its first call: the AVX2 one on processors that have it, else the portable
 * one. Both apply the same per-byte rule.
 */
#include "app/core/DifferenceCounter.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GW_COUNTER_AVX2 1
#endif

namespace {

// A pixel differs when any of its four bytes is further from the other's than that byte of
// allowed; with allowed 0, any change differs.
bool Differs(uint32_t f, uint32_t i, uint32_t allowed) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t a = static_cast<int32_t>((f >> shift) & 0xFF);
        const int32_t b = static_cast<int32_t>((i >> shift) & 0xFF);
        if (std::abs(a - b) > static_cast<int32_t>((allowed >> shift) & 0xFF))
            return true;
    }
    return false;
}

int32_t CountRowPortable(const uint32_t* in, const uint32_t* f, const uint32_t* allowed, int32_t width) {
    int32_t differing = 0;
    for (int32_t c = 0; c < width; ++c)
        differing += Differs(f[c], in[c], allowed[c]) ? 1 : 0;
    return differing;
}

using TCountRow = int32_t (*)(const uint32_t*, const uint32_t*, const uint32_t*, int32_t);

#ifdef GW_COUNTER_AVX2
// Only this function uses AVX2; it is chosen only on processors that have it.
__attribute__((target("avx2"))) int32_t CountRowAvx2(const uint32_t* in, const uint32_t* f,
                                                     const uint32_t* allowed, int32_t width) {
    __m256i passing = _mm256_setzero_si256(); // -1 in a lane for each passing pixel
    int32_t c = 0;
    for (; c + 8 <= width; c += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + c));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + c));
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(allowed + c));
        // One of the two saturating subtractions is always zero, so the OR gives each byte's
        // absolute difference.
        const __m256i difference = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
        // A pixel passes when subtracting its allowance leaves all four bytes zero. The compare
        // gives -1 for it, so each lane sums minus its passes.
        passing = _mm256_add_epi32(
            passing, _mm256_cmpeq_epi32(_mm256_subs_epu8(difference, t), _mm256_setzero_si256()));
    }
    // Adds the eight lanes: first the two halves, then pairs through the two shuffles, leaving the
    // total in the low lane, which is negated into the pass count.
    const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(passing), _mm256_extracti128_si256(passing, 1));
    const __m128i pairs = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
    const int32_t passed = -_mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, 0xB1)));
    // Pixels left after whole groups of eight go to the portable loop: a width of 13 takes 8 here
    // and 5 there.
    return (c - passed) + CountRowPortable(in + c, f + c, allowed + c, width - c);
}
#endif

TCountRow ChosenCountRow() {
#ifdef GW_COUNTER_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return &CountRowAvx2;
#endif
    return &CountRowPortable;
}

} // namespace

bool TDifferenceCounter::Serves(const TPMProcessParameters& p) {
    switch (p.CompareType) {
    case PM_COMPARE_EXACT:
        return true;
    case PM_COMPARE_ARGB:
    case PM_COMPARE_ARGB_RELATIVE_ALPHA:
        // Not served when the rule also looks at surrounding pixels.
        return p.SearchSorroundingPixels == 0;
    default:
        return false;
    }
}

TDifferenceCounter::TDifferenceCounter(const uint32_t* pixels, int32_t width, int32_t height,
                                       const TPMProcessParameters& p)
    : FWidth(std::max(width, 0)), FHeight(std::max(height, 0)),
      FPixels(pixels, pixels + static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight)),
      FAllowed(FPixels.size(), 0) {
    // Exact comparison keeps every allowance at 0.
    if (p.CompareType == PM_COMPARE_EXACT)
        return;
    const bool relative = p.CompareType == PM_COMPARE_ARGB_RELATIVE_ALPHA;
    const int32_t tolerance[4] = {p.ARGBBTolerance, p.ARGBGTolerance, p.ARGBRTolerance, p.ARGBATolerance};
    for (size_t k = 0; k < FPixels.size(); ++k) {
        // The relative-alpha rule widens every channel's tolerance by the pixel's transparency, so a
        // transparent pixel passes whatever it meets.
        const int32_t widening = relative ? 255 - static_cast<int32_t>(FPixels[k] >> 24) : 0;
        uint32_t allowed = 0;
        for (int channel = 0; channel < 4; ++channel)
            allowed |= static_cast<uint32_t>(std::min(tolerance[channel] + widening, 255)) << (8 * channel);
        FAllowed[k] = allowed;
    }
}

int32_t TDifferenceCounter::Count(const uint32_t* at, int64_t stride, int32_t bound) const {
    // Chosen once, on the first call; C++ makes the initialization of a function-local static
    // thread-safe.
    static const TCountRow countRow = ChosenCountRow();
    int32_t differing = 0;
    // The bound is checked only between rows, so the result can exceed it; a bound of 0 or less
    // returns 0 without counting.
    for (int32_t r = 0; r < FHeight && differing < bound; ++r) {
        const size_t row = static_cast<size_t>(r) * static_cast<size_t>(FWidth);
        differing += countRow(at + r * stride, FPixels.data() + row, FAllowed.data() + row, FWidth);
    }
    return differing;
}
