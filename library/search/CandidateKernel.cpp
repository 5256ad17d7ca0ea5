/*
 * Tests each position against every probe one pixel at a time and counts the probes that differ,
 * dropping the position once that count exceeds Tolerated. It also picks the kernel in use: AVX2
 * support is detected once, and a test override is held in an atomic.
 */
#include "library/search/CandidateKernel.h"

#include <atomic>

namespace {

std::atomic<TPMKernelChoice> ForcedChoice{TPMKernelChoice::kcAutomatic};

inline bool ProbeAgrees(const TPMProbeSet& probes, size_t k, uint32_t pixel) {
    const uint32_t f = probes.Value[k];
    if (probes.Exact)
        return pixel == f;
    const uint32_t t = probes.Tolerance[k];
    // Each byte is compared on its own. For example, pixel byte 0x80 against probe byte 0x70 with
    // tolerance 0x10 gives d = 16, which is not above 16, so the probe agrees.
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t a = static_cast<int32_t>((pixel >> shift) & 0xFF);
        const int32_t b = static_cast<int32_t>((f >> shift) & 0xFF);
        const int32_t d = a > b ? a - b : b - a;
        if (d > static_cast<int32_t>((t >> shift) & 0xFF))
            return false;
    }
    return true;
}

} // namespace

void PortableCandidateKernel(const TBitmap32& searchIn, const TPMProbeSet& probes, int32_t x0, int32_t x1,
                             int32_t, int32_t y0, int32_t y1, std::vector<TPoint>& candidates) {
    const size_t count = probes.Count();
    const int32_t tolerated = probes.Tolerated;
    for (int32_t y = y0; y <= y1; ++y) {
        const uint32_t* row = searchIn.ScanLine(y);
        for (int32_t x = x0; x <= x1; ++x) {
            const uint32_t* at = row + x;
            int32_t differing = 0;
            bool out = false;
            for (size_t k = 0; k < count; ++k) {
                // The count grows only on a disagreement. With Tolerated 0, the first differing
                // probe rules the position out.
                if (!ProbeAgrees(probes, k, at[probes.Offset[k]]) && ++differing > tolerated) {
                    out = true;
                    break;
                }
            }
            if (!out)
                candidates.push_back({x, y});
        }
    }
}

bool ProcessorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

TPMCandidateKernel ActiveCandidateKernel() {
    static const bool avx2 = ProcessorHasAvx2();
    switch (ForcedChoice.load(std::memory_order_relaxed)) {
    case TPMKernelChoice::kcPortable:
        return &PortableCandidateKernel;
    case TPMKernelChoice::kcAvx2:
        // If the processor lacks AVX2, a forced AVX2 choice still gets the portable kernel.
        return avx2 ? &Avx2CandidateKernel : &PortableCandidateKernel;
    default:
        return avx2 ? &Avx2CandidateKernel : &PortableCandidateKernel;
    }
}

void ForceCandidateKernel(TPMKernelChoice choice) {
    ForcedChoice.store(choice, std::memory_order_relaxed);
}
