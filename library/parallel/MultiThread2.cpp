#include "library/parallel/MultiThread2.h"

#include "platform/ProcessorInfo.h"

// ---- the locked list ----------------------------------------------------------------------------------

TMultiThreadMessageQueue::TMultiThreadMessageQueue() = default;

void TMultiThreadMessageQueue::Add(TMultiThreadObjectPtr object) {
    if (object == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FObjects.push_back(std::move(object));
    }
    FChanged.notify_one();
}

TMultiThreadObjectPtr TMultiThreadMessageQueue::Pop() {
    std::lock_guard<std::mutex> lock(FLock);
    if (FObjects.empty())
        return nullptr;
    TMultiThreadObjectPtr oldest = std::move(FObjects.front());
    FObjects.pop_front();
    return oldest;
}

TMultiThreadObjectPtr TMultiThreadMessageQueue::WaitPop(const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [&] {
        ++FWaitLooks;
        return stop() || !FObjects.empty();
    });
    if (stop())
        return nullptr;
    TMultiThreadObjectPtr oldest = std::move(FObjects.front());
    FObjects.pop_front();
    return oldest;
}

void TMultiThreadMessageQueue::Wake() {
    // Taking the lock orders the waker's change of the stop condition before any waiter's next look.
    { std::lock_guard<std::mutex> lock(FLock); }
    FChanged.notify_all();
}

uint64_t TMultiThreadMessageQueue::WaitLooks() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FWaitLooks;
}

size_t TMultiThreadMessageQueue::Count() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FObjects.size();
}

void TMultiThreadMessageQueue::Clear() {
    std::deque<TMultiThreadObjectPtr> gone;
    {
        std::lock_guard<std::mutex> lock(FLock);
        gone.swap(FObjects);
    }
    // Destroyed outside the lock: a destructor may touch the list again.
}

// ---- one worker ---------------------------------------------------------------------------------------

TMultiThreadThread::TMultiThreadThread(const TMultiThreadSettings& settings) : FSettings(settings) {
    FTask.Start(FSettings.ThreadPriority, [this] { Execute(); });
}

TMultiThreadThread::~TMultiThreadThread() {
    Terminate();
    WaitFor();
}

void TMultiThreadThread::SendMessage(TMultiThreadObjectPtr messageObject) {
    FSettings.MessageQueue->Add(std::move(messageObject));
}

void TMultiThreadThread::Terminate(bool wake) {
    FTerminated.store(true, std::memory_order_release);
    if (wake)
        FSettings.WorkMessageQueue->Wake();
}

void TMultiThreadThread::WaitFor() {
    FTask.Wait();
}

void TMultiThreadThread::Execute() {
    TMultiThreadObject*& parameters = FSettings.Parameters;
    try {
        if (FSettings.ThreadStartCallback)
            FSettings.ThreadStartCallback(*this, parameters);
    } catch (...) {
    }
    while (!Terminated()) {
        TMultiThreadObjectPtr job = FSettings.WorkMessageQueue->WaitPop([this] { return Terminated(); });
        if (job == nullptr)
            break;
        try {
            if (FSettings.WorkerCallback) {
                FResults.reset();
                try {
                    FSettings.WorkerCallback(*this, parameters, job, FResults);
                } catch (...) {
                    // A failing job still counts as done.
                }
            }
            job.reset();
            // A result made while the worker is being stopped is never delivered.
            if (!Terminated() && FResults != nullptr)
                FSettings.ResultMessageQueue->Add(std::move(FResults));
            FResults.reset();
            FSettings.Parent->JobDone();
        } catch (...) {
            // Not counted down: the pool then never reports this job finished.
            FResults.reset();
        }
    }
    try {
        if (FSettings.ThreadFinishedCallback)
            FSettings.ThreadFinishedCallback(*this, parameters);
    } catch (...) {
    }
}

// ---- the pool -----------------------------------------------------------------------------------------

TMultiThread2::TMultiThread2() = default;

TMultiThread2::~TMultiThread2() {
    Clear();
    Stop();
    // Results and messages of jobs that ended while stopping go with the lists; Parameters after the
    // workers that used it.
    Clear();
    Parameters.reset();
}

void TMultiThread2::Start() {
    Stop();
    int32_t count = ThreadCount == tcManual ? ThreadCountManual : GetLogicalProcessorCount();
    if (count < 0)
        count = 0;
    FThreadsRunningCount = count;
    TMultiThreadSettings settings;
    settings.WorkerCallback = ThreadWorkerCallback;
    // Normal leaves the workers at the starter's priority, which an idle starter could not leave anyway;
    // the pool then hands out threads that already hold that level.
    settings.ThreadPriority = ThreadPriority != tpNormal ? ThreadPriority : CurrentThreadPriority();
    settings.ThreadStartCallback = ThreadStartCallback;
    settings.ThreadFinishedCallback = ThreadFinishedCallback;
    settings.WorkMessageQueue = &WorkMessageQueue;
    settings.MessageQueue = &MessageQueue;
    settings.ResultMessageQueue = &ResultMessageQueue;
    settings.Parameters = Parameters.get();
    settings.Parent = this;
    FThreads.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        FThreads.push_back(std::make_unique<TMultiThreadThread>(settings));
}

bool TMultiThread2::AddWork(TMultiThreadObjectPtr job) {
    // Counted first, so the job is never seen done before it is counted.
    FWorkToDo.fetch_add(1, std::memory_order_acq_rel);
    if (job == nullptr) {
        // Nothing to run: it is done at once.
        JobDone();
        return true;
    }
    WorkMessageQueue.Add(std::move(job));
    return true;
}

void TMultiThread2::JobDone() {
    // A job that ends after Clear finds the counter at 0 already and leaves it there.
    uint64_t left = FWorkToDo.load(std::memory_order_acquire);
    while (left != 0 && !FWorkToDo.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel)) {
    }
    FWorkToDo.notify_all();
}

void TMultiThread2::WaitUntilWorkFinished() const {
    for (uint64_t left = FWorkToDo.load(std::memory_order_acquire); left != 0;
         left = FWorkToDo.load(std::memory_order_acquire))
        FWorkToDo.wait(left, std::memory_order_acquire);
}

void TMultiThread2::TerminateAllThreads() {
    // One wake for all: stopping n workers then costs n looks, not n x n.
    for (auto& thread : FThreads)
        thread->Terminate(false);
    WorkMessageQueue.Wake();
    for (auto& thread : FThreads)
        thread->WaitFor();
    FThreads.clear();
}

void TMultiThread2::Clear() {
    WorkMessageQueue.Clear();
    MessageQueue.Clear();
    ResultMessageQueue.Clear();
    FWorkToDo.store(0, std::memory_order_release);
    FWorkToDo.notify_all();
}

void TMultiThread2::Deliver(TMultiThreadMessageQueue& queue, TMultiThread2& sender,
                            const std::function<void(TMultiThread2&, TMultiThreadObjectPtr&)>& callback) {
    while (queue.Count() > 0) {
        TMultiThreadObjectPtr entry = queue.Pop();
        if (entry == nullptr)
            continue;
        if (callback)
            callback(sender, entry);
    }
}

void TMultiThread2::CheckIncomingMessages() {
    Deliver(MessageQueue, *this, ThreadMessage);
}

void TMultiThread2::CheckIncomingResults() {
    Deliver(ResultMessageQueue, *this, ThreadResultsCallback);
}
