/*
 * Sums the pixels eight 32-bit lanes at a time with unaligned AVX2 loads, then folds the lanes and
 * adds the tail of fewer than eight; sums wrap modulo 2^32.
 */
#include "bench/ReadPass.h"

#include <immintrin.h>

uint32_t ReadPassAvx2(const uint32_t* pixels, size_t count) {
    __m256i sum = _mm256_setzero_si256();
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
        sum = _mm256_add_epi32(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + k)));
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
    uint32_t total = 0;
    for (uint32_t lane : lanes)
        total += lane;
    for (; k < count; ++k)
        total += pixels[k];
    return total;
}
