#include "library/parallel/ThreadProcess.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <system_error>

#include "common/FreeImageLoader.h"
#include "library/parallel/ThreadPool.h"
#include "library/search/ProbeChoice.h"
#include "library/search/SearchRoutines.h"
#include "library/variants/VariantFamily.h"
#include "library/variants/VariantSearch.h"
#include "library/variants/VariantShapes.h"
#include "platform/ProcessorInfo.h"
#include "platform/ThreadPriority.h"

TPMSearchJob::TPMSearchJob(const TBitmap32& searchIn, const TBitmap32& searchFor,
                           const TPMProcessParameters& parameters, void* user,
                           TMessageWindowRecord* targetHWND, std::vector<TPMShare> plan, int32_t workerCount)
    : SearchIn(searchIn.Share()), SearchFor(searchFor.Share()), Parameters(parameters), User(user),
      FTargetHWND(targetHWND), FPlan(std::move(plan)), FWorkerCount(workerCount), FStarted(TPMClock::now()),
      FDone(FPlan.size()) {
    const int32_t lastRow = SearchIn.Height() - SearchFor.Height();
    if (Parameters.RotateSearch == 0 && Parameters.StretchCompare == 0 && ProbesServe(Parameters) &&
        lastRow >= 0 && SearchFor.Width() <= SearchIn.Width())
        FProbes =
            std::make_unique<const TPMProbeSet>(ChooseProbes(SearchIn, SearchFor, Parameters, 0, lastRow));
}

int32_t TPMSearchJob::Enter() {
    std::lock_guard<std::mutex> lock(FLock);
    if (FClosed || FNext >= Count())
        return -1;
    return FNext++;
}

int32_t TPMSearchJob::TakeOver() {
    std::lock_guard<std::mutex> lock(FLock);
    while (!FClosed && FNextTakeOver < FNext) {
        const int32_t share = FNextTakeOver++;
        if (!ShareDone(share))
            return share;
    }
    return -1;
}

void TPMSearchJob::PostProgress(int32_t share, int32_t percent) {
    // Progress only feeds the status callback; without one, every post would only cost a wake-up.
    if (Parameters.StatusCallback == nullptr)
        return;
    std::lock_guard<std::mutex> lock(FLock);
    if (!FClosed && !ShareDone(share))
        PostWindowMessage(FTargetHWND, PM_MSG_THREAD_PROGRESS, static_cast<uintptr_t>(share), percent);
}

bool TPMSearchJob::Finish(int32_t share, std::unique_ptr<TPMThreadResult>& result) {
    std::lock_guard<std::mutex> lock(FLock);
    if (FClosed || ShareDone(share))
        return false;
    FDone[static_cast<size_t>(share)].store(true, std::memory_order_release);
    if (result != nullptr &&
        PostWindowMessage(FTargetHWND, PM_MSG_THREAD_RESULT, static_cast<uintptr_t>(share),
                          reinterpret_cast<intptr_t>(result.get())) != 0)
        result.release(); // the listen object owns it now
    PostWindowMessage(FTargetHWND, PM_MSG_THREAD_FINISHED, static_cast<uintptr_t>(share), 0);
    return true;
}

void TPMSearchJob::Close() {
    std::lock_guard<std::mutex> lock(FLock);
    FClosed = true;
}

// ---- the helpers ----------------------------------------------------------------------------------------

namespace {

class TPMHelperThreads;
std::atomic<TPMHelperThreads*> MadeHelperThreads{nullptr};

// The seats offered and the helpers serving them. A helper is a piece of work on the pool's idle threads
// that takes seats until none is left and then gives its thread back, so the pool's idle threads serve
// every role that asks for the idle level.
class TPMHelperThreads {
public:
    TPMHelperThreads() {
        // Made first, so the pool ends after the helpers that run on it.
        TPMThreadPool::Instance();
        MadeHelperThreads.store(this, std::memory_order_release);
    }
    ~TPMHelperThreads() {
        MadeHelperThreads.store(nullptr, std::memory_order_release);
        std::unique_lock<std::mutex> lock(FLock);
        FOffers.clear();
        FIdle.wait(lock, [this] { return FServing == 0; });
    }

    void WaitUntilIdle() {
        std::unique_lock<std::mutex> lock(FLock);
        FIdle.wait(lock, [this] { return FBusy == 0; });
    }

