#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ostream>
#include <thread>

namespace {

struct TThreadState {
    int Policy;
    int Nice;
    bool operator==(const TThreadState&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const TThreadState& state) {
    return stream << "policy " << state.Policy << ", nice " << state.Nice;
}

TThreadState CurrentThreadState() {
    return {sched_getscheduler(0), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))};
}

// What a level that was applied looks like.
TThreadState Applied(int32_t level, const TThreadState& before) {
    static constexpr int NiceValues[] = {0, 10, 5, 0, -5, -10, -20};
    if (level == tpIdle) {
        return {SCHED_IDLE, before.Nice};
    }
    return {SCHED_OTHER, NiceValues[level]};
}

// Priorities change per thread: every case runs on a thread of its own and leaves the test's thread alone.
template <typename TBody> void OnNewThread(TBody body) {
    std::jthread(body).join();
}

// Takes from the calling thread what lets it raise priorities: the nice capability (per thread) and the
// nice limit (per process, restored by the caller).
void DropRaisingPrivilege() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &limit), 0);
    limit.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NICE, &limit), 0);
}

TEST(ThreadPriorityTest, IdleAndLowerLevelsApplyWithoutPrivileges) {
    OnNewThread([] {
        const TThreadState start = CurrentThreadState();
        ASSERT_TRUE(SetCurrentThreadPriority(tpIdle));
        EXPECT_EQ(CurrentThreadState(), Applied(tpIdle, start));
        EXPECT_TRUE(SetCurrentThreadPriority(tpIdle)) << "already idle";
    });
    OnNewThread([] {
        ASSERT_TRUE(SetCurrentThreadPriority(tpBelowNormal));
        EXPECT_EQ(CurrentThreadState(), (TThreadState{SCHED_OTHER, 5}));
        ASSERT_TRUE(SetCurrentThreadPriority(tpLowest));
        EXPECT_EQ(CurrentThreadState(), (TThreadState{SCHED_OTHER, 10}));
        for (int32_t level : {-1, 7, 1000}) {
            EXPECT_FALSE(SetCurrentThreadPriority(level)) << level;
            EXPECT_EQ(CurrentThreadState(), (TThreadState{SCHED_OTHER, 10})) << level;
        }
    });
}

TEST(ThreadPriorityTest, RefusedLevelLeavesTheThreadAsItWas) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &saved), 0);
    OnNewThread([] {
        ASSERT_NO_FATAL_FAILURE(DropRaisingPrivilege());
        const TThreadState start = CurrentThreadState();
        EXPECT_FALSE(SetCurrentThreadPriority(tpHighest));
        EXPECT_EQ(CurrentThreadState(), start);

        // Leaving the idle class is raising the priority too.
        ASSERT_TRUE(SetCurrentThreadPriority(tpIdle));
        const TThreadState idle = CurrentThreadState();
        for (int32_t level : {tpNormal, tpLowest, tpTimeCritical}) {
            EXPECT_FALSE(SetCurrentThreadPriority(level)) << level;
            EXPECT_EQ(CurrentThreadState(), idle) << level;
        }
    });
    ASSERT_EQ(setrlimit(RLIMIT_NICE, &saved), 0);
}

TEST(ThreadPriorityTest, EveryLevelEitherAppliesOrLeavesTheThreadAsItWas) {
    // With the privilege to raise priorities (as root) every step applies; without, the raising ones are
    // refused; either way the answer must match what happened to the thread.
    OnNewThread([] {
        for (int32_t level : {tpIdle, tpNormal, tpTimeCritical, tpAboveNormal, tpHighest, tpIdle, tpLowest,
                              tpBelowNormal, tpNormal}) {
            const TThreadState before = CurrentThreadState();
            if (SetCurrentThreadPriority(level)) {
                EXPECT_EQ(CurrentThreadState(), Applied(level, before)) << "level " << level;
            } else {
                EXPECT_EQ(CurrentThreadState(), before) << "refused level " << level;
            }
        }
    });
}

TEST(ThreadPriorityTest, CurrentLevelIsTheLevelLastAppliedAndNoneBetweenLevels) {
    OnNewThread([] {
        for (int32_t level : {tpNormal, tpTimeCritical, tpAboveNormal, tpBelowNormal, tpLowest, tpIdle}) {
            const int32_t before = CurrentThreadPriority();
            const bool applied = SetCurrentThreadPriority(level);
            EXPECT_EQ(CurrentThreadPriority(), applied ? level : before) << "level " << level;
        }
    });
    OnNewThread([] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 7), 0);
        EXPECT_EQ(CurrentThreadPriority(), -1);
    });
}

} // namespace
