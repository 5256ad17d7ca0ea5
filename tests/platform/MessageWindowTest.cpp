/*
 * Checks the thread message queue behind TMessageWindow. A window is tied to the thread that
 * creates it. PostWindowMessage queues a message for that thread and returns nonzero when it is
 * accepted. PumpThreadMessages dispatches queued messages on the owner thread and returns how many
 * procedures ran. WaitThreadMessage blocks until something is queued: -1 waits without limit, 0
 * only checks, any other value is milliseconds. It never takes the message. The tests cover
 * posting order, many posting threads, windows destroyed with messages still queued, the discard
 * procedure, owner threads that end, and procedures that pump again.
 */
#include "platform/MessageWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using TDispatch = std::tuple<int, uint32_t, uintptr_t, intptr_t>; // window tag, message, wParam, lParam

// A procedure that logs what it receives, tagged so several windows can share one log.
TMessageProcedure Logging(std::vector<TDispatch>& log, int tag) {
    // The log is captured by reference, so the vector must outlive every window that logs into it;
    // the return value is never examined by these tests.
    return [&log, tag](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        log.emplace_back(tag, message, wParam, lParam);
        return 0;
    };
}

// Waits and pumps until the condition holds, as a thread waiting for its workers does.
template <typename TCondition> void PumpUntil(TCondition done) {
    // Pumps before waiting and checks again in between: if the pump itself satisfied the
    // condition, waiting without limit would block forever because nothing more may ever be
    // posted.
    while (!done()) {
        PumpThreadMessages();
        if (!done()) {
            WaitThreadMessage(-1);
        }
    }
}

TEST(MessageWindowTest, DispatchesInPostingOrderAcrossTheThreadsWindows) {
    std::vector<TDispatch> log;
    TMessageWindow first(Logging(log, 1));
    TMessageWindow second(Logging(log, 2));

    EXPECT_NE(PostWindowMessage(first.Handle(), 0x401, 0, 50), 0);
    // Calls the Post entry stored in the record, passing the record as its first argument, so both
    // routes must feed the same queue.
    EXPECT_NE(second.Handle()->Post(second.Handle(), 0x402, 7, -1), 0); // the record's own entry, as C does
    // The extreme values show that wParam and lParam reach the procedure bit for bit.
    EXPECT_NE(PostWindowMessage(first.Handle(), 0x403, UINTPTR_MAX, INTPTR_MIN), 0);
    EXPECT_EQ(PostWindowMessage(nullptr, 0x401, 0, 0), 0);

    EXPECT_TRUE(log.empty()) << "posting must not dispatch";
    // A zero wait returns true at once because three messages are queued, and it leaves them
    // queued.
    EXPECT_TRUE(WaitThreadMessage(0));
    // One queue per thread, not per window: the two windows' messages come out interleaved exactly
    // as posted.
    EXPECT_EQ(PumpThreadMessages(), 3u);
    EXPECT_EQ(log, (std::vector<TDispatch>{
                       {1, 0x401u, 0u, 50}, {2, 0x402u, 7u, -1}, {1, 0x403u, UINTPTR_MAX, INTPTR_MIN}}));
    EXPECT_EQ(PumpThreadMessages(), 0u);
    EXPECT_FALSE(WaitThreadMessage(0));
}

TEST(MessageWindowTest, ManyThreadsPostingAtOnceLoseNothingAndKeepEachThreadsOrder) {
    constexpr int Posters = 8;
    constexpr int PerPoster = 5000;
    std::vector<std::vector<intptr_t>> received(Posters);
    int total = 0;
    // The procedure runs only on this thread, so received and total need no lock; wParam carries
    // the poster index and lParam its sequence number.
    TMessageWindow window([&](uint32_t, uintptr_t poster, intptr_t sequence) -> intptr_t {
        received.at(poster).push_back(sequence);
        ++total;
        return 0;
    });
    TMessageWindowRecord* handle = window.Handle();

    // Every poster waits on the latch so all eight start at once and contend for the queue; 8 x
    // 5000 gives 40000 messages.
    std::latch start(Posters);
    std::vector<std::jthread> posters;
    std::atomic<int> refused = 0;
    for (int poster = 0; poster < Posters; ++poster) {
        posters.emplace_back([&, poster] {
            start.arrive_and_wait();
            for (int i = 0; i < PerPoster; ++i) {
                if (PostWindowMessage(handle, 0x401, static_cast<uintptr_t>(poster), i) == 0) {
                    ++refused;
                }
            }
        });
    }
    // Dispatches until all 40000 have arrived; clearing the vector then joins the jthreads.
    PumpUntil([&] { return total == Posters * PerPoster; });
    posters.clear();

    EXPECT_EQ(refused, 0);
    EXPECT_EQ(PumpThreadMessages(), 0u);
    for (int poster = 0; poster < Posters; ++poster) {
        ASSERT_EQ(received[poster].size(), static_cast<size_t>(PerPoster)) << "poster " << poster;
        for (int i = 0; i < PerPoster; ++i) {
            // Order is kept within each poster, while posters may interleave with each other.
            ASSERT_EQ(received[poster][i], i) << "poster " << poster << " out of order";
        }
    }
}

