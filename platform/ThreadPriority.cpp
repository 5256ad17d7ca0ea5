#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

namespace {

bool SetPolicy(int policy) {
    sched_param param{};
    param.sched_priority = 0;
    return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

// Nice values of the levels above idle, indexed by level.
constexpr int NiceValues[] = {0, 10, 5, 0, -5, -10, -20};

bool SetNice(pid_t thread, int nice) {
    return setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0;
}

} // namespace

bool SetCurrentThreadPriority(int32_t level) {
    if (level < tpIdle || level > tpTimeCritical) {
        return false;
    }
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) {
        return false;
    }
    if (level == tpIdle) {
        return policy == SCHED_IDLE || SetPolicy(SCHED_IDLE);
    }
    // The policy first: leaving the idle class is what the system may refuse, and going back to it never
    // is, so a refused nice value can be undone.
    if (policy != SCHED_OTHER && !SetPolicy(SCHED_OTHER)) {
        return false;
    }
    if (!SetNice(gettid(), NiceValues[level])) {
        if (policy != SCHED_OTHER) {
            pthread_setschedparam(pthread_self(), policy, &param);
        }
        return false;
    }
    return true;
}

int32_t CurrentThreadPriority() {
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) {
        return -1;
    }
    if (policy == SCHED_IDLE) {
        return tpIdle;
    }
    if (policy != SCHED_OTHER) {
        return -1;
    }
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (nice == -1 && errno != 0) {
        return -1;
    }
    for (int32_t level = tpLowest; level <= tpTimeCritical; ++level) {
        if (NiceValues[level] == nice) {
            return level;
        }
    }
    return -1;
}
