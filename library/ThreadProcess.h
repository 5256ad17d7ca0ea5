// The search on worker threads: each worker searches its share (a band of rows, or a run of angles) and
// reports to a listen object on the calling thread through posted window messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "common/Bitmap32.h"
#include "common/PictomatchDefs.h"
#include "library/PMResult.h"
#include "library/SearchPass.h"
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

// One worker's share of the angles of a turned search: steps First..First+Count-1.
struct TPMAngleShare {
    int32_t First = 0;
    int32_t Count = 0;
};
TPMAngleShare AngleShare(const TPMProcessParameters& parameters, int32_t workerIndex, int32_t workerCount);

// The band of rows of positions of one worker.
struct TPMBand {
    int32_t Start = 0;
    int32_t Length = 0;
};
TPMBand BandOfWorker(int32_t height, int32_t workerIndex, int32_t workerCount);

// Where a worker's share runs.
enum class TPMWorkerPlace {
    wpOwnThread,     // a thread of its own at idle priority, started at once
    wpCallingThread, // on the calling thread through RunHere, dispatching its messages at every report
};

class TPMProcessThread final : public TPMSearchWorker {
public:
    // Copies everything. Throws when its thread cannot be started.
    TPMProcessThread(const TBitmap32& searchIn, const TBitmap32& searchFor,
                     const TPMProcessParameters& parameters, void* user, TPoint searchStart,
                     int32_t searchLength, TMessageWindowRecord* targetHWND, int32_t id,
                     int32_t totalThreadCount, TPMWorkerPlace place = TPMWorkerPlace::wpOwnThread);
    ~TPMProcessThread(); // joins
    // Runs the share of a worker placed on the calling thread.
    void RunHere() { Execute(); }
    TPMProcessThread(const TPMProcessThread&) = delete;
    TPMProcessThread& operator=(const TPMProcessThread&) = delete;

    void PostProgress(int32_t percent) override;
    bool StopRequested() const override;
    void RequestStop() override { FStop.store(true, std::memory_order_release); }

private:
    void Execute();
    void SearchStretchedAndTurned(TPMMatchList& found);
    void SearchTurned(TPMMatchList& found);
    bool TimeUp() const;

    const TBitmap32& FSearchIn;
    const TBitmap32& FSearchFor;
    TPMProcessParameters FParameters;
    int32_t FID;
    void* FUser;
    TPoint FSearchStart;
    int32_t FSearchLength;
    int32_t FTotalThreadCount;
    TMessageWindowRecord* TargetHWND;
    TPMClock::time_point FStarted;
    std::atomic<bool> FStop{false};
    TPMWorkerPlace FPlace;
    std::thread FThread;
};

// Lives on the calling thread: gathers the workers' progress, results and completion.
class TPMProcessThreadListenObject {
public:
    TPMProcessThreadListenObject(TPMStatusCallback statusCallback, void* user, int32_t threadCount);
    ~TPMProcessThreadListenObject(); // releases matches not handed on
    TPMProcessThreadListenObject(const TPMProcessThreadListenObject&) = delete;
    TPMProcessThreadListenObject& operator=(const TPMProcessThreadListenObject&) = delete;

    TMessageWindowRecord* Handle() const { return FWindow.Handle(); }
    void AddThread(int32_t index, TPMProcessThread* thread);
    void StopAll();
    // Dispatches the calling thread's messages until every started worker has finished.
    void WaitUntilReady();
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

    std::vector<TPMProcessThread*> FThreads;
    int32_t FActiveThreads = 0;
    bool FFailed = false;
    std::vector<float> FThreadProgresses;
    TPMStatusCallback FStatusCallback;
    void* User;
    TMessageWindow FWindow;
};

// The most workers a parallel search starts for each logical processor.
inline constexpr int64_t MaxWorkersPerProcessor = 4;

// The workers a parallel search starts: MultiThreadCount (0: one per logical processor), but no more than
// MaxWorkersPerProcessor per logical processor and no more than there are shares to hand out: angles for
// a turned search, rows of the search-in picture otherwise. At least 1. A negative MultiThreadCount is
// refused by ParallelSearch before this is asked.
int32_t ParallelWorkerCount(const TPMProcessParameters& parameters, const TBitmap32& searchIn);

// Splits the search among ParallelWorkerCount workers and gathers their matches into result in the order
// they arrive; 0, or 2 on a failure (a negative worker count among them).
int32_t ParallelSearch(const TBitmap32& searchIn, const TBitmap32& searchFor,
                       const TPMProcessParameters& parameters, TPMResult& result, void* user);
