// The test command runs every benchmark once, briefly, so none stops building or running unseen
// (GW_BENCH_SMOKE set): then fixed repetitions shrink to one and measuring spans to a second.
#pragma once

#include <cstdint>
#include <cstdlib>

inline bool SmokeRun() {
    return std::getenv("GW_BENCH_SMOKE") != nullptr;
}
inline int64_t SmokeIterations(int64_t iterations) {
    return SmokeRun() ? 1 : iterations;
}
inline double SmokeMinTime(double seconds) {
    return SmokeRun() ? 0.001 : seconds;
}
inline int SmokeSeconds(int seconds) {
    return SmokeRun() ? 1 : seconds;
}
