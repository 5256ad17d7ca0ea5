// The search on worker threads: each worker searches its share (a band of rows, or a run of angles) and
// reports to a listen object on the calling thread through posted window messages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/Bitmap32.h"
#include "library/parallel/ParallelSplit.h"
#include "library/search/CandidateKernel.h"
#include "library/search/PMResult.h"
#include "library/search/SearchPass.h"
#include "pictomatch/PictomatchDefs.h"
#include "platform/MessageWindow.h"

inline constexpr uint32_t PM_MSG_THREAD_PROGRESS = FirstUserMessage + 1;
inline constexpr uint32_t PM_MSG_THREAD_RESULT = FirstUserMessage + 2;
inline constexpr uint32_t PM_MSG_THREAD_FINISHED = FirstUserMessage + 3;

// Handed from a worker to the listen object with PM_MSG_THREAD_RESULT; owns its match array.
struct TPMThreadResult {
    TPMThreadResult() = default;
    ~TPMThreadResult() { ReleaseMatches(Matches); }
    TPMThreadResult(const TPMThreadResult&) = delete;
    TPMThreadResult& operator=(const TPMThreadResult&) = delete;
    int32_t Success = PM_FALSE;
    int32_t MatchCount = 0;
    TPMResultMatches* Matches = nullptr;
};

// One parallel search as the threads that help with it see it: the pictures, the parameters, the listen
// window and the shares, handed out in order from a common counter to whichever thread asks first. The
// calling thread takes shares too, so a helper that gets no processor leaves its shares to it, and once
// none is left it searches again the shares that helpers took and have not finished: whichever of the two
// finishes a share first delivers it, and the other stops. The search therefore never waits for a helper
// that got no processor. Such a helper may go on after the search has returned: it holds the job through a
// shared pointer, and the job holds the pixels (shared with the caller's pictures, see TBitmap32::Share)
// and posts to the window only while the job is open.
class TPMSearchJob {
public:
    TPMSearchJob(const TBitmap32& searchIn, const TBitmap32& searchFor,
                 const TPMProcessParameters& parameters, void* user, TMessageWindowRecord* targetHWND,
                 std::vector<TPMShare> plan, int32_t workerCount);
    TPMSearchJob(const TPMSearchJob&) = delete;
    TPMSearchJob& operator=(const TPMSearchJob&) = delete;

    // The next share nobody has taken; -1 when every share has been taken or the job is closed.
    int32_t Enter();
    // The next share taken by another thread and not yet delivered, for the calling thread to search as
    // well; -1 when none is left.
    int32_t TakeOver();
    bool ShareDone(int32_t share) const {
        return FDone[static_cast<size_t>(share)].load(std::memory_order_acquire);
    }
    // Posts a share's progress while the share is under way and the job open.
    void PostProgress(int32_t share, int32_t percent);
    // Delivers a share's matches (when any) and its end, unless the share was delivered already or the job
    // is closed; the matches then stay in result. True when delivered.
    bool Finish(int32_t share, std::unique_ptr<TPMThreadResult>& result);
    // Hands out no further share and posts nothing more. Returns at once: helpers still searching read only
    // what the job holds.
    void Close();

    int32_t Count() const { return static_cast<int32_t>(FPlan.size()); }
    int32_t WorkerCount() const { return FWorkerCount; }
    const TPMShare& Share(int32_t index) const { return FPlan[static_cast<size_t>(index)]; }
    const std::vector<TPMShare>& Plan() const { return FPlan; }
    void StopAll() { FStopped.store(true, std::memory_order_release); }
    bool Stopped() const { return FStopped.load(std::memory_order_acquire); }
    // Shares count their time limit from here, so a share taken late gets no time of its own.
    TPMClock::time_point Started() const { return FStarted; }

    const TBitmap32 SearchIn;
    const TBitmap32 SearchFor;
    const TPMProcessParameters Parameters;
    void* const User;
    // The probes of a plain search, chosen once on the calling thread for every band (choosing costs as
    // much as a short band's scan); null for the turned and stretched searches.
    const TPMProbeSet* Probes() const { return FProbes.get(); }

private:
    TMessageWindowRecord* const FTargetHWND;
    std::unique_ptr<const TPMProbeSet> FProbes;
    const std::vector<TPMShare> FPlan;
    const int32_t FWorkerCount;
    const TPMClock::time_point FStarted;
    std::atomic<bool> FStopped{false};
    std::vector<std::atomic<bool>> FDone; // set under FLock
    std::mutex FLock;
    int32_t FNext = 0;
    int32_t FNextTakeOver = 0;
    bool FClosed = false;
};