    void Offer(const std::shared_ptr<TPMSearchJob>& job, int32_t helpers) {
        if (helpers <= 0)
            return;
        std::lock_guard<std::mutex> lock(FLock);
        // Enough helpers for every seat offered at once, within the bound of a search's workers.
        int32_t seats = helpers;
        for (const TOffer& offer : FOffers)
            seats += offer.Seats;
        const int64_t wanted =
            std::min<int64_t>(seats, int64_t{GetLogicalProcessorCount()} * MaxWorkersPerProcessor);
        while (FServing < wanted) {
            try {
                // Not waited for: a helper ends by itself once no seat is left, and the count of those
                // serving tells when.
                TPMThreadPool::Instance().Run(
                    tpIdle, [this] { Serve(); }, nullptr);
                ++FServing;
            } catch (...) {
                if (FServing == 0)
                    throw;
                break;
            }
        }
        FOffers.push_back({job, helpers});
    }

    void Withdraw(const std::shared_ptr<TPMSearchJob>& job) {
        std::lock_guard<std::mutex> lock(FLock);
        std::erase_if(FOffers, [&](const TOffer& offer) { return offer.Job == job; });
    }

private:
    struct TOffer {
        std::shared_ptr<TPMSearchJob> Job;
        int32_t Seats;
    };

    void Serve() {
        for (;;) {
            std::shared_ptr<TPMSearchJob> job;
            {
                std::lock_guard<std::mutex> lock(FLock);
                if (FOffers.empty()) {
                    --FServing;
                    if (FServing == 0)
                        FIdle.notify_all();
                    return;
                }
                job = FOffers.front().Job;
                if (--FOffers.front().Seats == 0)
                    FOffers.pop_front();
                ++FBusy;
            }
            try {
                TPMProcessThread(*job, TPMWorkerPlace::wpHelperThread).Run();
            } catch (...) {
            }
            job.reset();
            {
                std::lock_guard<std::mutex> lock(FLock);
                --FBusy;
            }
            FIdle.notify_all();
        }
    }

    std::mutex FLock;
    std::condition_variable FIdle;
    std::deque<TOffer> FOffers;
    int64_t FServing = 0; // helpers started and not yet ended
    int32_t FBusy = 0;    // helpers holding a job
};

TPMHelperThreads& HelperThreads() {
    static TPMHelperThreads helpers;
    return helpers;
}
} // namespace

void OfferSearchJob(const std::shared_ptr<TPMSearchJob>& job, int32_t helpers) {
    HelperThreads().Offer(job, helpers);
}

void WithdrawSearchJob(const std::shared_ptr<TPMSearchJob>& job) {
    HelperThreads().Withdraw(job);
}

void WaitForSearchHelpers() {
    if (TPMHelperThreads* helpers = MadeHelperThreads.load(std::memory_order_acquire))
        helpers->WaitUntilIdle();
}

// ---- worker -------------------------------------------------------------------------------------------

TPMProcessThread::TPMProcessThread(TPMSearchJob& job, TPMWorkerPlace place)
    : FJob(job), FSearchIn(job.SearchIn), FSearchFor(job.SearchFor), FParameters(job.Parameters),
      FPlace(place) {
    FParameters.StatusCallback = nullptr;
}

bool TPMProcessThread::StopRequested() const {
    // The calling thread's share serves the messages at every check point, so the status callback can
    // stop the search even where this share reports nothing.
    if (FPlace == TPMWorkerPlace::wpCallingThread)
        PumpThreadMessages();
    return FStop.load(std::memory_order_acquire) || FJob.Stopped() || FJob.ShareDone(FID);
}

const TPMProbeSet* TPMProcessThread::SharedProbes(const TBitmap32& searchIn,
                                                  const TBitmap32& searchFor) const {
    // Only the job's own pictures: a variant's pass chooses the probes of its variant.
    return &searchIn == &FSearchIn && &searchFor == &FSearchFor ? FJob.Probes() : nullptr;
}

void TPMProcessThread::PostProgress(int32_t percent) {
    FJob.PostProgress(FID, percent);
    // On the calling thread the report is also the moment to serve the other workers' messages and the
    // status callback, which may ask this share to stop.
    if (FPlace == TPMWorkerPlace::wpCallingThread)
        PumpThreadMessages();
}

void TPMProcessThread::Run() {
    for (;;) {
        // A helper at idle priority lets anything else that wants the processor run before it takes a
        // share: it then starts a share when it can carry it through, rather than taking one and stalling.
        if (FPlace == TPMWorkerPlace::wpHelperThread)
            std::this_thread::yield();
        const int32_t share = FJob.Enter();
        if (share < 0)
            break;
        RunGuarded(share);
    }
    // The calling thread does not wait for helpers that took a share and got no processor since.
    if (FPlace == TPMWorkerPlace::wpCallingThread)
        for (int32_t share = FJob.TakeOver(); share >= 0; share = FJob.TakeOver())
            RunGuarded(share);
}

