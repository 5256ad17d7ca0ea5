/*
 * Tests the TMultiThread2 pool. Each job is a counted TNumber queued with AddWork, run on a worker
 * thread by ThreadWorkerCallback, and answered through result and message queues. The owner
 * empties those queues on its own thread with CheckIncomingResults and CheckIncomingMessages.
 * LiveObjects is reset in SetUp and checked in TearDown, so every test also checks that each job,
 * result, message and parameter object is freed exactly once, whether it was delivered, dropped,
 * taken over by a callback or still queued when the pool goes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "library/parallel/MultiThread2.h"
#include "platform/ProcessorInfo.h"

namespace {

// Counts the objects alive, so a test sees every one destroyed exactly once.
std::atomic<int> LiveObjects{0};

// The only object type these tests queue. Its constructor and destructor move LiveObjects, which
// is how a leak or a double free shows up as a nonzero count in TearDown.
struct TNumber : TMultiThreadObject {
    explicit TNumber(int value) : Value(value) { ++LiveObjects; }
    ~TNumber() override { --LiveObjects; }
    int Value;
};

// Every job, result, message and parameter object in these tests is made here, so each one is
// counted in LiveObjects from birth.
TMultiThreadObjectPtr Number(int value) {
    return std::make_unique<TNumber>(value);
}

// The static_cast is unchecked: the object must be non-null and a TNumber, which holds for
// everything made by Number.
int ValueOf(const TMultiThreadObjectPtr& object) {
    return static_cast<const TNumber&>(*object).Value;
}

class MultiThread2Test : public ::testing::Test {
protected:
    void SetUp() override { LiveObjects = 0; }
    // The test body's locals, the pool among them, are destroyed before TearDown runs, so anything
    // the pool still held must be freed by then.
    void TearDown() override { EXPECT_EQ(LiveObjects.load(), 0) << "objects leaked or freed twice"; }
};

// The worker answers each job with a result of the same number.
TThreadWorkerCallback Echo() {
    // The thread and parameters arguments are ignored. The result carries the job's own value, so
    // the order of delivered results shows the order in which jobs ran.
    return [](TMultiThreadThread&, TMultiThreadObject*&, TMultiThreadObjectPtr& job,
              TMultiThreadObjectPtr& results) { results = Number(ValueOf(job)); };
}

// With a single worker the jobs run first in, first out. Results wait in ResultMessageQueue until
// the owner calls CheckIncomingResults, which calls the results callback on the calling thread.
TEST_F(MultiThread2Test, OneWorkerRunsJobsInOrderAndResultsAreDeliveredOnTheOwnersThread) {
    std::vector<int> delivered;
    std::set<std::thread::id> deliveringThreads;
    {
        // The pool lives only in this block, so the checks after it run once the pool is
        // destroyed.
        TMultiThread2 pool;
        pool.ThreadCount = tcManual;
        pool.ThreadCountManual = 1;
        pool.ThreadWorkerCallback = Echo();
        pool.ThreadResultsCallback = [&](TMultiThread2&, TMultiThreadObjectPtr& results) {
            delivered.push_back(ValueOf(results));
            deliveringThreads.insert(std::this_thread::get_id());
        };
        for (int k = 0; k < 200; ++k)
            pool.AddWork(Number(k));
        // No worker runs yet, so all 200 jobs still count as work left.
        EXPECT_EQ(pool.WorkLeft(), 200);
        pool.Start();
        pool.WaitUntilWorkFinished();
        EXPECT_TRUE(pool.WorkFinished());
        // Finished work has not been delivered: the 200 results wait in the queue until the next
        // call.
        EXPECT_EQ(pool.ResultMessageQueue.Count(), 200u);
        pool.CheckIncomingResults();
    }
    std::vector<int> expected(200);
    for (int k = 0; k < 200; ++k)
        expected[static_cast<size_t>(k)] = k;
    EXPECT_EQ(delivered, expected);
    // A single thread id, this test's own, shows that no result was delivered from a worker.
    EXPECT_EQ(deliveringThreads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(MultiThread2Test, ManyMoreJobsThanWorkersRunOnceEachOnExactlyThoseWorkers) {
    std::mutex lock;
    std::set<std::thread::id> workers;
    std::vector<int> runs(2000, 0);
    TMultiThread2 pool;
    pool.ThreadCount = tcManual;
    pool.ThreadCountManual = 4;
    pool.ThreadWorkerCallback = [&](TMultiThreadThread&, TMultiThreadObject*&, TMultiThreadObjectPtr& job,
                                    TMultiThreadObjectPtr&) {
        // Four workers write workers and runs at once, so both are guarded by this lock.
        std::lock_guard<std::mutex> guard(lock);
        workers.insert(std::this_thread::get_id());
        ++runs[static_cast<size_t>(ValueOf(job))];
    };
    pool.Start();
    // Right after Start the running count equals ThreadCountManual.
    EXPECT_EQ(pool.ThreadsRunningCount(), 4);
    // Added while the workers run, from two threads at once.
    std::thread other([&] {
        for (int k = 1000; k < 2000; ++k)
            pool.AddWork(Number(k));
    });
    for (int k = 0; k < 1000; ++k)
        pool.AddWork(Number(k));
    other.join();
    pool.WaitUntilWorkFinished();
    EXPECT_EQ(pool.WorkLeft(), 0);
    // A count of exactly 1 at every index means no job was lost or run twice.
    EXPECT_EQ(runs, std::vector<int>(2000, 1));
    // At most four distinct threads, not exactly four: a worker may happen to get no job.
    EXPECT_LE(workers.size(), 4u);
    EXPECT_FALSE(workers.count(std::this_thread::get_id()));
}

TEST_F(MultiThread2Test, WorkerCountZeroOneAndAutomatic) {
    TMultiThread2 pool;
    pool.ThreadWorkerCallback = Echo();
    pool.ThreadCount = tcManual;
    // With zero workers Start leaves the pool inactive and the queued jobs untouched.
    pool.ThreadCountManual = 0;
    for (int k = 0; k < 3; ++k)
        pool.AddWork(Number(k));
    pool.Start();
    EXPECT_FALSE(pool.Active());
    EXPECT_EQ(pool.WorkLeft(), 3) << "no worker, nothing done";
    // Jobs queued before a start run once there is a worker.
    pool.ThreadCountManual = 1;
    pool.Start();
    EXPECT_TRUE(pool.Active());
    pool.WaitUntilWorkFinished();
    // With no results callback set and no CheckIncomingResults call, the three Echo results stay
    // queued. The pool frees them when it is destroyed, and TearDown checks that.
    EXPECT_EQ(pool.ResultMessageQueue.Count(), 3u);
    pool.ThreadCount = tcAutomatic;
    pool.Start();
    // Start on a running pool with tcAutomatic runs one worker per logical processor.
    EXPECT_EQ(pool.ThreadsRunningCount(), GetLogicalProcessorCount());
    pool.Stop();
    EXPECT_FALSE(pool.Active());
}

TEST_F(MultiThread2Test, StopWithJobsQueuedKeepsThemForTheNextStartAndDropsTheRunningJobsResult) {
    std::atomic<bool> firstStarted{false};
    std::vector<int> delivered;
    TMultiThread2 pool;
    pool.ThreadCount = tcManual;
    pool.ThreadCountManual = 1;
    pool.ThreadWorkerCallback = [&](TMultiThreadThread& thread, TMultiThreadObject*&,
                                    TMultiThreadObjectPtr& job, TMultiThreadObjectPtr& results) {
        // Job 0 spins until its own thread is told to terminate, so Stop is certain to arrive
        // while that job is in progress.
        if (ValueOf(job) == 0) {
            firstStarted = true;
            // Still running when the pool is asked to stop: it finishes, and its result goes nowhere.
            while (!thread.Terminated())
                std::this_thread::yield();
        }
        results = Number(ValueOf(job));
    };
    pool.ThreadResultsCallback = [&](TMultiThread2&, TMultiThreadObjectPtr& results) {
        delivered.push_back(ValueOf(results));
    };
    for (int k = 0; k < 10; ++k)
        pool.AddWork(Number(k));
    pool.Start();
    // Waiting for job 0 to begin means the single worker has taken exactly one job, leaving nine
    // queued.
    while (!firstStarted)
        std::this_thread::yield();
    pool.Stop();
    EXPECT_EQ(pool.WorkMessageQueue.Count(), 9u);
    EXPECT_EQ(pool.WorkLeft(), 9);
    // The result of the job that was running when Stop came is never delivered.
    pool.CheckIncomingResults();
    EXPECT_TRUE(delivered.empty());
    // A restart runs the nine kept jobs in the order they were added.
    pool.Start();
    pool.WaitUntilWorkFinished();
    pool.CheckIncomingResults();
    EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(MultiThread2Test, StoppingManyIdleWorkersWakesEachOnce) {
    // Each idle worker looks at its stop condition once on waiting; stopping should cost one more look each.
    // A wake per worker stopped made every still-waiting worker look again: n x n / 2 looks in all.
    constexpr int32_t Workers = 200;
    TMultiThread2 pool;
    pool.ThreadCount = tcManual;
    pool.ThreadCountManual = Workers;
    pool.Start();
    // Each waiting worker has looked once, so 200 looks mean every worker is idle. The loop waits
    // for that before taking the baseline.
    while (pool.WorkMessageQueue.WaitLooks() < static_cast<uint64_t>(Workers))
        std::this_thread::yield();
    // Only the looks caused by Stop are counted, taken from this baseline.
    const uint64_t waiting = pool.WorkMessageQueue.WaitLooks();
    // A bound of 2 x Workers = 400 looks allows for spurious wake-ups, while waking every waiting
    // worker once per worker stopped costs about 200 x 200 / 2 = 20 000 looks.
    pool.Stop();
    EXPECT_FALSE(pool.Active());
    // Spurious wake-ups aside, exactly one look each.
    EXPECT_LE(pool.WorkMessageQueue.WaitLooks() - waiting, 2u * Workers);
}

TEST_F(MultiThread2Test, AThrowingCallbackStillCountsItsJobAndATakenJobIsNotFreed) {
    std::mutex lock;
    std::vector<TMultiThreadObjectPtr> taken;
    TMultiThread2 pool;
    pool.ThreadCount = tcManual;
    pool.ThreadCountManual = 2;
    pool.ThreadWorkerCallback = [&](TMultiThreadThread&, TMultiThreadObject*&, TMultiThreadObjectPtr& job,
                                    TMultiThreadObjectPtr& results) {
        results = Number(-1); // made before the failure: still delivered, as the job counts as done
        // The even jobs 0, 2, ..., 18 throw: ten of the twenty.
        if (ValueOf(job) % 2 == 0)
            throw std::runtime_error("a failing job");
        std::lock_guard<std::mutex> guard(lock);
        // Moving the job out leaves the pool an empty pointer, so the ten odd jobs now belong to
        // taken and must not be freed by the pool.
        taken.push_back(std::move(job));
    };
    for (int k = 0; k < 20; ++k)
        pool.AddWork(Number(k));
    pool.Start();
    pool.WaitUntilWorkFinished();
    EXPECT_TRUE(pool.WorkFinished());
    pool.Stop();
    // Ten jobs taken over and alive, the other ten freed; the results of all twenty wait.
    EXPECT_EQ(taken.size(), 10u);
    EXPECT_EQ(pool.ResultMessageQueue.Count(), 20u);
    // 30 = 10 jobs held in taken + 20 waiting results. The ten even jobs that threw have already
    // been freed.
    EXPECT_EQ(LiveObjects.load(), 30);
    // With no callback, delivery frees every result.
    pool.CheckIncomingResults();
    EXPECT_EQ(pool.ResultMessageQueue.Count(), 0u);
    // Freeing the taken jobs here lets LiveObjects reach zero before TearDown.
    taken.clear();
}

TEST_F(MultiThread2Test, MessagesAreDeliveredOnTheOwnersThreadInTheOrderSent) {
    std::vector<int> messages;
    TMultiThread2 pool;
    pool.ThreadCount = tcManual;
    pool.ThreadCountManual = 1;
    // The start callback runs before any job, so its message comes first.
    pool.ThreadStartCallback = [](TMultiThreadThread& thread, TMultiThreadObject*&) {
        thread.SendMessage(Number(-1));
    };
    pool.ThreadWorkerCallback = [](TMultiThreadThread& thread, TMultiThreadObject*& parameters,
                                   TMultiThreadObjectPtr& job, TMultiThreadObjectPtr&) {
        // parameters is pool.Parameters, the value 10, so jobs 1, 2 and 3 send 10, 20 and 30.
        thread.SendMessage(Number(ValueOf(job) * static_cast<TNumber*>(parameters)->Value));
        thread.SendMessage(nullptr); // dropped
    };
    pool.ThreadFinishedCallback = [](TMultiThreadThread& thread, TMultiThreadObject*&) {
        thread.SendMessage(Number(-2));
    };
    // CheckIncomingMessages calls this on the owner's thread, once per queued message, in the
    // order sent.
    pool.ThreadMessage = [&](TMultiThread2&, TMultiThreadObjectPtr& message) {
        EXPECT_TRUE(message != nullptr);
        messages.push_back(ValueOf(message));
    };
    // The pool owns this object and hands it to the worker callback as a raw pointer. It is freed
    // with the pool.
    pool.Parameters = Number(10);
    for (int k = 1; k <= 3; ++k)
        pool.AddWork(Number(k));
    pool.Start();
    pool.WaitUntilWorkFinished();
    pool.Stop();
    // Messages queued before Stop are still there to deliver afterwards.
    pool.CheckIncomingMessages();
    EXPECT_EQ(messages, (std::vector<int>{-1, 10, 20, 30, -2}));
}

// The destructor must stop running workers and free every queued job, result and message, the
// Parameters object and whatever a throwing job left. TearDown's count checks that nothing leaked
// or was freed twice.
TEST_F(MultiThread2Test, DestroyedWithJobsResultsAndMessagesWaitingLeaksNothing) {
    std::atomic<bool> running{false};
    {
        TMultiThread2 pool;
        pool.ThreadCount = tcManual;
        pool.ThreadCountManual = 2;
        pool.Parameters = Number(0);
        pool.ThreadWorkerCallback = [&](TMultiThreadThread& thread, TMultiThreadObject*&,
                                        TMultiThreadObjectPtr& job, TMultiThreadObjectPtr& results) {
            running = true;
            thread.SendMessage(Number(ValueOf(job)));
            results = Number(ValueOf(job));
            // Every third job throws after it has already sent a message and set a result, so the
            // objects it made before failing must still be owned and freed.
            if (ValueOf(job) % 3 == 0)
                throw std::runtime_error("a failing job");
            std::this_thread::yield();
        };
        for (int k = 0; k < 500; ++k)
            pool.AddWork(Number(k));
        pool.Start();
        // Waiting until a job has started makes the pool go out of scope with workers busy and
        // most of the 500 jobs still queued.
        while (!running)
            std::this_thread::yield();
        // Destroyed while jobs run and many more wait.
    }
}

} // namespace
