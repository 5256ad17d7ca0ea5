// TMultiThread2: a small general worker pool. A fixed number of workers take jobs from one shared
// first-in-first-out list and hand each to the worker callback; what the callback produces comes back
// through a result list, and free-form messages from the workers through a message list, both drained by
// the owner on its own thread. The pool knows nothing about pictures.
//
// Jobs, results, messages and the shared parameter object derive from TMultiThreadObject and are owned
// through std::unique_ptr: whoever holds the pointer owns the object. A callback takes an object over by
// moving it out of the reference it is handed, or replaces it by assigning a new one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "library/parallel/ThreadPool.h"
#include "platform/ThreadPriority.h"

class TMultiThreadObject {
public:
    virtual ~TMultiThreadObject() = default;
};

using TMultiThreadObjectPtr = std::unique_ptr<TMultiThreadObject>;

// A locked first-in-first-out list of objects; it owns what it holds.
class TMultiThreadMessageQueue {
public:
    TMultiThreadMessageQueue();
    // Appends the object; a null one is not added.
    void Add(TMultiThreadObjectPtr object);
    // The oldest entry, or null when the list is empty.
    TMultiThreadObjectPtr Pop();
    // The oldest entry once there is one; null as soon as stop answers true. stop is asked under the
    // list's lock, so whoever makes it true and then calls Wake never goes unseen.
    TMultiThreadObjectPtr WaitPop(const std::function<bool()>& stop);
    // Wakes every WaitPop to look at its stop condition again. Whoever stops many waiters makes all their
    // conditions true first and wakes them once: a wake per waiter would cost a look by every waiter each.
    void Wake();
    // How often the waiters of WaitPop have looked at their stop condition: once on entering, once per
    // wake-up.
    uint64_t WaitLooks() const;
    size_t Count() const;
    // Destroys every entry.
    void Clear();

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TMultiThreadObjectPtr> FObjects;
    uint64_t FWaitLooks = 0; // under FLock
};

enum TThreadCount : int32_t {
    tcAutomatic = 0, // one worker per logical processor
    tcManual = 1,    // ThreadCountManual workers
};

class TMultiThread2;
class TMultiThreadThread;

using TThreadStartCallback = std::function<void(TMultiThreadThread& thread, TMultiThreadObject*& parameters)>;
using TThreadFinishedCallback =
    std::function<void(TMultiThreadThread& thread, TMultiThreadObject*& parameters)>;
using TThreadWorkerCallback = std::function<void(TMultiThreadThread& thread, TMultiThreadObject*& parameters,
                                                 TMultiThreadObjectPtr& job, TMultiThreadObjectPtr& results)>;
using TThreadResultsCallback = std::function<void(TMultiThread2& sender, TMultiThreadObjectPtr& results)>;
using TThreadMessage = std::function<void(TMultiThread2& sender, TMultiThreadObjectPtr& messageObject)>;

// What every worker is given when the pool starts; each worker holds its own copy.
struct TMultiThreadSettings {
    TThreadWorkerCallback WorkerCallback;
    int32_t ThreadPriority = tpNormal;
    TThreadStartCallback ThreadStartCallback;
    TThreadFinishedCallback ThreadFinishedCallback;
    TMultiThreadMessageQueue* WorkMessageQueue = nullptr;
    TMultiThreadMessageQueue* MessageQueue = nullptr;
    TMultiThreadMessageQueue* ResultMessageQueue = nullptr;
    // The pool's parameter object (the pool owns it); the worker's own slot starts with it.
    TMultiThreadObject* Parameters = nullptr;
    TMultiThread2* Parent = nullptr;
};

// One worker, created running and destroyed by the pool; it runs on a thread of the library's pool at the
// pool's ThreadPriority (tpNormal: the priority of the thread that starts the pool).
class TMultiThreadThread {
public:
    explicit TMultiThreadThread(const TMultiThreadSettings& settings); // throws when no thread can start
    ~TMultiThreadThread();                                             // asks to stop and joins
    TMultiThreadThread(const TMultiThreadThread&) = delete;
    TMultiThreadThread& operator=(const TMultiThreadThread&) = delete;

    // Queues a message for the owner; a null one is dropped. For the worker's own callbacks.
    void SendMessage(TMultiThreadObjectPtr messageObject);
    // Asks the worker to end after the job it is running (never interrupting the callback). wake false
    // leaves waking the waiting workers to the caller (see TMultiThreadMessageQueue::Wake).
    void Terminate(bool wake = true);
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    void WaitFor();

private:
    void Execute();

    TMultiThreadSettings FSettings;
    TMultiThreadObjectPtr FResults;
    std::atomic<bool> FTerminated{false};
    // Last: the worker runs on a thread of the library's pool and is waited for before the rest goes.
    TPMPooledTask FTask;
};

class TMultiThread2 {
public:
    TMultiThread2();
    // Throws away waiting jobs, results and messages, stops the workers, then frees Parameters.
    ~TMultiThread2();
    TMultiThread2(const TMultiThread2&) = delete;
    TMultiThread2& operator=(const TMultiThread2&) = delete;

    // Stops any running workers (their waiting jobs stay queued) and starts the configured number.
    void Start();
    void Stop() { TerminateAllThreads(); }
    // Queues a job; true. Never blocks for long; any thread, before or after Start.
    bool AddWork(TMultiThreadObjectPtr job);
    int64_t WorkLeft() const { return static_cast<int64_t>(FWorkToDo.load(std::memory_order_acquire)); }
    bool WorkFinished() const { return FWorkToDo.load(std::memory_order_acquire) == 0; }
    // Blocks until every job added has been done (or Clear was called).
    void WaitUntilWorkFinished() const;
    bool Active() const { return !FThreads.empty(); }
    // Asks every worker to stop, then waits for each in order and destroys it.
    void TerminateAllThreads();
    // Destroys every waiting job, result and message and sets the job counter to 0. Only while no worker
    // is running a job (before Start, after Stop).
    void Clear();
    // Deliver the waiting messages and results to their callbacks on the calling thread; each is
    // destroyed afterwards unless the callback took it over.
    void CheckIncomingMessages();
    void CheckIncomingResults();
    int32_t ThreadsRunningCount() const { return FThreadsRunningCount; }

    TThreadCount ThreadCount = tcAutomatic;
    int32_t ThreadCountManual = 4;
    TThreadStartCallback ThreadStartCallback;
    TThreadFinishedCallback ThreadFinishedCallback;
    TThreadWorkerCallback ThreadWorkerCallback;
    TThreadResultsCallback ThreadResultsCallback;
    TThreadMessage ThreadMessage;
    int32_t ThreadPriority = tpNormal;
    TMultiThreadObjectPtr Parameters;
    TMultiThreadMessageQueue WorkMessageQueue;
    TMultiThreadMessageQueue MessageQueue;
    TMultiThreadMessageQueue ResultMessageQueue;

private:
    friend class TMultiThreadThread;
    void JobDone();
    static void Deliver(TMultiThreadMessageQueue& queue, TMultiThread2& sender,
                        const std::function<void(TMultiThread2&, TMultiThreadObjectPtr&)>& callback);

    std::atomic<uint64_t> FWorkToDo{0};
    int32_t FThreadsRunningCount = 0;
    std::vector<std::unique_ptr<TMultiThreadThread>> FThreads;
};
