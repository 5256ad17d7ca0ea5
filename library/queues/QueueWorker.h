// What the search queue and the load queue share: each side's list of waiting jobs, the worker threads
// that take jobs from it, and shutting a side down.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "library/parallel/MultiThread2.h"

// More workers than this is taken for a mistaken count rather than started thread by thread until the
// system refuses.
inline constexpr uint32_t MaximalQueueWorkerCount = 1024;

// Whether the calling thread is a worker of queue: a callback there cannot free its own queue, whose
// shutdown would wait for the very thread that asks.
bool RunsOnWorkerOf(const void* queue);

// Jobs of one kind, first in, first out.
template <typename TJob> class TQueueJobList {
public:
    void Add(std::unique_ptr<TJob> job) { FList.Add(std::move(job)); }
    // The oldest job once there is one; null once stop answers true.
    std::unique_ptr<TJob> WaitPop(const std::function<bool()>& stop) {
        TMultiThreadObjectPtr job = FList.WaitPop(stop);
        return std::unique_ptr<TJob>(static_cast<TJob*>(job.release()));
    }
    void Wake() { FList.Wake(); }
    uint64_t WaitLooks() const { return FList.WaitLooks(); }
    size_t Count() const { return FList.Count(); }
    void Clear() { FList.Clear(); }

private:
    TMultiThreadMessageQueue FList;
};

// Sets up the calling thread as a worker of queue, at priority.
void EnterQueueWorker(const void* queue, int32_t priority);

// Takes jobs from its list and hands each to Process until asked to stop; a job under way is finished
// first. A derived class calls WaitFor in its own destructor, so that no job runs on a half-destroyed
// worker.
template <typename TJob> class TQueueWorkerThread {
public:
    TQueueWorkerThread(const void* queue, TQueueJobList<TJob>& list, int32_t priority)
        : FQueue(queue), FList(list), FPriority(priority) {}
    virtual ~TQueueWorkerThread() { WaitFor(); }
    TQueueWorkerThread(const TQueueWorkerThread&) = delete;
    TQueueWorkerThread& operator=(const TQueueWorkerThread&) = delete;

    void Start() {
        FThread = std::thread([this] { Execute(); });
    }
    // wake false leaves waking the list's waiters to the caller, who stops several workers with one wake.
    void Terminate(bool wake = true) {
        FTerminated = true;
        if (wake)
            FList.Wake();
    }
    void WaitFor() {
        if (FThread.joinable())
            FThread.join();
    }

protected:
    virtual void Process(TJob& job) = 0;

private:
    void Execute() {
        EnterQueueWorker(FQueue, FPriority);
        for (;;) {
            std::unique_ptr<TJob> job = FList.WaitPop([this] { return FTerminated.load(); });
            if (job == nullptr)
                return;
            try {
                Process(*job);
            } catch (...) {
                // The job ends where the failure happened; what it holds goes with it.
            }
        }
    }

    const void* const FQueue;
    TQueueJobList<TJob>& FList;
    const int32_t FPriority;
    std::atomic<bool> FTerminated{false};
    std::thread FThread;
};

// Stops a side: the waiting jobs are dropped, the workers finish the jobs under way and end. A callback
// may have added jobs meanwhile; nobody takes them any more.
template <typename TJob, typename TWorkers>
void ShutDownQueueWorkers(TQueueJobList<TJob>& list, TWorkers& workers) {
    list.Clear();
    // One wake for all: stopping n workers then costs n looks, not n x n.
    for (auto& worker : workers)
        worker->Terminate(false);
    list.Wake();
    for (auto& worker : workers)
        worker->WaitFor();
    workers.clear();
    list.Clear();
}
