// Hidden message windows and posted messages.
//
// A window handle is the address of a TMessageWindowRecord; its Post function queues a message for the
// window from any thread and from any binary. Every window belongs to the thread that created it, and
// only that thread dispatches its messages (PumpThreadMessages), in the order they were posted. Each
// thread has one queue for all of its windows.
//
// Lifetime rules:
// - Destroying a window drops the messages still queued for it; its procedure is never called again
//   (a call already running finishes). A window given a discard procedure hands each dropped message to
//   it, on the destroying thread, so a message that carries memory can release it; the same happens to
//   the messages still queued when the owner thread ends.
// - Post takes shared ownership of the owner thread's queue before it queues and touches the record no
//   more afterwards, so a window may be destroyed as soon as its last expected message was dispatched,
//   even while the poster is still returning from Post.
// - Posting to a record whose window was already destroyed is the caller's error (the record is gone),
//   as posting to a destroyed window handle is on every platform: keep the window alive until every
//   poster is known to be done with it.
// - Posting to a window whose owner thread has ended fails (returns 0).
//
// The queues live in the binary that holds this code: a thread that waits here is woken and served only
// for windows created through this same copy of the code. Posting crosses binaries freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "pictomatch/PlatformRecords.h"

// First message number free for the program's own use (message numbers below are the system's).
inline constexpr uint32_t FirstUserMessage = 0x0400;

// Handles one dispatched message; the answer is ignored for posted messages.
using TMessageProcedure = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

// What a procedure does with a message it does not handle: nothing, answer 0.
intptr_t DefaultMessageProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam);

class TMessageWindow {
public:
    // Creates a window owned by the calling thread. An empty procedure ignores every message.
    explicit TMessageWindow(TMessageProcedure procedure);
    // As above; discarded receives every message dropped undispatched (see the lifetime rules).
    TMessageWindow(TMessageProcedure procedure, TMessageProcedure discarded);
    // Drops the window's queued messages. Should run on the owner thread; from another thread it is
    // still safe for the queue, but a procedure call under way on the owner thread may then still run.
    ~TMessageWindow();

    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    // Valid until the window is destroyed.
    TMessageWindowRecord* Handle() const;

    struct TRecord; // the implementation's; its first part is the TMessageWindowRecord

private:
    std::unique_ptr<TRecord> FRecord;
};

// Queues a message for the window: non-zero when queued, 0 when the window is null, destroyed while the
// post was under way, or its owner thread has ended. Thread-safe; never blocks for long.
int32_t PostWindowMessage(TMessageWindowRecord* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Dispatches, in posting order, the messages that were waiting for the calling thread's windows when
// the call began; messages posted while it runs (also by the procedures) wait for the next call.
// Procedures may create and destroy windows, post, and pump again. Returns how many were dispatched.
size_t PumpThreadMessages();

// Blocks until a message is waiting for one of the calling thread's windows or the timeout passes
// (milliseconds; 0 only looks, a negative value such as -1 waits for ever). True when one is waiting.
bool WaitThreadMessage(int32_t timeoutMilliseconds);
