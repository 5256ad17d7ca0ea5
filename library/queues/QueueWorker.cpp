#include "library/queues/QueueWorker.h"

#include "platform/ThreadPriority.h"

namespace {
thread_local const void* WorkerOfQueue = nullptr;
} // namespace

bool RunsOnWorkerOf(const void* queue) {
    return queue != nullptr && WorkerOfQueue == queue;
}

void EnterQueueWorker(const void* queue, int32_t priority) {
    WorkerOfQueue = queue;
    // A priority the system refuses leaves the thread as it is.
    SetCurrentThreadPriority(priority);
}