void TPMProcessThread::RunGuarded(int32_t share) {
    try {
        RunShare(share);
    } catch (...) {
        // A share that could not even be reported leaves the search to end without it.
    }
}

void TPMProcessThread::RunShare(int32_t share) {
    FID = share;
    FStop.store(false, std::memory_order_relaxed);
    FStarted = FJob.Started();
    const TPMShare& rows = FJob.Share(share);
    FSearchStart = {0, rows.Rows.Start};
    FSearchLength = rows.Rows.Length;
    TPMResultHolder own;
    TPMMatchList found;
    try {
        const bool stretch = FParameters.StretchCompare != 0;
        const bool rotate = FParameters.RotateSearch != 0;
        auto* tag = reinterpret_cast<void*>(static_cast<intptr_t>(FID));
        // A share taken after the search was stopped is only reported as finished; one taken after the
        // time limit still gets to its first check, as a worker started late would.
        if (FJob.Stopped()) {
        } else if (stretch && rotate)
            SearchStretchedAndTurned(found);
        else if (stretch) {
            TPMWorkerReporter reporter(*this, FParameters, FStarted);
            StretchSearch(FSearchIn, FSearchFor, FParameters, found, FSearchStart, FSearchLength, reporter);
        } else if (rotate)
            SearchTurned(found);
        else
            SearchPass(FSearchIn, FSearchFor, FParameters, own.Result, tag, FSearchStart, FSearchLength, this,
                       0.0f, false);
    } catch (...) {
        // What was found before the failure is still delivered.
    }
    try {
        if (!found.empty())
            AssignResult(own.Result, found);
    } catch (...) {
    }
    std::unique_ptr<TPMThreadResult> handed;
    try {
        if (own.Result.Success != 0 && own.Result.MatchCount > 0) {
            handed = std::make_unique<TPMThreadResult>();
            handed->Success = PM_TRUE;
            handed->MatchCount = own.Result.MatchCount;
            handed->Matches = own.Result.Matches;
            own.Result = {};
        }
    } catch (...) {
    }
    FJob.Finish(FID, handed);
}

void TPMProcessThread::SearchTurned(TPMMatchList& found) {
    const TPMAngleShare share = AngleShare(FParameters, FJob.Share(FID).Worker, FJob.WorkerCount());
    TPMVariantRun run;
    run.Family = VariantFamilyOf(FParameters, FSearchFor.Width(), FSearchFor.Height());
    run.LowW = run.HighW = FSearchFor.Width();
    run.LowH = run.HighH = FSearchFor.Height();
    run.FirstAngle = share.First;
    run.AngleCount = share.Count;
    // A run of angles reports the angles done, the one just searched included.
    TPMWorkerReporter reporter(*this, FParameters, FStarted, true);
    TPMCpuVariantPass pass(FSearchIn, FParameters, {0, 0}, FSearchIn.Height());
    SearchVariantRun(FSearchIn, FSearchFor, nullptr, FParameters, run, pass, reporter, found);
}

void TPMProcessThread::SearchStretchedAndTurned(TPMMatchList& found) {
    const auto copy = PrepareStretchCopy(FSearchFor);
    if (copy == nullptr)
        return;
    TPMVariantRun run;
    if (!StretchedAndTurnedRun(FParameters, FSearchIn, FJob.Share(FID).Worker, FJob.WorkerCount(), run))
        return;
    TPMWorkerReporter reporter(*this, FParameters, FStarted);
    TPMCpuVariantPass pass(FSearchIn, FParameters, {0, 0}, FSearchIn.Height());
    SearchVariantRun(FSearchIn, FSearchFor, copy->Dib, FParameters, run, pass, reporter, found);
}

// ---- listen object ------------------------------------------------------------------------------------

TPMProcessThreadListenObject::TPMProcessThreadListenObject(TPMStatusCallback statusCallback, void* user,
                                                           int32_t shareCount, TPMSearchJob* job)
    : FJob(job), FShareResults(static_cast<size_t>(shareCount)), FActiveThreads(shareCount),
      FThreadProgresses(static_cast<size_t>(shareCount), 0.0f), FStatusCallback(statusCallback), User(user),
      FWindow([this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
          return HandleMessage(message, wParam, lParam);
      }) {}

void TPMProcessThreadListenObject::Expect(TPMSearchJob& job) {
    FJob = &job;
    FShareResults.resize(static_cast<size_t>(job.Count()));
    FThreadProgresses.assign(static_cast<size_t>(job.Count()), 0.0f);
    FActiveThreads = job.Count();
}

TPMProcessThreadListenObject::~TPMProcessThreadListenObject() {
    ClearResult(PMResult);
}

void TPMProcessThreadListenObject::StopAll() {
    if (FJob != nullptr)
        FJob->StopAll();
}

