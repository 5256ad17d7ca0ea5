#include "library/parallel/ThreadPool.h"

#include <algorithm>
#include <stdexcept>

#include "library/parallel/ParallelSplit.h"
#include "platform/ProcessorInfo.h"
#include "platform/ThreadPriority.h"

void TPMPooledTask::Start(int32_t priority, std::function<void()> work) {
    Wait();
    auto state = std::make_shared<TState>();
    TPMThreadPool::Instance().Run(priority, std::move(work), state);
    FState = std::move(state);
}

void TPMPooledTask::Wait() {
    if (FState == nullptr)
        return;
    {
        std::unique_lock<std::mutex> lock(FState->Lock);
        FState->Ended.wait(lock, [this] { return FState->Done; });
    }
    FState.reset();
}

struct TPMThreadPool::TWorker {
    int32_t Priority = 0;
    // Under the pool's lock from here on.
    std::function<void()> Work;
    std::shared_ptr<TPMPooledTask::TState> State;
    bool Idle = false;
    bool Ended = false;
    std::condition_variable Wake;
    std::thread Thread;
};

TPMThreadPool& TPMThreadPool::Instance() {
    static TPMThreadPool pool;
    return pool;
}

TPMThreadPool::TPMThreadPool() = default;

TPMThreadPool::~TPMThreadPool() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FEnding = true;
        for (auto& worker : FWorkers) {
            worker->Wake.notify_all();
            threads.push_back(std::move(worker->Thread));
        }
    }
    for (std::thread& thread : threads)
        thread.join();
}

std::vector<std::thread> TPMThreadPool::TakeEnded() {
    std::vector<std::thread> ended;
    std::erase_if(FWorkers, [&](const std::unique_ptr<TWorker>& worker) {
        if (!worker->Ended)
            return false;
        ended.push_back(std::move(worker->Thread));
        return true;
    });
    return ended;
}

void TPMThreadPool::Run(int32_t priority, std::function<void()> work,
                        std::shared_ptr<TPMPooledTask::TState> state) {
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FEnding)
            throw std::runtime_error("the thread pool has ended");
        ended = TakeEnded();
        const auto idle = std::find_if(FWorkers.begin(), FWorkers.end(), [&](const auto& worker) {
            return worker->Idle && worker->Priority == priority;
        });
        if (idle != FWorkers.end()) {
            TWorker& worker = **idle;
            worker.Work = std::move(work);
            worker.State = std::move(state);
            worker.Idle = false;
            worker.Wake.notify_one();
        } else {
            auto made = std::make_unique<TWorker>();
            TWorker& worker = *made;
            worker.Priority = priority;
            worker.Work = std::move(work);
            worker.State = std::move(state);
            FWorkers.push_back(std::move(made));
            try {
                worker.Thread = std::thread([this, &worker] { Serve(worker); });
            } catch (...) {
                FWorkers.pop_back();
                throw;
            }
        }
    }
    // Ended threads have left Serve already; joining them only collects them.
    for (std::thread& thread : ended)
        thread.join();
}

void TPMThreadPool::Serve(TWorker& self) {
    // A fresh thread starts at its maker's priority: one that cannot take its level does this work at
    // that priority and ends with it, and is never handed work meant for the level.
    const bool took = SetCurrentThreadPriority(self.Priority);
    // More threads kept than a search can use at once only hold memory.
    const auto keptAtMost = static_cast<size_t>(int64_t{GetLogicalProcessorCount()} * MaxWorkersPerProcessor);
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        std::function<void()> work = std::move(self.Work);
        std::shared_ptr<TPMPooledTask::TState> state = std::move(self.State);
        self.Work = nullptr;
        lock.unlock();
        try {
            work();
        } catch (...) {
        }
        // What the work holds goes before whoever waits for it goes on.
        work = nullptr;
        if (state != nullptr) {
            {
                std::lock_guard<std::mutex> ended(state->Lock);
                state->Done = true;
            }
            state->Ended.notify_all();
            state.reset();
        }
        // Work that changed the thread's priority leaves a thread that is no longer of its level, unless
        // the level can be taken back.
        const bool keep = took && SetCurrentThreadPriority(self.Priority);
        lock.lock();
        const auto idleOfLevel =
            static_cast<size_t>(std::count_if(FWorkers.begin(), FWorkers.end(), [&](const auto& worker) {
                return worker->Idle && worker->Priority == self.Priority;
            }));
        if (!keep || FEnding || idleOfLevel >= keptAtMost) {
            self.Ended = true;
            return;
        }
        self.Idle = true;
        self.Wake.wait(lock, [&] { return FEnding || !self.Idle; });
        if (self.Idle) {
            self.Ended = true;
            return;
        }
    }
}

size_t TPMThreadPool::IdleCount(int32_t priority) {
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<size_t>(std::count_if(FWorkers.begin(), FWorkers.end(), [&](const auto& worker) {
        return worker->Idle && worker->Priority == priority;
    }));
}

size_t TPMThreadPool::ThreadCount() {
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<size_t>(
        std::count_if(FWorkers.begin(), FWorkers.end(), [](const auto& worker) { return !worker->Ended; }));
}