// Where a worker runs.
enum class TPMWorkerPlace {
    wpHelperThread,  // an idle-priority helper on a thread of the library's pool
    wpCallingThread, // the calling thread, dispatching its messages at every report
};

// Takes shares of a job and searches each, posting its progress, matches and end under the share's
// index, until none is left.
class TPMProcessThread final : public TPMSearchWorker {
public:
    TPMProcessThread(TPMSearchJob& job, TPMWorkerPlace place);
    void Run();
    // Searches one share taken from the job and delivers it, unless it was delivered already.
    void RunShare(int32_t share);
    TPMProcessThread(const TPMProcessThread&) = delete;
    TPMProcessThread& operator=(const TPMProcessThread&) = delete;

    void PostProgress(int32_t percent) override;
    bool StopRequested() const override;
    const TPMProbeSet* SharedProbes(const TBitmap32& searchIn, const TBitmap32& searchFor) const override;
    void RequestStop() override { FStop.store(true, std::memory_order_release); }

private:
    void RunGuarded(int32_t share);
    void SearchStretchedAndTurned(TPMMatchList& found);
    void SearchTurned(TPMMatchList& found);

    TPMSearchJob& FJob;
    const TBitmap32& FSearchIn;
    const TBitmap32& FSearchFor;
    TPMProcessParameters FParameters;
    // The share under way.
    int32_t FID = 0;
    TPoint FSearchStart{};
    int32_t FSearchLength = 0;
    TPMClock::time_point FStarted;
    std::atomic<bool> FStop{false}; // this share only
    TPMWorkerPlace FPlace;
};

// The helpers of the parallel searches run on the idle-priority threads of the library's pool
// (ThreadPool.h), so a search neither starts nor joins a thread (a thread that gets no processor could not
// even end). Offer asks for up to helpers of them (throws when none can be started for a job that wants
// some); Withdraw takes the job back from those that have not picked it up.
void OfferSearchJob(const std::shared_ptr<TPMSearchJob>& job, int32_t helpers);
void WithdrawSearchJob(const std::shared_ptr<TPMSearchJob>& job);
// Returns once no helper is still searching a share of a search that has returned (it was stopped, and
// ends at its next check). Whatever such a helper may call, FreeImage above all, stays bound until then.
void WaitForSearchHelpers();

// Lives on the calling thread: gathers the progress, matches and completion of every share.
class TPMProcessThreadListenObject {
public:
    // job, when given, is what StopAll stops.
    TPMProcessThreadListenObject(TPMStatusCallback statusCallback, void* user, int32_t shareCount,
                                 TPMSearchJob* job = nullptr);
    ~TPMProcessThreadListenObject(); // releases matches not handed on
    TPMProcessThreadListenObject(const TPMProcessThreadListenObject&) = delete;
    TPMProcessThreadListenObject& operator=(const TPMProcessThreadListenObject&) = delete;

    TMessageWindowRecord* Handle() const { return FWindow.Handle(); }
    // Gathers the shares of job (made after the window, which it posts to), and stops it in StopAll.
    void Expect(TPMSearchJob& job);
    void StopAll();
    // Dispatches the calling thread's messages until every share has finished.
    void WaitUntilReady();
    // Moves the shares' matches into PMResult in share order, whichever thread ran each and whenever it
    // ended, so the result is the same from run to run.
    void GatherResults();
    // Whether gathering the workers' messages failed.
    bool Failed() const { return FFailed; }

    TPMResult PMResult{};
    bool Ready = false;

private:
    intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void ReceiveThreadProgress(int32_t threadID, int32_t progress);
    void ReceiveThreadResult(int32_t threadID, std::unique_ptr<TPMThreadResult> threadResult);
    template <typename THandler> void Guarded(THandler&& handler);
    void ReceiveThreadFinished(int32_t threadID);

    TPMSearchJob* FJob;
    std::vector<std::unique_ptr<TPMThreadResult>> FShareResults;
    int32_t FActiveThreads = 0;
    bool FFailed = false;
    std::vector<float> FThreadProgresses;
    TPMStatusCallback FStatusCallback;
    void* User;
    TMessageWindow FWindow;
};

// Splits the search into ParallelWorkerCount shares, searched by as many threads, the calling thread
// among them, and gathers their matches into result in share order; 0, or 2 on a failure (a negative
// worker count among them).
int32_t ParallelSearch(const TBitmap32& searchIn, const TBitmap32& searchFor,
                       const TPMProcessParameters& parameters, TPMResult& result, void* user);
