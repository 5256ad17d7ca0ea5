/*
 * Runs a pool of worker threads that take queued load jobs from one shared list, turn each file
 * name or bitmap handle into a picture object, and deliver it by callback, by a block posted to a
 * window, or both. The exported functions turn the opaque handle back into the queue object.
 * Create makes every worker before starting any, and ShutDown stops them both in the destructor
 * and when construction throws. Each worker keeps its own copy of the delivery settings. A
 * TLoadedObject frees the loaded object unless ownership has passed to the callback or to a posted
 * block.
 */
#include "library/queues/LoadQueue.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "library/objects/PictureObjects.h"
#include "library/parallel/MultiThread2.h"
#include "library/queues/QueueWorker.h"
#include "platform/MessageWindow.h"
#include "platform/ProcessorInfo.h"
#include "platform/ThreadPriority.h"

namespace {

class TPMLoadingProcessingQueue;

// One queued load: the library's own copy of the file name, or the caller's bitmap handle.
class TPMLoadQueueWorkClass : public TMultiThreadObject {
public:
    // When the name is absent, Load hands CreatePictureObject a null name.
    std::optional<std::u16string> FileName; // empty for a bitmap job and for a null name
    bool FromBitmap = false;
    TBitmapHandleRecord* BitmapHandle = nullptr;
    TPMCreateObjectParameters Parameters{};
    void* User = nullptr;
};

using TPMThreadLoadMessageQueue = TQueueJobList<TPMLoadQueueWorkClass>;

struct TLoadDelivery {
    TPMLoadQueueCallback Callback = nullptr;
    TMessageWindowRecord* Window = nullptr;
    uint32_t MessageID = 0;
    void* User = nullptr;
};

// Releases the loaded object unless someone took it over.
struct TLoadedObject {
    TPMObject Object{};
    // Deliver clears this once the callback or a posted block owns the object.
    bool Owned = true;
    ~TLoadedObject() {
        if (Owned)
            FreePictureObject(Object);
    }
};

void Load(TPMLoadQueueWorkClass& job, TLoadedObject& loaded) {
    TPictureSource source;
    if (job.FromBitmap) {
        source.Kind = TPictureSource::psBitmapHandle;
        source.Bitmap = job.BitmapHandle;
    } else {
        source.Kind = TPictureSource::psFile;
        source.FileName = job.FileName ? job.FileName->c_str() : nullptr;
    }
    // The status is kept in the object itself, so Deliver reads it from there.
    loaded.Object.Status = CreatePictureObject(source, loaded.Object, job.Parameters);
}

// The callback only looks when a block is posted; without a window it receives the only reference.
void Deliver(const TLoadDelivery& delivery, void* jobUser, TLoadedObject& loaded) {
    const int32_t status = loaded.Object.Status;
    if (delivery.Callback != nullptr) {
        // With no window, the callback receives the only reference, so the object must not be
        // freed when loaded goes out of scope.
        if (delivery.Window == nullptr)
            loaded.Owned = false;
        delivery.Callback(status, &loaded.Object, delivery.User);
    }
    if (delivery.Window == nullptr)
        return;
    // Allocated with malloc to pair with the std::free in ReleaseLoadQueueResult. If the
    // allocation fails, Owned stays true and the object is freed here.
    auto* block = static_cast<TPMObject*>(std::malloc(sizeof(TPMObject)));
    if (block == nullptr)
        return;
    *block = loaded.Object;
    // The callback got a writable pointer, so Status is restored from the value read before it
    // ran, and User becomes the job's value.
    block->Status = status;
    block->User = jobUser;
    // Ownership passes to the block before posting, so a failed post releases the object exactly
    // once, through the block.
    loaded.Owned = false;
    if (PostWindowMessage(delivery.Window, delivery.MessageID, reinterpret_cast<uintptr_t>(block), 0) == 0)
        ReleaseLoadQueueResult(block); // nobody will receive it: the window's thread has ended
}

class TQueueLoadThreadCPU final : public TQueueWorkerThread<TPMLoadQueueWorkClass> {
public:
    TQueueLoadThreadCPU(const TPMLoadingProcessingQueue& queue, TPMThreadLoadMessageQueue& list,
                        const TLoadDelivery& delivery, int32_t priority)
        : TQueueWorkerThread(&queue, list, priority), FDelivery(delivery) {}
    // Waits for the thread before FDelivery and the rest of the worker go away.
    ~TQueueLoadThreadCPU() override { WaitFor(); }

private:
    void Process(TPMLoadQueueWorkClass& job) override {
        TLoadedObject loaded;
        Load(job, loaded);
        Deliver(FDelivery, job.User, loaded);
    }

