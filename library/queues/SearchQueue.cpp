#include "library/queues/SearchQueue.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "library/objects/PictureObjects.h"
#include "library/opencl/PMOpenCL.h"
#include "library/parallel/MultiThread2.h"
#include "library/queues/QueueWorker.h"
#include "library/search/PMFunctions.h"
#include "library/search/PMResult.h"
#include "platform/MessageWindow.h"
#include "platform/ProcessorInfo.h"
#include "platform/ThreadPriority.h"

namespace {

class TPMSearchProcessingQueue;

// One queued job. Destroying it frees the picture objects the caller handed over.
class TPMSearchQueueWorkClass : public TMultiThreadObject {
public:
    explicit TPMSearchQueueWorkClass(const TPMSearchQueueWork& work)
        : PMObjectSearchIn(work.PMObjectSearchIn), PMObjectSearchFor(work.PMObjectSearchFor),
          Parameters(work.Parameters), WorkID(work.WorkID),
          AutoFreeSearchInPMObject(work.AutoFreeSearchInPMObject != 0),
          AutoFreeSearchForPMObject(work.AutoFreeSearchForPMObject != 0) {}
    ~TPMSearchQueueWorkClass() override {
        if (AutoFreeSearchInPMObject)
            FreePictureObject(PMObjectSearchIn);
        if (AutoFreeSearchForPMObject)
            FreePictureObject(PMObjectSearchFor);
    }
    TPMSearchQueueWorkClass(const TPMSearchQueueWorkClass&) = delete;
    TPMSearchQueueWorkClass& operator=(const TPMSearchQueueWorkClass&) = delete;

    TPMObject PMObjectSearchIn;
    TPMObject PMObjectSearchFor;
    TPMProcessParameters Parameters;
    void* WorkID;
    bool AutoFreeSearchInPMObject;
    bool AutoFreeSearchForPMObject;
};

// One side's list of waiting jobs.
using TPMSearchThreadMessageQueue = TQueueJobList<TPMSearchQueueWorkClass>;

// Where every worker of a queue sends its results.
struct TSearchDelivery {
    TPMSearchQueueMatchCallback Callback = nullptr;
    TMessageWindowRecord* Window = nullptr;
    uint32_t MessageID = 0;
    void* User = nullptr;
};

// Hands one job's outcome over: the callback looks at the matches, a posted block takes them along, and
// otherwise they go with the holder. A failure ends the delivery where it happened.
void Deliver(const TSearchDelivery& delivery, int32_t status, void* workID, TPMResultHolder& outcome) {
    if (delivery.Callback != nullptr)
        delivery.Callback(status, workID, &outcome.Result, delivery.User);
    if (delivery.Window == nullptr)
        return;
    auto* block = static_cast<TPMSearchQueueResult*>(std::malloc(sizeof(TPMSearchQueueResult)));
    if (block == nullptr)
        return;
    block->Status = status;
    block->WorkID = workID;
    block->Result = outcome.Result;
    block->User = delivery.User;
    if (PostWindowMessage(delivery.Window, delivery.MessageID, reinterpret_cast<uintptr_t>(block), 0) != 0) {
        outcome.Result = TPMResult{};
        return;
    }
    // Nobody will receive it (the window's thread has ended): the matches go with the holder.
    std::free(block);
}

// A worker of either side: each job's outcome is delivered before the next job is taken.
class TQueueThread : public TQueueWorkerThread<TPMSearchQueueWorkClass> {
public:
    TQueueThread(const TPMSearchProcessingQueue& queue, TPMSearchThreadMessageQueue& list,
                 const TSearchDelivery& delivery, int32_t priority)
        : TQueueWorkerThread(&queue, list, priority), FDelivery(delivery) {}

protected:
    // The job's status; result starts empty.
    virtual int32_t Search(TPMSearchQueueWorkClass& job, TPMResult& result) = 0;

private:
    void Process(TPMSearchQueueWorkClass& job) override {
        job.Parameters.StatusCallback = nullptr; // queued searches report no progress
        TPMResultHolder outcome;
        const int32_t status = Search(job, outcome.Result);
        Deliver(FDelivery, status, job.WorkID, outcome);
    }

    const TSearchDelivery FDelivery;
};

class TQueueCPUThread : public TQueueThread {
public:
    using TQueueThread::TQueueThread;
    ~TQueueCPUThread() override { WaitFor(); }

protected:
    int32_t Search(TPMSearchQueueWorkClass& job, TPMResult& result) override {
        return CompareObjects(job.PMObjectSearchIn, job.PMObjectSearchFor, job.Parameters, result, nullptr);
    }
};

class TQueueOpenCLThread : public TQueueThread {
public:
    TQueueOpenCLThread(const TPMSearchProcessingQueue& queue, TPMSearchThreadMessageQueue& list,
                       const TSearchDelivery& delivery, int32_t priority, const TPMOCLDevice& device)
        : TQueueThread(queue, list, delivery, priority), FDevice(device) {}
    ~TQueueOpenCLThread() override { WaitFor(); }

protected:
    // The engine keeps the pictures it holds, so jobs over the same objects upload nothing again.
    int32_t Search(TPMSearchQueueWorkClass& job, TPMResult& result) override {
        if (OpenCLSetSearchIn(FDevice, job.PMObjectSearchIn) != PM_OK)
            return PM_ERROR_OPENCL_SET_SEARCH_IN;
        if (OpenCLSetSearchFor(FDevice, job.PMObjectSearchFor) != PM_OK)
            return PM_ERROR_OPENCL_SET_SEARCH_FOR;
        return OpenCLPerformSearch(FDevice, job.Parameters, result, nullptr);
    }

private:
    const TPMOCLDevice FDevice;
};

class TPMSearchProcessingQueue {
public:
    explicit TPMSearchProcessingQueue(const TPMSearchQueueParameters& p) {
        try {
            Create(p);
        } catch (...) {
            // The destructor does not run for a constructor that fails: stop what was started here.
            ShutDownAll();
            throw;
        }
    }

