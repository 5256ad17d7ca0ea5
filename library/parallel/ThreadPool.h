// The library's one thread pool: the parallel search's helpers and TMultiThread2's workers run on its
// threads. A thread keeps the priority level it took when it started and serves only work asking for that
// level, because a thread that went down (to the idle class above all) cannot come back up without
// privileges. Work never waits for a thread: it gets a kept thread of its level that has nothing to do,
// or a fresh one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One piece of work handed to a pooled thread; destroying the handle waits for the work to return, as
// joining a thread would.
class TPMPooledTask {
public:
    TPMPooledTask() = default;
    ~TPMPooledTask() { Wait(); }
    TPMPooledTask(const TPMPooledTask&) = delete;
    TPMPooledTask& operator=(const TPMPooledTask&) = delete;

    // Runs work on a pooled thread at priority (a level of platform/ThreadPriority.h); anything else, or
    // a level the system refuses, runs on a fresh thread left at the priority it started with, and that
    // thread ends with the work. Throws when no thread can be started. Waits first for earlier work.
    void Start(int32_t priority, std::function<void()> work);
    // Returns once the work has returned and what it captured is destroyed.
    void Wait();

    struct TState {
        std::mutex Lock;
        std::condition_variable Ended;
        bool Done = false;
    };

private:
    std::shared_ptr<TState> FState;
};

class TPMThreadPool {
public:
    // The process's pool, made on first use; its destructor waits for the work under way and ends every
    // thread.
    static TPMThreadPool& Instance();
    ~TPMThreadPool();
    TPMThreadPool(const TPMThreadPool&) = delete;
    TPMThreadPool& operator=(const TPMThreadPool&) = delete;

    // As TPMPooledTask::Start; state, when given, is told when the work has returned.
    void Run(int32_t priority, std::function<void()> work, std::shared_ptr<TPMPooledTask::TState> state);
    // Threads kept with nothing to do at priority; for tests.
    size_t IdleCount(int32_t priority);
    // Threads alive, busy or not; for tests.
    size_t ThreadCount();

private:
    TPMThreadPool();
    struct TWorker;
    void Serve(TWorker& self);
    std::vector<std::thread> TakeEnded();

    std::mutex FLock;
    std::vector<std::unique_ptr<TWorker>> FWorkers;
    bool FEnding = false;
};