TEST(MessageWindowTest, WaitWakesOnAPostFromAnotherThreadAndTimesOutWithoutOne) {
    std::vector<TDispatch> log;
    TMessageWindow window(Logging(log, 1));

    // Nothing is queued, so the 20 ms wait times out with false.
    EXPECT_FALSE(WaitThreadMessage(20));

    TMessageWindowRecord* handle = window.Handle();
    std::jthread poster([handle] { PostWindowMessage(handle, 0x403, 1, 0); });
    EXPECT_TRUE(WaitThreadMessage(-1));
    // The earlier wait did not consume the message, so this one returns at once.
    EXPECT_TRUE(WaitThreadMessage(20)) << "waiting must not take the message";
    EXPECT_EQ(PumpThreadMessages(), 1u);
    EXPECT_EQ(log, (std::vector<TDispatch>{{1, 0x403u, 1u, 0}}));
}

TEST(MessageWindowTest, DestroyedWindowsMessagesAreDropped) {
    std::vector<TDispatch> log;
    auto doomed = std::make_unique<TMessageWindow>(Logging(log, 1));
    TMessageWindow kept(Logging(log, 2));

    PostWindowMessage(doomed->Handle(), 0x401, 1, 0);
    PostWindowMessage(kept.Handle(), 0x401, 2, 0);
    PostWindowMessage(doomed->Handle(), 0x401, 3, 0);
    // Destroying the window while two of its messages are still queued: the pump must skip both
    // and deliver only the kept window's message.
    doomed.reset();

    EXPECT_EQ(PumpThreadMessages(), 1u);
    EXPECT_EQ(log, (std::vector<TDispatch>{{2, 0x401u, 2u, 0}}));
    // The queue may still hold dropped entries internally, but they must not make a wait report a
    // message.
    EXPECT_FALSE(WaitThreadMessage(0)) << "a dropped message must not count as waiting";
}

TEST(MessageWindowTest, DroppedMessagesGoToTheDiscardProcedureWhenTheWindowOrItsThreadGoes) {
    // Messages that carry memory: whatever is not dispatched must still reach someone who releases it.
    std::vector<TDispatch> dispatched;
    std::vector<TDispatch> discarded;
    // The second procedure is the discard procedure: it receives, in posting order, every message
    // that is never dispatched.
    auto window = std::make_unique<TMessageWindow>(Logging(dispatched, 1), Logging(discarded, 1));
    PostWindowMessage(window->Handle(), 0x401, 1, 0);
    EXPECT_EQ(PumpThreadMessages(), 1u);
    PostWindowMessage(window->Handle(), 0x401, 2, 0);
    PostWindowMessage(window->Handle(), 0x402, 3, 4);
    // Destruction hands the two undispatched messages to the discard procedure; the already
    // dispatched first one is not repeated.
    window.reset();
    EXPECT_EQ(dispatched, (std::vector<TDispatch>{{1, 0x401u, 1u, 0}}));
    EXPECT_EQ(discarded, (std::vector<TDispatch>{{1, 0x401u, 2u, 0}, {1, 0x402u, 3u, 4}}));

    // The owner thread ends with a message still queued; the window itself outlives the thread.
    std::vector<TDispatch> lost;
    std::unique_ptr<TMessageWindow> orphan;
    // The thread creates the window and posts but never pumps, so when it ends the queued message
    // can only go to the discard procedure.
    std::jthread([&] {
        orphan = std::make_unique<TMessageWindow>(Logging(dispatched, 2), Logging(lost, 2));
        PostWindowMessage(orphan->Handle(), 0x403, 5, 0);
    }).join();
    EXPECT_EQ(lost, (std::vector<TDispatch>{{2, 0x403u, 5u, 0}}));
    EXPECT_EQ(PostWindowMessage(orphan->Handle(), 0x403, 6, 0), 0) << "its thread has ended";
    orphan.reset();
    EXPECT_EQ(lost.size(), 1u);
}

TEST(MessageWindowTest, ProcedureThatDestroysItsOwnWindowFinishesAndLaterMessagesAreDropped) {
    std::unique_ptr<TMessageWindow> window;
    std::vector<std::string> seen;
    // The procedure uses its captured string after destroying its own window, so the window must
    // keep the running procedure alive until it returns.
    const std::string captured(64, 'x'); // lives in the procedure's own copy, so a freed copy would show
    window = std::make_unique<TMessageWindow>(
        [&window, &seen, captured](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
            window.reset();
            seen.push_back(captured + std::to_string(message));
            return 0;
        });
    PostWindowMessage(window->Handle(), 1, 0, 0);
    PostWindowMessage(window->Handle(), 2, 0, 0);

    // Message 1 destroys the window, so message 2 is dropped and the pump counts only one
    // dispatch.
    EXPECT_EQ(PumpThreadMessages(), 1u);
    EXPECT_EQ(seen, std::vector<std::string>{captured + "1"});
}

