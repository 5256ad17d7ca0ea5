#include "library/ThreadProcess.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "common/FreeImageLoader.h"
#include "library/PMFunctions.h"
#include "platform/ProcessorInfo.h"
#include "platform/ThreadPriority.h"

TPMAngleShare AngleShare(const TPMProcessParameters& p, int32_t workerIndex, int32_t workerCount) {
    const int64_t steps = RotateStepCount(p);
    const double perWorker = (static_cast<double>(p.RotateSearchEndDegrees) - p.RotateSearchStartDegrees) /
                             p.RotateSearchStepDegrees / workerCount;
    // A run longer than all the angles gives what a run of all of them gives, and keeps the sums small.
    int64_t run = 1;
    if (std::isfinite(perWorker))
        run = static_cast<int64_t>(std::nearbyint(std::clamp(perWorker, 1.0, static_cast<double>(steps))));
    const int64_t first = std::min<int64_t>(workerIndex, steps) * run;
    int64_t last = workerIndex == workerCount - 1 ? steps - 1 : first + run - 1;
    if (last > steps - 1)
        last = steps - 1;
    TPMAngleShare share;
    if (first > last)
        return share;
    share.First = static_cast<int32_t>(first);
    share.Count = static_cast<int32_t>(last - first + 1);
    return share;
}

TPMBand BandOfWorker(int32_t height, int32_t workerIndex, int32_t workerCount) {
    const int32_t rows = height / workerCount;
    TPMBand band;
    band.Start = workerIndex * rows;
    band.Length = workerIndex == workerCount - 1 ? height - band.Start : rows;
    return band;
}

// ---- worker -------------------------------------------------------------------------------------------

TPMProcessThread::TPMProcessThread(const TBitmap32& searchIn, const TBitmap32& searchFor,
                                   const TPMProcessParameters& parameters, void* user, TPoint searchStart,
                                   int32_t searchLength, TMessageWindowRecord* targetHWND, int32_t id,
                                   int32_t totalThreadCount, TPMWorkerPlace place)
    : FSearchIn(searchIn), FSearchFor(searchFor), FParameters(parameters), FID(id), FUser(user),
      FSearchStart(searchStart), FSearchLength(searchLength), FTotalThreadCount(totalThreadCount),
      TargetHWND(targetHWND), FPlace(place) {
    if (FPlace == TPMWorkerPlace::wpOwnThread)
        FThread = std::thread([this] { Execute(); });
}

TPMProcessThread::~TPMProcessThread() {
    if (FThread.joinable())
        FThread.join();
}

bool TPMProcessThread::StopRequested() const {
    // The calling thread's share serves the messages at every check point, so the status callback can
    // stop the search even where this share reports nothing.
    if (FPlace == TPMWorkerPlace::wpCallingThread)
        PumpThreadMessages();
    return FStop.load(std::memory_order_acquire);
}

void TPMProcessThread::PostProgress(int32_t percent) {
    PostWindowMessage(TargetHWND, PM_MSG_THREAD_PROGRESS, static_cast<uintptr_t>(FID), percent);
    // On the calling thread the report is also the moment to serve the other workers' messages and the
    // status callback, which may ask this share to stop.
    if (FPlace == TPMWorkerPlace::wpCallingThread)
        PumpThreadMessages();
}

bool TPMProcessThread::TimeUp() const {
    return FParameters.MaxProcessingTime != 0 && SecondsSince(FStarted) > FParameters.MaxProcessingTime;
}