    // The CPU side first, while the OpenCL workers go on; then the OpenCL side.
    ~TPMSearchProcessingQueue() { ShutDownAll(); }
    TPMSearchProcessingQueue(const TPMSearchProcessingQueue&) = delete;
    TPMSearchProcessingQueue& operator=(const TPMSearchProcessingQueue&) = delete;

    int32_t Add(const TPMSearchQueueWork& work) {
        TPMSearchThreadMessageQueue* list = nullptr;
        switch (work.SearchMode) {
        case 0:
            list = CPUQueue.get();
            break;
        case 1:
            list = OpenCLQueue.get();
            break;
        case 2:
            // Waiting jobs only: running ones say nothing about the backlog. Ties go to OpenCL. An OpenCL
            // side without workers would keep such a job for ever, so it runs on the CPU instead.
            if (CPUQueue && OpenCLQueue && !OpenCLThreads.empty())
                list = CPUQueue->Count() < OpenCLQueue->Count() ? CPUQueue.get() : OpenCLQueue.get();
            else
                list = CPUQueue ? CPUQueue.get() : OpenCLQueue.get();
            break;
        default:
            break;
        }
        if (list == nullptr)
            return PM_ERROR_UNEXPECTED;
        list->Add(std::make_unique<TPMSearchQueueWorkClass>(work));
        return PM_OK;
    }

    void Abort() {
        if (CPUQueue)
            CPUQueue->Clear();
        if (OpenCLQueue)
            OpenCLQueue->Clear();
    }

private:
    void Create(const TPMSearchQueueParameters& p) {
        const TSearchDelivery delivery{p.SearchQueueMatchCallback, p.SearchQueueMatchMessageHandle,
                                       static_cast<uint32_t>(p.SearchQueueMatchMessageID), p.User};
        const bool cpu = p.ProcessingMode == 0 || p.ProcessingMode == 2;
        const bool openCL = p.ProcessingMode == 1 || p.ProcessingMode == 2;
        if (cpu) {
            const uint32_t count = p.CPUThreads != 0 ? p.CPUThreads : uint32_t(GetLogicalProcessorCount());
            if (count > MaximalQueueWorkerCount)
                throw std::bad_alloc();
            CPUQueue = std::make_unique<TPMSearchThreadMessageQueue>();
            for (uint32_t i = 0; i < count; ++i)
                CPUThreads.push_back(
                    std::make_unique<TQueueCPUThread>(*this, *CPUQueue, delivery, p.CPUThreadsPriority));
        }
        if (openCL) {
            if (p.OCLDeviceCount > MaximalQueueWorkerCount)
                throw std::bad_alloc();
            OpenCLQueue = std::make_unique<TPMSearchThreadMessageQueue>();
            for (uint32_t i = 0; i < p.OCLDeviceCount; ++i)
                OpenCLThreads.push_back(std::make_unique<TQueueOpenCLThread>(
                    *this, *OpenCLQueue, delivery, p.OCLThreadPriority, p.OCLDevices[i]));
        }
        for (auto& thread : CPUThreads)
            thread->Start();
        for (auto& thread : OpenCLThreads)
            thread->Start();
    }

    void ShutDownAll() {
        ShutDown(CPUQueue.get(), CPUThreads);
        ShutDown(OpenCLQueue.get(), OpenCLThreads);
    }

    template <typename TThreadList>
    static void ShutDown(TPMSearchThreadMessageQueue* list, TThreadList& threads) {
        if (list != nullptr)
            ShutDownQueueWorkers(*list, threads);
    }

    std::vector<std::unique_ptr<TQueueCPUThread>> CPUThreads;
    std::unique_ptr<TPMSearchThreadMessageQueue> CPUQueue;
    std::vector<std::unique_ptr<TQueueOpenCLThread>> OpenCLThreads;
    std::unique_ptr<TPMSearchThreadMessageQueue> OpenCLQueue;
};

TPMSearchProcessingQueue& QueueOf(void* queue) {
    return *static_cast<TPMSearchProcessingQueue*>(queue);
}

} // namespace

void* CreateSearchQueue(const TPMSearchQueueParameters& parameters) {
    if ((parameters.ProcessingMode == 1 || parameters.ProcessingMode == 2) &&
        parameters.OCLDevices == nullptr)
        return nullptr;
    return std::make_unique<TPMSearchProcessingQueue>(parameters).release();
}

int32_t FreeSearchQueue(void* queue) {
    if (queue == nullptr)
        return PM_ERROR_NO_SEARCH_QUEUE;
    if (RunsOnWorkerOf(queue))
        return PM_ERROR_UNEXPECTED;
    std::unique_ptr<TPMSearchProcessingQueue>(&QueueOf(queue)).reset();
    return PM_OK;
}

int32_t AddSearchWork(void* queue, const TPMSearchQueueWork& work) {
    if (queue == nullptr)
        return PM_ERROR_NO_SEARCH_QUEUE;
    return QueueOf(queue).Add(work);
}

int32_t AbortSearchQueue(void* queue) {
    if (queue == nullptr)
        return PM_ERROR_NO_SEARCH_QUEUE;
    QueueOf(queue).Abort();
    return PM_OK;
}

void ReleaseSearchQueueResult(TPMSearchQueueResult* block) {
    ReleaseMatches(block->Result.Matches);
    std::free(block);
}