    const TLoadDelivery FDelivery;
};

class TPMLoadingProcessingQueue {
public:
    explicit TPMLoadingProcessingQueue(const TPMLoadQueueParameters& p) {
        try {
            Create(p);
        } catch (...) {
            // The destructor does not run for a constructor that fails: stop what was started here.
            ShutDown();
            throw;
        }
    }
    ~TPMLoadingProcessingQueue() { ShutDown(); }
    TPMLoadingProcessingQueue(const TPMLoadingProcessingQueue&) = delete;
    TPMLoadingProcessingQueue& operator=(const TPMLoadingProcessingQueue&) = delete;

    void Add(std::unique_ptr<TPMLoadQueueWorkClass> job) { CPUQueue.Add(std::move(job)); }
    // Empties the shared list of jobs not yet taken.
    void Abort() { CPUQueue.Clear(); }

private:
    void Create(const TPMLoadQueueParameters& p) {
        const TLoadDelivery delivery{p.LoadQueueCallback, p.LoadQueueMessageHandle,
                                     static_cast<uint32_t>(p.LoadQueueMessageID), p.User};
        // A CPUThreads of 0 means one worker per logical processor; for example, 8 processors give
        // 8 workers.
        const uint32_t count = p.CPUThreads != 0 ? p.CPUThreads : uint32_t(GetLogicalProcessorCount());
        // Thrown inside the constructor's try, so ShutDown runs before the exception leaves.
        if (count > MaximalQueueWorkerCount)
            throw std::bad_alloc();
        for (uint32_t i = 0; i < count; ++i)
            CPUThreads.push_back(
                std::make_unique<TQueueLoadThreadCPU>(*this, CPUQueue, delivery, p.CPUThreadsPriority));
        // Workers start only after all are made, so a failed make_unique leaves no thread running.
        for (auto& thread : CPUThreads)
            thread->Start();
    }

    void ShutDown() { ShutDownQueueWorkers(CPUQueue, CPUThreads); }

    TPMThreadLoadMessageQueue CPUQueue;
    std::vector<std::unique_ptr<TQueueLoadThreadCPU>> CPUThreads;
};

TPMLoadingProcessingQueue& QueueOf(void* queue) {
    return *static_cast<TPMLoadingProcessingQueue*>(queue);
}

} // namespace

void* CreateLoadQueue(const TPMLoadQueueParameters& parameters) {
    // The raw pointer becomes the caller's handle; FreeLoadQueue takes ownership back and deletes
    // it.
    return std::make_unique<TPMLoadingProcessingQueue>(parameters).release();
}

int32_t FreeLoadQueue(void* queue) {
    if (queue == nullptr)
        return PM_ERROR_NO_SEARCH_QUEUE;
    // Deleting the queue from one of its own workers would make ShutDown wait for the very thread
    // doing the deleting.
    if (RunsOnWorkerOf(queue))
        return PM_ERROR_UNEXPECTED;
    std::unique_ptr<TPMLoadingProcessingQueue>(&QueueOf(queue)).reset();
    return PM_OK;
}

int32_t AddLoadWork(void* queue, const char16_t* fileName, const TPMCreateObjectParameters& parameters,
                    void* user) {
    if (queue == nullptr)
        return PM_ERROR_NO_LOAD_QUEUE;
    auto job = std::make_unique<TPMLoadQueueWorkClass>();
    if (fileName != nullptr)
        job->FileName = std::u16string(fileName);
    job->Parameters = parameters;
    job->User = user;
    QueueOf(queue).Add(std::move(job));
    return PM_OK;
}

int32_t AddLoadWorkBitmapHandle(void* queue, TBitmapHandleRecord* bitmap,
                                const TPMCreateObjectParameters& parameters, void* user) {
    if (queue == nullptr)
        return PM_ERROR_NO_LOAD_QUEUE;
    auto job = std::make_unique<TPMLoadQueueWorkClass>();
    job->FromBitmap = true;
    job->BitmapHandle = bitmap;
    job->Parameters = parameters;
    job->User = user;
    QueueOf(queue).Add(std::move(job));
    return PM_OK;
}

int32_t AbortLoadQueue(void* queue) {
    if (queue == nullptr)
        return PM_ERROR_NO_LOAD_QUEUE;
    QueueOf(queue).Abort();
    return PM_OK;
}

bool ReleaseLoadQueueResult(TPMObject* block) {
    // If the picture object cannot be freed, the block is kept and false is returned.
    if (FreePictureObject(*block) != PM_OK)
        return false;
    std::free(block);
    return true;
}
