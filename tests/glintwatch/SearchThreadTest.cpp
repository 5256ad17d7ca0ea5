#include "app/core/SearchThread.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A job that runs until the calling thread's events let it go: proof that they are served meanwhile.
struct TGatedJob {
    std::atomic<bool> Open{false};
    std::atomic<bool> Ended{false};
    std::thread::id RanOn;
    void operator()() {
        RanOn = std::this_thread::get_id();
        while (!Open.load())
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        Ended = true;
    }
};

TEST(SearchThreadTest, JobsRunOnOneKeptThreadWhileEventsAreServed) {
    EnsureApplication();
    TSearchThread thread;
    std::thread::id first;
    for (int round = 0; round < 3; ++round) {
        TGatedJob job;
        QTimer::singleShot(5, [&] { job.Open = true; });
        thread.Run([&] { job(); });
        EXPECT_TRUE(job.Ended);
        EXPECT_NE(job.RanOn, std::this_thread::get_id());
        if (round == 0)
            first = job.RanOn;
        EXPECT_EQ(job.RanOn, first) << "a new thread for round " << round;
    }
}

TEST(SearchThreadTest, AJobAskedForMeanwhileRunsOnTheCallingThread) {
    EnsureApplication();
    TSearchThread thread;
    TGatedJob outer;
    std::thread::id innerRanOn;
    QTimer::singleShot(5, [&] {
        thread.Run([&] { innerRanOn = std::this_thread::get_id(); });
        outer.Open = true;
    });
    thread.Run([&] { outer(); });
    EXPECT_TRUE(outer.Ended);
    EXPECT_EQ(innerRanOn, std::this_thread::get_id());
}

TEST(SearchThreadTest, QuittingTheProgramStillWaitsForTheJob) {
    EnsureApplication();
    TSearchThread thread;
    TGatedJob job;
    QTimer::singleShot(5, [&] {
        QCoreApplication::exit(0);
        job.Open = true;
    });
    thread.Run([&] { job(); });
    EXPECT_TRUE(job.Ended);
    // Every event loop of this thread refuses to start after a quit until the main loop has run once more.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace
