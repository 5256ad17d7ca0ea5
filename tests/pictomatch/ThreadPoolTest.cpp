#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "SearchTestSupport.h"
#include "library/parallel/MultiThread2.h"
#include "library/parallel/ThreadPool.h"
#include "library/parallel/ThreadProcess.h"
#include "platform/ThreadPriority.h"

namespace {

// Runs body on a thread of its own at level, so the test's thread keeps its priority.
template <typename TBody> void AtLevel(int32_t level, TBody body) {
    std::thread([&] {
        ASSERT_TRUE(SetCurrentThreadPriority(level)) << level;
        body();
    }).join();
}

struct TLevelTask {
    int32_t Asked;
    int32_t Seen = -2;
    TPMPooledTask Task;
};

TEST(ThreadPool, WorkRunsAtTheLevelItAsksForWhateverItsThreadRanBefore) {
    // Levels a thread reaches without privileges from normal; every caller asks for all of them in turn,
    // so a thread that served one level is offered work of the others while it waits. Work that lowers
    // its own thread leaves a thread the pool must not hand normal work again.
    const std::vector<int32_t> levels = {tpIdle, tpNormal, tpLowest, tpBelowNormal, tpNormal};
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 30; ++round) {
                std::vector<TLevelTask> tasks(levels.size());
                for (size_t k = 0; k < levels.size(); ++k) {
                    TLevelTask& task = tasks[k];
                    task.Asked = levels[(k + static_cast<size_t>(c)) % levels.size()];
                    const bool lower = task.Asked == tpNormal && round % 3 == c;
                    task.Task.Start(task.Asked, [&task, lower] {
                        task.Seen = CurrentThreadPriority();
                        if (lower)
                            SetCurrentThreadPriority(tpIdle);
                    });
                }
                for (TLevelTask& task : tasks) {
                    task.Task.Wait();
                    if (task.Seen != task.Asked)
                        ++wrong;
                }
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ThreadPool, MultiThread2WorkersTakeTheStartersLevelUnlessTheyAskForTheirOwn) {
    // The pool holds threads of every level from the test above and from this table's earlier rows.
    struct TCase {
        int32_t Starter;
        int32_t Asked;
        int32_t Expected;
    };
    const TCase cases[] = {
        {tpNormal, tpNormal, tpNormal}, {tpIdle, tpNormal, tpIdle}, {tpNormal, tpLowest, tpLowest},
        {tpNormal, tpIdle, tpIdle},     {tpIdle, tpNormal, tpIdle}, {tpBelowNormal, tpNormal, tpBelowNormal},
        {tpNormal, tpNormal, tpNormal},
    };
    for (const TCase& c : cases)
        AtLevel(c.Starter, [&] {
            std::mutex lock;
            std::vector<int32_t> seen;
            TMultiThread2 pool;
            pool.ThreadCount = tcManual;
            pool.ThreadCountManual = 3;
            pool.ThreadPriority = c.Asked;
            pool.ThreadStartCallback = [&](TMultiThreadThread&, TMultiThreadObject*&) {
                std::lock_guard<std::mutex> guard(lock);
                seen.push_back(CurrentThreadPriority());
            };
            pool.Start();
            pool.Stop();
            EXPECT_EQ(seen, std::vector<int32_t>(3, c.Expected))
                << "started at " << c.Starter << ", asked for " << c.Asked;
        });
}

TEST(ThreadPool, SearchHelpersAndMultiThread2WorkersShareThePoolFromSeveralThreads) {
    TBitmap32 in = NoisePicture(120, 90, 31);
    const TBitmap32 patch = Crop(in, 50, 60, 6, 5);
    Paste(in, patch, 7, 8);
    TPMProcessParameters p = ExactParameters();
    p.MultiThreadedProcessing = PM_TRUE;
    p.MultiThreadCount = 3;
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 15; ++round) {
                if ((round + c) % 2 == 0) {
                    const TSearchOutcome out = RunSearch(in, patch, p);
                    if (out.Code != PM_OK || out.Matches.size() != 2u)
                        ++wrong;
                    continue;
                }
                // Idle workers, as the search helpers are: they take the same threads by turns.
                std::atomic<int> done{0};
                TMultiThread2 pool;
                pool.ThreadCount = tcManual;
                pool.ThreadCountManual = 2;
                pool.ThreadPriority = tpIdle;
                pool.ThreadWorkerCallback = [&](TMultiThreadThread&, TMultiThreadObject*&,
                                                TMultiThreadObjectPtr&, TMultiThreadObjectPtr&) { ++done; };
                for (int k = 0; k < 20; ++k)
                    pool.AddWork(std::make_unique<TMultiThreadObject>());
                pool.Start();
                pool.WaitUntilWorkFinished();
                if (done.load() != 20)
                    ++wrong;
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);

    // Once the helpers and workers have given their threads back, idle work runs on one of them: no thread
    // is made for it (threads over the kept number may still be ending meanwhile).
    WaitForSearchHelpers();
    TPMThreadPool& shared = TPMThreadPool::Instance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shared.IdleCount(tpIdle) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GT(shared.IdleCount(tpIdle), 0u) << "no idle-level thread was given back";
    const size_t threads = shared.ThreadCount();
    TPMPooledTask task;
    task.Start(tpIdle, [] {});
    task.Wait();
    EXPECT_LE(shared.ThreadCount(), threads);
}

} // namespace