void TPMProcessThreadListenObject::WaitUntilReady() {
    if (FActiveThreads < 1)
        Ready = true;
    while (!Ready) {
        PumpThreadMessages();
        if (!Ready)
            WaitThreadMessage(-1);
    }
}

void TPMProcessThreadListenObject::GatherResults() {
    for (auto& held : FShareResults) {
        if (held == nullptr)
            continue;
        TPMResult source{};
        source.MatchCount = held->MatchCount;
        source.Matches = held->Matches;
        AppendResult(PMResult, source);
        PMResult.Success = PM_TRUE;
        held.reset();
    }
}

intptr_t TPMProcessThreadListenObject::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    const auto id = static_cast<int32_t>(wParam);
    switch (message) {
    case PM_MSG_THREAD_PROGRESS:
        Guarded([&] { ReceiveThreadProgress(id, static_cast<int32_t>(lParam)); });
        return 0;
    case PM_MSG_THREAD_RESULT: {
        // Owned from here on, whatever happens while merging it.
        std::unique_ptr<TPMThreadResult> owned(reinterpret_cast<TPMThreadResult*>(lParam));
        Guarded([&] { ReceiveThreadResult(id, std::move(owned)); });
        return 0;
    }
    case PM_MSG_THREAD_FINISHED:
        ReceiveThreadFinished(id);
        return 0;
    default:
        return DefaultMessageProcedure(message, wParam, lParam);
    }
}

template <typename THandler> void TPMProcessThreadListenObject::Guarded(THandler&& handler) {
    // A failure while gathering fails the whole search, which then stops at once; it must not unwind
    // into the search that happened to dispatch the message.
    try {
        handler();
    } catch (...) {
        FFailed = true;
        StopAll();
    }
}

void TPMProcessThreadListenObject::ReceiveThreadProgress(int32_t threadID, int32_t progress) {
    // Two threads may search one share (see TPMSearchJob); its progress is the further of the two.
    float& share = FThreadProgresses[static_cast<size_t>(threadID)];
    share = std::max(share, static_cast<float>(progress));
    double sum = 0;
    for (float value : FThreadProgresses)
        sum += value;
    const double average = sum / static_cast<double>(FThreadProgresses.size());
    if (FStatusCallback != nullptr && FStatusCallback(average, PM_STATUS_PROGRESS, User) != 0)
        StopAll();
}

void TPMProcessThreadListenObject::ReceiveThreadResult(int32_t threadID,
                                                       std::unique_ptr<TPMThreadResult> owned) {
    FShareResults.at(static_cast<size_t>(threadID)) = std::move(owned);
}

void TPMProcessThreadListenObject::ReceiveThreadFinished(int32_t) {
    --FActiveThreads;
    if (FActiveThreads < 1)
        Ready = true;
}

// ---- the parallel search --------------------------------------------------------------------------------

int32_t ParallelSearch(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                       TPMResult& result, void* user) {
    try {
        if (p.MultiThreadCount < 0)
            return PM_ERROR_PROCESSING;
        const int32_t n = ParallelWorkerCount(p, searchIn);
        // The listen window lives until every share has ended and the job is closed.
        TPMProcessThreadListenObject listen(p.StatusCallback, user, 0);
        auto job = std::make_shared<TPMSearchJob>(searchIn, searchFor, p, user, listen.Handle(),
                                                  PlanShares(p, searchIn, n), n);
        listen.Expect(*job);
        // Whatever ends the search, no helper posts to the window any more: the job is stopped, taken
        // back and closed, and what was posted meanwhile is taken in (and released with the listen
        // object). A helper still searching reads only the job's own share of the pixels.
        struct TStopGuard {
            const std::shared_ptr<TPMSearchJob>& Job;
            ~TStopGuard() {
                Job->StopAll();
                WithdrawSearchJob(Job);
                Job->Close();
                PumpThreadMessages();
            }
        } guard{job};
        bool failed = false;
        try {
            OfferSearchJob(job, n - 1);
        } catch (...) {
            // The shares are still all taken and reported as finished, so the wait ends.
            failed = true;
            job->StopAll();
        }
        // The calling thread is one of the n workers: it takes over every share that the helpers have not
        // started, so the search never waits for idle threads to get a processor before they have begun.
        TPMProcessThread(*job, TPMWorkerPlace::wpCallingThread).Run();
        listen.WaitUntilReady();
        if (failed || listen.Failed())
            return PM_ERROR_PROCESSING;
        listen.GatherResults();
        result = listen.PMResult;
        listen.PMResult = {};
        return PM_OK;
    } catch (...) {
        return PM_ERROR_PROCESSING;
    }
}