TEST(MessageWindowTest, WindowDestroyedRightAfterItsLastMessageWhilePosterReturns) {
    // The workers' pattern: the last message ends the wait and the window goes at once.
    for (int round = 0; round < 200; ++round) {
        bool finished = false;
        auto window =
            std::make_unique<TMessageWindow>([&finished](uint32_t, uintptr_t, intptr_t) -> intptr_t {
                finished = true;
                return 0;
            });
        TMessageWindowRecord* handle = window->Handle();
        // Declared after the window, the worker is joined only at the end of the iteration, after
        // window.reset() may already have run.
        std::jthread worker([handle] { EXPECT_NE(PostWindowMessage(handle, 0x403, 0, 0), 0); });
        PumpUntil([&] { return finished; });
        window.reset();
    }
}

TEST(MessageWindowTest, AnotherThreadsWindowIsServedOnlyByItsOwner) {
    std::unique_ptr<TMessageWindow> window;
    std::thread::id dispatchedOn;
    bool received = false;
    std::latch created(1);
    std::latch posted(1);
    // The window is created on this thread, which makes it the only thread that can dispatch its
    // messages.
    std::jthread owner([&] {
        window = std::make_unique<TMessageWindow>([&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
            dispatchedOn = std::this_thread::get_id();
            received = true;
            return 0;
        });
        created.count_down();
        posted.wait();
        PumpUntil([&] { return received; });
    });
    created.wait();

    // The post from the main thread succeeds, but the main thread's own queue stays empty: its
    // pump dispatches nothing and a zero wait is false.
    EXPECT_NE(PostWindowMessage(window->Handle(), 0x401, 0, 0), 0);
    EXPECT_EQ(PumpThreadMessages(), 0u);
    EXPECT_FALSE(WaitThreadMessage(0));
    // The owner starts pumping only after the main thread has checked that it received nothing.
    posted.count_down();
    owner.join();

    EXPECT_TRUE(received);
    EXPECT_NE(dispatchedOn, std::this_thread::get_id());

    // The owner has ended: posts fail, and the window can still be destroyed here.
    EXPECT_EQ(PostWindowMessage(window->Handle(), 0x401, 0, 0), 0);
    // The window is destroyed on a thread other than its owner, after the owner has ended.
    window.reset();
}

// Trace: the queue starts as 1, 2, 3. The outer pump takes 1, whose procedure queues 4 and 5 and
// pumps again. The nested pump dispatches 2, 3, 4 and 5, the four messages waiting when it began.
// While 4 runs, it posts 6, which stays queued for the next pump.
TEST(MessageWindowTest, ProceduresPostCreateAndPumpReentrantly) {
    std::vector<TDispatch> log;
    TMessageWindow other(Logging(log, 2));
    std::unique_ptr<TMessageWindow> created;
    // The procedure cannot name the window while the window is being constructed, so self is set
    // afterwards; the procedure runs only during a pump, by which time self is set.
    TMessageWindow* self = nullptr;
    TMessageWindow window([&](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        log.emplace_back(1, message, wParam, lParam);
        if (message == 1) {
            PostWindowMessage(self->Handle(), 4, 0, 0);
            created = std::make_unique<TMessageWindow>(Logging(log, 3));
            PostWindowMessage(created->Handle(), 5, 0, 0);
            // Four is 2, 3, 4 and 5; message 6 is posted during this nested pump and is left for
            // later.
            EXPECT_EQ(PumpThreadMessages(), 4u) << "the nested pump takes what was waiting when it began";
        } else if (message == 4) {
            PostWindowMessage(other.Handle(), 6, 0, 0);
        }
        return 0;
    });
    self = &window;
    PostWindowMessage(window.Handle(), 1, 0, 0);
    PostWindowMessage(other.Handle(), 2, 0, 0);
    PostWindowMessage(window.Handle(), 3, 0, 0);

    // The outer pump counts only message 1, because the nested pump dispatched the others.
    EXPECT_EQ(PumpThreadMessages(), 1u) << "the rest was dispatched by the nested pump";
    EXPECT_EQ(PumpThreadMessages(), 1u) << "a message posted during a pump waits for the next one";
    EXPECT_EQ(
        log,
        (std::vector<TDispatch>{
            {1, 1u, 0u, 0}, {2, 2u, 0u, 0}, {1, 3u, 0u, 0}, {1, 4u, 0u, 0}, {3, 5u, 0u, 0}, {2, 6u, 0u, 0}}));
}

} // namespace