void TPMProcessThread::Execute() {
    // A priority the system refuses leaves the worker as it is.
    if (FPlace == TPMWorkerPlace::wpOwnThread)
        SetCurrentThreadPriority(tpIdle);
    FParameters.StatusCallback = nullptr;
    FStarted = TPMClock::now();
    TPMResultHolder own;
    TPMMatchList found;
    try {
        const bool stretch = FParameters.StretchCompare != 0;
        const bool rotate = FParameters.RotateSearch != 0;
        auto* tag = reinterpret_cast<void*>(static_cast<intptr_t>(FID));
        if (stretch && rotate)
            SearchStretchedAndTurned(found);
        else if (stretch)
            StretchSearch(FSearchIn, FSearchFor, FParameters, found, tag, FSearchStart, FSearchLength, this);
        else if (rotate)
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
    try {
        if (own.Result.Success != 0 && own.Result.MatchCount > 0) {
            auto handed = std::make_unique<TPMThreadResult>();
            handed->Success = PM_TRUE;
            handed->MatchCount = own.Result.MatchCount;
            handed->Matches = own.Result.Matches;
            own.Result = {};
            if (PostWindowMessage(TargetHWND, PM_MSG_THREAD_RESULT, static_cast<uintptr_t>(FID),
                                  reinterpret_cast<intptr_t>(handed.get())) != 0)
                handed.release(); // the listen object owns it now
        }
    } catch (...) {
    }
    PostWindowMessage(TargetHWND, PM_MSG_THREAD_FINISHED, static_cast<uintptr_t>(FID), 0);
}

void TPMProcessThread::SearchTurned(TPMMatchList& found) {
    const TPMAngleShare share = AngleShare(FParameters, FID, FTotalThreadCount);
    float angle = static_cast<float>(FParameters.RotateSearchStartDegrees +
                                     static_cast<double>(share.First) * FParameters.RotateSearchStepDegrees);
    TBitmap32 turned(TResamplerKind::rkNearest);
    for (int32_t k = 1; k <= share.Count && !StopRequested(); ++k) {
        // Turns larger than the search-in picture have no position: they are not made.
        if (TurnFits(FSearchFor.Width(), FSearchFor.Height(), angle, FSearchIn)) {
            RotatePicture(FSearchFor, turned, angle);
            TPMResultHolder pass;
            if (!turned.Empty())
                SearchPass(FSearchIn, turned, FParameters, pass.Result, nullptr, {0, 0}, FSearchIn.Height(),
                           this, angle, false);
            if (pass.Result.Success != 0)
                AppendMatches(found, pass.Result);
        }
        angle = angle + FParameters.RotateSearchStepDegrees;
        PostProgress(static_cast<int32_t>(static_cast<double>(k) / share.Count * 100.0));
        if (TimeUp())
            RequestStop();
    }
}

void TPMProcessThread::SearchStretchedAndTurned(TPMMatchList& found) {
    const auto copy = PrepareStretchCopy(FSearchFor);
    if (copy == nullptr)
        return;
    TPMStretchRange range;
    if (!UsableStretchRange(FParameters, FSearchIn, true, range))
        return;
    const TPMAngleShare share = AngleShare(FParameters, FID, FTotalThreadCount);
    const double heights = static_cast<double>(range.MaxH) - range.MinH + 1;
    const double total = (static_cast<double>(range.MaxW) - range.MinW + 1) * heights * share.Count;
    // Progress counts every size of the range, the ones passed over included (see TPMStretchRange).
    double done = static_cast<double>(range.LowW - range.MinW) * heights * share.Count;
    TBitmap32 stretched(TResamplerKind::rkNearest);
    TBitmap32 turned(TResamplerKind::rkNearest);
    for (int64_t sw = range.LowW; sw <= range.HighW && !StopRequested(); ++sw) {
        done += static_cast<double>(range.LowH - range.MinH) * share.Count;
        for (int64_t sh = range.LowH; sh <= range.HighH && !StopRequested(); ++sh) {
            // Made only for the first angle of the share whose turn fits in the search-in picture.
            bool made = false;
            float angle =
                static_cast<float>(FParameters.RotateSearchStartDegrees +
                                   static_cast<double>(share.First) * FParameters.RotateSearchStepDegrees);
            for (int32_t k = 0; k < share.Count && !StopRequested(); ++k) {
                if (TurnFits(sw, sh, angle, FSearchIn)) {
                    if (!made &&
                        !RescaleDibToPicture(copy->Dib, stretched, static_cast<int32_t>(sw),
                                             static_cast<int32_t>(sh), FParameters.StretchResampler)) {
                        done += share.Count - k;
                        break;
                    }
                    made = true;
                    RotatePicture(stretched, turned, angle);
                    TPMResultHolder pass;
                    if (!turned.Empty())
                        SearchPass(FSearchIn, turned, FParameters, pass.Result, nullptr, {0, 0},
                                   FSearchIn.Height(), this, angle, false);
                    if (pass.Result.Success != 0)
                        AppendMatches(found, pass.Result);
                }
                angle = angle + FParameters.RotateSearchStepDegrees;
                PostProgress(static_cast<int32_t>(done / total * 100.0));
                done += 1;
                if (TimeUp())
                    RequestStop();
            }
        }
        done += static_cast<double>(range.MaxH - range.HighH) * share.Count;
    }
}

// ---- listen object ------------------------------------------------------------------------------------

TPMProcessThreadListenObject::TPMProcessThreadListenObject(TPMStatusCallback statusCallback, void* user,
                                                           int32_t threadCount)
    : FThreads(static_cast<size_t>(threadCount), nullptr),
      FThreadProgresses(static_cast<size_t>(threadCount), 0.0f), FStatusCallback(statusCallback), User(user),
      FWindow([this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
          return HandleMessage(message, wParam, lParam);
      }) {}

TPMProcessThreadListenObject::~TPMProcessThreadListenObject() {
    ClearResult(PMResult);
}

void TPMProcessThreadListenObject::AddThread(int32_t index, TPMProcessThread* thread) {
    FThreads[static_cast<size_t>(index)] = thread;
    ++FActiveThreads;
}

void TPMProcessThreadListenObject::StopAll() {
    for (TPMProcessThread* thread : FThreads)
        if (thread != nullptr)
            thread->RequestStop();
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
    FThreadProgresses[static_cast<size_t>(threadID)] = static_cast<float>(progress);
    double sum = 0;
    for (float value : FThreadProgresses)
        sum += value;
    const double average = sum / static_cast<double>(FThreadProgresses.size());
    if (FStatusCallback != nullptr && FStatusCallback(average, PM_STATUS_PROGRESS, User) != 0)
        StopAll();
}

void TPMProcessThreadListenObject::ReceiveThreadResult(int32_t, std::unique_ptr<TPMThreadResult> owned) {
    TPMResult source{};
    source.MatchCount = owned->MatchCount;
    source.Matches = owned->Matches;
    AppendResult(PMResult, source);
    PMResult.Success = PM_TRUE;
}

void TPMProcessThreadListenObject::ReceiveThreadFinished(int32_t threadID) {
    FThreads[static_cast<size_t>(threadID)] = nullptr;
    --FActiveThreads;
    if (FActiveThreads < 1)
        Ready = true;
}

// ---- the parallel search --------------------------------------------------------------------------------

int32_t ParallelWorkerCount(const TPMProcessParameters& p, const TBitmap32& searchIn) {
    const int64_t processors = GetLogicalProcessorCount();
    int64_t count = p.MultiThreadCount <= 0 ? processors : p.MultiThreadCount;
    count = std::min(count, processors * MaxWorkersPerProcessor);
    // Each worker takes a run of angles, or a band of rows; one with nothing to do would only wait.
    const int64_t shares = p.RotateSearch != 0 ? RotateStepCount(p) : searchIn.Height();
    count = std::min(count, shares);
    return static_cast<int32_t>(std::max<int64_t>(count, 1));
}

int32_t ParallelSearch(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                       TPMResult& result, void* user) {
    try {
        if (p.MultiThreadCount < 0)
            return PM_ERROR_PROCESSING;
        const int32_t n = ParallelWorkerCount(p, searchIn);
        TPMProcessThreadListenObject listen(p.StatusCallback, user, n);
        // Declared after the listen object so that workers are joined before its window goes away.
        std::vector<std::unique_ptr<TPMProcessThread>> workers;
        // Whatever ends the search, no worker goes on reading the pictures: they are stopped, joined,
        // and what they posted meanwhile is taken in (and released with the listen object).
        struct TStopGuard {
            TPMProcessThreadListenObject& Listen;
            std::vector<std::unique_ptr<TPMProcessThread>>& Workers;
            ~TStopGuard() {
                Listen.StopAll();
                Workers.clear();
                PumpThreadMessages();
            }
        } guard{listen, workers};
        workers.reserve(static_cast<size_t>(n));
        // The calling thread takes the first share itself: it would only wait otherwise, and the search
        // then never depends on idle threads alone getting a processor.
        bool failed = false;
        for (int32_t i = 0; i < n; ++i) {
            const TPMBand band = BandOfWorker(searchIn.Height(), i, n);
            try {
                workers.push_back(std::make_unique<TPMProcessThread>(
                    searchIn, searchFor, p, user, TPoint{0, band.Start}, band.Length, listen.Handle(), i, n,
                    i == 0 ? TPMWorkerPlace::wpCallingThread : TPMWorkerPlace::wpOwnThread));
            } catch (...) {
                failed = true;
                break;
            }
            listen.AddThread(i, workers.back().get());
        }
        // After a failed start the calling thread's share is asked to stop too; it still runs, to its
        // first check, so that it reports its end like every other worker.
        if (failed)
            listen.StopAll();
        if (!workers.empty())
            workers.front()->RunHere();
        listen.WaitUntilReady();
        if (failed || listen.Failed())
            return PM_ERROR_PROCESSING;
        result = listen.PMResult;
        listen.PMResult = {};
        return PM_OK;
    } catch (...) {
        return PM_ERROR_PROCESSING;
    }
}
