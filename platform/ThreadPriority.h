// Thread priorities and processor counts.
#pragma once

#include <cstdint>

// The seven thread priority levels used throughout the system.
enum TThreadPriorityLevel : int32_t {
    tpIdle = 0,
    tpLowest = 1,
    tpBelowNormal = 2,
    tpNormal = 3,
    tpAboveNormal = 4,
    tpHighest = 5,
    tpTimeCritical = 6,
};

// Sets the calling thread's priority: idle is the idle scheduling class, the other levels a nice value
// of the thread in the normal class (lowest 10, below normal 5, normal 0, above normal -5, highest -10,
// time-critical -20). Raising a priority usually needs privileges: when the system refuses the level,
// the thread stays as it was and the answer is false. A value outside 0..6 changes nothing and answers
// false (a new thread thus stays at normal priority).
bool SetCurrentThreadPriority(int32_t level);

// The level the calling thread holds: the idle class, or a nice value of one of the other levels in the
// normal class; -1 for anything else (a real-time class, a nice value between two levels).
int32_t CurrentThreadPriority();
