#include "platform/MessageWindow.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {

struct TQueuedMessage {
    TMessageWindow::TRecord* Window;
    uint64_t Sequence;
    uint32_t Message;
    uintptr_t WParam;
    intptr_t LParam;
};

// The messages of one thread's windows. Shared by the thread and by its windows' records, so a poster
// that got hold of it can finish even when the window or the thread goes away meanwhile.
struct TThreadQueue {
    std::mutex Lock;
    std::condition_variable Arrived;
    std::deque<TQueuedMessage> Messages;
    uint64_t NextSequence = 0;
    bool OwnerRunning = true;
};

// Closes the thread's queue when the thread ends: its messages are dropped and posts fail from then on.
struct TThreadQueueHolder {
    std::shared_ptr<TThreadQueue> Queue;

    ~TThreadQueueHolder();
};

thread_local TThreadQueueHolder CurrentThreadQueue;

const std::shared_ptr<TThreadQueue>& ThreadQueue() {
    if (!CurrentThreadQueue.Queue) {
        CurrentThreadQueue.Queue = std::make_shared<TThreadQueue>();
    }
    return CurrentThreadQueue.Queue;
}

int32_t PostToRecord(TMessageWindowRecord* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

} // namespace

struct TMessageWindow::TRecord : TMessageWindowRecord {
    // Set once on creation; read by posters without the lock.
    std::shared_ptr<TThreadQueue> Queue;
    // Shared with a dispatch under way, so a procedure may destroy its own window.
    std::shared_ptr<const TMessageProcedure> Procedure;
    // Set once on creation; may be empty.
    std::shared_ptr<const TMessageProcedure> Discarded;
    bool Alive = true; // guarded by Queue->Lock
};

namespace {

// A message dropped undispatched, with what its window wants done with it; the window may be gone.
struct TDroppedMessage {
    std::shared_ptr<const TMessageProcedure> Discarded;
    uint32_t Message;
    uintptr_t WParam;
    intptr_t LParam;
};

// Takes the messages that drop selects out of the queue; the caller holds the queue's lock.
template <typename TPredicate>
std::vector<TDroppedMessage> TakeMessages(TThreadQueue& queue, TPredicate drop) {
    std::vector<TDroppedMessage> taken;
    std::erase_if(queue.Messages, [&](const TQueuedMessage& queued) {
        if (!drop(queued)) {
            return false;
        }
        if (queued.Window->Discarded) {
            taken.push_back({queued.Window->Discarded, queued.Message, queued.WParam, queued.LParam});
        }
        return true;
    });
    return taken;
}

// Outside the queue's lock: a discard procedure may post or destroy windows.
void DiscardMessages(const std::vector<TDroppedMessage>& dropped) {
    for (const TDroppedMessage& message : dropped) {
        if (*message.Discarded) {
            (*message.Discarded)(message.Message, message.WParam, message.LParam);
        }
    }
}

TThreadQueueHolder::~TThreadQueueHolder() {
    if (!Queue) {
        return;
    }
    std::vector<TDroppedMessage> dropped;
    {
        std::lock_guard guard(Queue->Lock);
        Queue->OwnerRunning = false;
        dropped = TakeMessages(*Queue, [](const TQueuedMessage&) { return true; });
    }
    DiscardMessages(dropped);
}

int32_t PostToRecord(TMessageWindowRecord* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == nullptr) {
        return 0;
    }
    auto* record = static_cast<TMessageWindow::TRecord*>(window);
    try {
        // From here on only the queue is used: the record may be destroyed once the message is taken.
        std::shared_ptr<TThreadQueue> queue = record->Queue;
        {
            std::lock_guard guard(queue->Lock);
            if (!queue->OwnerRunning || !record->Alive) {
                return 0;
            }
            queue->Messages.push_back({record, queue->NextSequence++, message, wParam, lParam});
        }
        queue->Arrived.notify_one();
        return 1;
    } catch (...) {
        // Called from C and from other binaries: nothing may escape.
        return 0;
    }
}

} // namespace

intptr_t DefaultMessageProcedure(uint32_t, uintptr_t, intptr_t) {
    return 0;
}

TMessageWindow::TMessageWindow(TMessageProcedure procedure)
    : TMessageWindow(std::move(procedure), TMessageProcedure{}) {}

TMessageWindow::TMessageWindow(TMessageProcedure procedure, TMessageProcedure discarded)
    : FRecord(std::make_unique<TRecord>()) {
    FRecord->Post = &PostToRecord;
    FRecord->Queue = ThreadQueue();
    FRecord->Procedure = std::make_shared<const TMessageProcedure>(std::move(procedure));
    if (discarded) {
        FRecord->Discarded = std::make_shared<const TMessageProcedure>(std::move(discarded));
    }
}

TMessageWindow::~TMessageWindow() {
    TThreadQueue& queue = *FRecord->Queue;
    std::vector<TDroppedMessage> dropped;
    {
        std::lock_guard guard(queue.Lock);
        FRecord->Alive = false;
        dropped = TakeMessages(
            queue, [this](const TQueuedMessage& queued) { return queued.Window == FRecord.get(); });
    }
    DiscardMessages(dropped);
}

TMessageWindowRecord* TMessageWindow::Handle() const {
    return FRecord.get();
}

int32_t PostWindowMessage(TMessageWindowRecord* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == nullptr || window->Post == nullptr) {
        return 0;
    }
    return window->Post(window, message, wParam, lParam);
}

size_t PumpThreadMessages() {
    const std::shared_ptr<TThreadQueue> queue = CurrentThreadQueue.Queue;
    if (!queue) {
        return 0;
    }
    uint64_t last;
    {
        std::lock_guard guard(queue->Lock);
        if (queue->Messages.empty()) {
            return 0;
        }
        last = queue->Messages.back().Sequence;
    }
    size_t dispatched = 0;
    for (;;) {
        std::shared_ptr<const TMessageProcedure> procedure;
        TQueuedMessage next;
        {
            // One message at a time: a procedure may destroy windows, post, or pump again meanwhile.
            std::lock_guard guard(queue->Lock);
            if (queue->Messages.empty() || queue->Messages.front().Sequence > last) {
                break;
            }
            next = queue->Messages.front();
            queue->Messages.pop_front();
            procedure = next.Window->Procedure;
        }
        ++dispatched;
        if (*procedure) {
            (*procedure)(next.Message, next.WParam, next.LParam);
        }
    }
    return dispatched;
}

bool WaitThreadMessage(int32_t timeoutMilliseconds) {
    const std::shared_ptr<TThreadQueue> queue = ThreadQueue();
    std::unique_lock guard(queue->Lock);
    const auto waiting = [&queue] { return !queue->Messages.empty(); };
    if (timeoutMilliseconds < 0) {
        queue->Arrived.wait(guard, waiting);
        return true;
    }
    return queue->Arrived.wait_for(guard, std::chrono::milliseconds(timeoutMilliseconds), waiting);
}
