// The search queue through its exports, as a caller uses it: every delivered result held to a direct
// Pictomatch_Compare of the same objects, on several workers, by callback and by posted block, with jobs
// dropped, queues freed and callbacks re-entering the queue while workers run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "QueueTestSupport.h"
#include "SearchTestSupport.h"
#include "library/queues/QueueWorker.h"
#include "platform/ThreadPriority.h"

namespace {

// The message ID the queue is told to post result blocks under; TResultWindow's procedure expects
// every arrival to carry it.
constexpr uint32_t ResultMessage = FirstUserMessage + 7;

// Shown when no platform's name holds the PoCL name, or when an engine cannot be made on that
// platform.
constexpr const char* PoclMissing =
    "no PoCL OpenCL platform: install the Debian packages pocl-opencl-icd and "
    "ocl-icd-libopencl1";

// What one WorkID received. Status stays -1 until a delivery is recorded. Times counts every
// delivery for the WorkID, so a job delivered twice shows as 2 rather than hiding behind the later
// copy.
struct TDelivered {
    int32_t Status = -1;
    bool Success = false;
    // A copy of the matches, so the result's own memory may be released once the callback returns
    // or the block is freed.
    std::vector<TPMResultMatches> Matches;
    void* User = nullptr;
    int Times = 0;
};

// What arrived for each WorkID, by callback (on the workers) or by posted block (on the test thread).
class TDeliveries {
public:
    // Called from worker threads and from the test thread's window procedure, so every field is
    // written under FLock. The closing notify_all wakes WaitFor and WaitForWork.
    void Record(int32_t status, void* workID, const TPMResult& result, void* user) {
        std::lock_guard lock(FLock);
        // operator[] makes the entry at a WorkID's first delivery. A second delivery overwrites
        // the fields but still raises Times.
        TDelivered& d = FByWork[reinterpret_cast<uintptr_t>(workID)];
        d.Status = status;
        d.Success = result.Success != 0;
        // A null Matches pointer gives an empty vector whatever MatchCount says: null with a count
        // of 3 becomes assign(nullptr, nullptr).
        d.Matches.assign(result.Matches,
                         result.Matches + (result.Matches != nullptr ? result.MatchCount : 0));
        d.User = user;
        ++d.Times;
        // FTotal counts repeats too, so WaitFor(n) can be met by duplicates. ExpectAsDirect's
        // check that Times is 1 is what catches those.
        ++FTotal;
        // Arrival order over all WorkIDs. The balance test splits it by side to check that each
        // list is worked first in, first out.
        FOrder.push_back(reinterpret_cast<uintptr_t>(workID));
        FChanged.notify_all();
    }
    // False only when DeliveryTimeout passes with fewer than total deliveries recorded.
    bool WaitFor(int total) {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, DeliveryTimeout, [&] { return FTotal >= total; });
    }
    // Waits for one WorkID's first delivery, however many others arrive before or after it.
    bool WaitForWork(uintptr_t workID) {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, DeliveryTimeout, [&] { return FByWork.count(workID) != 0; });
    }
    int Total() {
        std::lock_guard lock(FLock);
        return FTotal;
    }
    // Returns a copy, so the caller can read it while workers are still recording.
    std::map<uintptr_t, TDelivered> ByWork() {
        std::lock_guard lock(FLock);
        return FByWork;
    }
    std::vector<uintptr_t> Order() {
        std::lock_guard lock(FLock);
        return FOrder;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::map<uintptr_t, TDelivered> FByWork;
    std::vector<uintptr_t> FOrder;
    int FTotal = 0;
};

// The queue's callback. user is the TDeliveries that CPUQueueParameters stored as p.User. It is
// passed on as the recorded User, so tests can compare it with p.User.
void RecordByCallback(int32_t status, void* workID, TPMResult* result, void* user) {
    static_cast<TDeliveries*>(user)->Record(status, workID, *result, user);
}

// A window on the test thread that records every posted block and releases it as a receiver must.
class TResultWindow {
public:
    // The procedure runs only when the test thread dispatches messages (PumpUntil,
    // PumpThreadMessages), never on a worker. Each block is copied by Record before it is freed.
    explicit TResultWindow(TDeliveries& deliveries)
        : FWindow([&deliveries](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
              EXPECT_EQ(message, ResultMessage);
              EXPECT_EQ(lParam, 0);
              // The block pointer travels in wParam, and lParam stays 0.
              auto* block = reinterpret_cast<TPMSearchQueueResult*>(wParam);
              deliveries.Record(block->Status, block->WorkID, block->Result, block->User);
              // The free reports PM_TRUE and clears the pointer. A second free of the same block
              // would then find null.
              EXPECT_EQ(Pictomatch_FreeSearchQueueResult(&block), PM_TRUE);
              EXPECT_EQ(block, nullptr);
              return 0;
          }) {}
    TMessageWindowRecord* Handle() const { return FWindow.Handle(); }

private:
    TMessageWindow FWindow;
};

// A CPU-only queue (mode 0). A null byCallback leaves the callback unset, and a null window leaves
// posting off, so each route can be switched alone. The arguments test passes 0 workers. User is
// byCallback even when only the window is used, so posted blocks then carry null.
TPMSearchQueueParameters CPUQueueParameters(uint32_t workers, TDeliveries* byCallback,
                                            TMessageWindowRecord* window) {
    TPMSearchQueueParameters p{};
    p.ProcessingMode = 0;
    p.CPUThreads = workers;
    p.CPUThreadsPriority = 3;
    // RecordByCallback casts User back to TDeliveries, so the callback is set only together with a
    // User that points to one.
    p.SearchQueueMatchCallback = byCallback != nullptr ? &RecordByCallback : nullptr;
    p.SearchQueueMatchMessageHandle = window;
    p.SearchQueueMatchMessageID = static_cast<int32_t>(ResultMessage);
    p.User = byCallback;
    return p;
}

// Builds a work record that borrows both objects. Its AutoFree flags keep their value-initialised
// zero, whereas OwnedJob sets them to PM_TRUE.
TPMSearchQueueWork Job(const TPMObject& in, const TPMObject& forPicture, const TPMProcessParameters& p,
                       uintptr_t workID, int32_t searchMode = 0) {
    TPMSearchQueueWork w{};
    w.PMObjectSearchIn = in;
    w.PMObjectSearchFor = forPicture;
    w.Parameters = p;
    w.SearchMode = searchMode;
    // WorkID is an integer cast to a pointer. Deliveries are keyed on it, and the tests start
    // their ids at 1.
    w.WorkID = reinterpret_cast<void*>(workID);
    return w;
}

// A job handed over whole: the queue frees both objects.
TPMSearchQueueWork OwnedJob(uint32_t seed, uintptr_t workID) {
    // The needle is the 8 x 8 crop at (10, 7), so an exact search finds exactly one match there.
    // The lifetime tests check that position.
    TBitmap32 in = NoisePicture(64, 48, seed);
    TQueueObject inObject(in);
    TQueueObject forObject(Crop(in, 10, 7, 8, 8));
    // Release empties both holders, so their destructors at scope end free empty records. The
    // objects now live only in the job.
    TPMSearchQueueWork w = Job(inObject.Release(), forObject.Release(), ExactParameters(), workID);
    w.AutoFreeSearchInPMObject = PM_TRUE;
    w.AutoFreeSearchForPMObject = PM_TRUE;
    return w;
}

// Searches whose direct results are known: several pictures, needles found once, twice or not at all,
// several rules, a needle larger than its picture (5) and an object without a picture (4).
class TSearchSet {
public:
    // For each of three seeds, the 12 x 10 crop at (20, 30) is pasted again at (100, 90), so it is
    // found twice. The 20 x 20 crop at (140, 100) ends exactly at the 160 x 120 corner. The third
    // needle is cut from a different noise picture. The last needle, 200 x 20, is wider than the
    // picture. That gives 3 x 4 pairs here, plus one below.
    TSearchSet() {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            TBitmap32 in = NoisePicture(160, 120, seed);
            const TBitmap32 twice = Crop(in, 20, 30, 12, 10);
            Paste(in, twice, 100, 90);
            // The object is made after the paste, so it holds both copies of the twice-found crop.
            FObjects.push_back(std::make_unique<TQueueObject>(in));
            const size_t inIndex = FObjects.size() - 1;
            for (const TBitmap32& needle :
                 {twice, Crop(in, 140, 100, 20, 20), Crop(NoisePicture(30, 30, 99), 0, 0, 16, 16),
                  NoisePicture(200, 20, seed)}) {
                // Each needle is paired with the search-in object made just before it, by index
                // into FObjects.
                FObjects.push_back(std::make_unique<TQueueObject>(needle));
                FPairs.emplace_back(inIndex, FObjects.size() - 1);
            }
        }
        FObjects.push_back(std::make_unique<TQueueObject>(NoisePicture(8, 8, 5)));
        // After this free the object's record names no picture. Its pair gives whatever code
        // Pictomatch_Compare returns for such an object, and Direct records that code.
        Pictomatch_FreeObject(&FObjects.back()->Object); // holds no picture from here on
        // Index 0 is the first seed's search-in object.
        FPairs.emplace_back(0, FObjects.size() - 1);

        // Three rule sets, used in this order: exact; ARGB with a per-channel tolerance of 40 and
        // a difference tolerance of 4; and exact stopped at the first match.
        TPMProcessParameters tolerant = ExactParameters();
        tolerant.CompareType = PM_COMPARE_ARGB;
        tolerant.ARGBRTolerance = tolerant.ARGBGTolerance = tolerant.ARGBBTolerance = 40;
        tolerant.DifferenceTolerance = 4;
        TPMProcessParameters first = ExactParameters();
        first.MultipleMatchesMax = 1;
        FParameters = {ExactParameters(), tolerant, first};
    }

    // 13 pairs x 3 rule sets = 39 entries.
    size_t Count() const { return FPairs.size() * FParameters.size(); }

    // The index walks every pair under one rule set before moving to the next set, and wraps past
    // Count. Index 14 gives pair 1 under the tolerant set, and index 40 gives pair 1 under the
    // exact set. So job i and job i + 39 are the same search.
    TPMSearchQueueWork Work(size_t index, uintptr_t workID, int32_t searchMode = 0) const {
        const auto& [in, forPicture] = FPairs[index % FPairs.size()];
        return Job(FObjects[in]->Object, FObjects[forPicture]->Object,
                   FParameters[(index / FPairs.size()) % FParameters.size()], workID, searchMode);
    }

    // Pictomatch_Compare on the same objects and parameters, done once per entry.
    const TSearchOutcome& Direct(size_t index) const {
        // Entries are indexed modulo Count, so indexes 1 and 40 share one cached outcome.
        const size_t entry = index % Count();
        // The lock also covers the compare, so each entry is computed once even when several
        // threads ask for it.
        std::lock_guard lock(FDirectLock);
        if (FDirect.count(entry) == 0) {
            // The WorkID is not used here; only the two objects and the parameters matter.
            const TPMSearchQueueWork w = Work(entry, 0);
            TPMResult result{};
            TSearchOutcome& o = FDirect[entry];
            o.Code = Pictomatch_Compare(&w.PMObjectSearchIn, &w.PMObjectSearchFor, &w.Parameters, &result,
                                        nullptr);
            o.Success = result.Success != 0;
            // The matches are copied before Pictomatch_FreeResult releases them.
            if (result.Matches != nullptr)
                o.Matches.assign(result.Matches, result.Matches + result.MatchCount);
            Pictomatch_FreeResult(&result);
        }
        // The reference stays valid, because inserting later entries into a std::map moves no
        // existing element.
        return FDirect.at(entry);
    }

private:
    // Jobs from Work borrow these records. The set must therefore outlive every queue that runs
    // them, which is why each test declares the set before it creates the queue and frees the
    // queue first.
    std::vector<std::unique_ptr<TQueueObject>> FObjects;
    std::vector<std::pair<size_t, size_t>> FPairs;
    std::vector<TPMProcessParameters> FParameters;
    mutable std::mutex FDirectLock;
    mutable std::map<size_t, TSearchOutcome> FDirect;
};

// The status and the match count are asserted rather than expected, so that a mismatch there stops
// the comparison before matches would be paired at the wrong index. Matches are compared in the
// order they were delivered.
void ExpectAsDirect(const TDelivered& got, const TSearchOutcome& direct, const std::string& what) {
    EXPECT_EQ(got.Times, 1) << what;
    ASSERT_EQ(got.Status, direct.Code) << what;
    EXPECT_EQ(got.Success, direct.Success) << what;
    ASSERT_EQ(got.Matches.size(), direct.Matches.size()) << what;
    for (size_t i = 0; i < got.Matches.size(); ++i) {
        const TPMResultMatches& a = got.Matches[i];
        const TPMResultMatches& b = direct.Matches[i];
        EXPECT_TRUE(SameMatch(a, b)) << what << " match " << i;
    }
}

enum TDeliveryWay { dwCallback, dwWindow, dwBoth };

// Gives case names such as "8WorkersBoth", made from the worker count and the way.
std::string DeliveryCaseName(const ::testing::TestParamInfo<std::tuple<uint32_t, TDeliveryWay>>& info) {
    static const char* const ways[] = {"Callback", "Window", "Both"};
    return std::to_string(std::get<0>(info.param)) + "Workers" + ways[std::get<1>(info.param)];
}

class SearchQueueDelivery : public ::testing::TestWithParam<std::tuple<uint32_t, TDeliveryWay>> {};

TEST_P(SearchQueueDelivery, EveryJobIsDeliveredOnceAsTheDirectSearchFindsIt) {
    const auto [workers, way] = GetParam();
    const TSearchSet set;
    TDeliveries byCallback;
    TDeliveries byWindow;
    TResultWindow window(byWindow);
    // dwCallback uses only the callback, dwWindow only posting, and dwBoth both routes for every
    // job.
    const bool callback = way != dwWindow;
    const bool posted = way != dwCallback;
    const TPMSearchQueueParameters p =
        CPUQueueParameters(workers, callback ? &byCallback : nullptr, posted ? window.Handle() : nullptr);
    void* queue = Pictomatch_CreateSearchQueue(&p);
    ASSERT_NE(queue, nullptr);

    // Twice the set: 78 jobs with WorkIDs 1 to 78. Each entry is searched twice under different
    // ids.
    const int jobs = static_cast<int>(set.Count() * 2);
    for (int i = 0; i < jobs; ++i) {
        const TPMSearchQueueWork w = set.Work(static_cast<size_t>(i), static_cast<uintptr_t>(i + 1));
        ASSERT_EQ(Pictomatch_AddSearchWork(queue, &w), PM_OK);
    }
    // Callback deliveries wake a condition variable. Posted blocks are recorded only while this
    // thread pumps its messages, hence PumpUntil.
    if (callback) {
        EXPECT_TRUE(byCallback.WaitFor(jobs)) << byCallback.Total() << " of " << jobs << " delivered";
    }
    if (posted) {
        EXPECT_TRUE(PumpUntil([&] { return byWindow.Total() >= jobs; }))
            << byWindow.Total() << " of " << jobs << " posted";
    }
    EXPECT_EQ(Pictomatch_FreeSearchQueue(&queue), PM_OK);
    // Freeing does not clear the caller's variable. The queue is still not used after this.
    EXPECT_NE(queue, nullptr) << "the caller's handle variable stays as it was";
    // Dispatches any block still waiting after the wait, so that a late duplicate would be
    // recorded and show as Times 2.
    PumpThreadMessages();

    for (TDeliveries* deliveries : {&byCallback, &byWindow}) {
        // A route that was not set up must have received nothing.
        if ((deliveries == &byCallback && !callback) || (deliveries == &byWindow && !posted)) {
            EXPECT_EQ(deliveries->Total(), 0);
            continue;
        }
        const std::map<uintptr_t, TDelivered> got = deliveries->ByWork();
        ASSERT_EQ(got.size(), static_cast<size_t>(jobs));
        for (int i = 0; i < jobs; ++i) {
            const TDelivered& d = got.at(static_cast<uintptr_t>(i + 1));
            // Both routes carry p.User back: the callback's user argument and the block's User
            // field. In the window-only case that is null.
            EXPECT_EQ(d.User, p.User);
            ExpectAsDirect(d, set.Direct(static_cast<size_t>(i)),
                           std::string(deliveries == &byCallback ? "callback" : "window") + " job " +
                               std::to_string(i + 1));
        }
    }
}

// 3 worker counts x 3 ways = 9 cases.
INSTANTIATE_TEST_SUITE_P(Workers, SearchQueueDelivery,
                         ::testing::Combine(::testing::Values(1u, 2u, 8u),
                                            ::testing::Values(dwCallback, dwWindow, dwBoth)),
                         DeliveryCaseName);

TEST(SearchQueueArguments, NullAndInvalidArgumentsGetTheirCodes) {
    EXPECT_EQ(Pictomatch_CreateSearchQueue(nullptr), nullptr);
    // A device record with no engine. The queue accepts it, but a job run on it fails.
    const TPMOCLDevice device{nullptr, 0, 0};
    // Modes 1 and 2 need device records. A count of 1 with a null OCLDevices pointer is refused,
    // while the same count with a record is accepted.
    for (const int32_t mode : {1, 2}) {
        TPMSearchQueueParameters p = CPUQueueParameters(1, nullptr, nullptr);
        p.ProcessingMode = mode;
        p.OCLDeviceCount = 1;
        EXPECT_EQ(Pictomatch_CreateSearchQueue(&p), nullptr) << "mode " << mode << " without devices";
        p.OCLDevices = const_cast<TPMOCLDevice*>(&device);
        void* queue = Pictomatch_CreateSearchQueue(&p);
        EXPECT_NE(queue, nullptr) << "mode " << mode << " with a device record";
        EXPECT_EQ(Pictomatch_FreeSearchQueue(&queue), PM_OK);
    }

    // A variable holding null and a null pointer to a variable both report
    // PM_ERROR_NO_SEARCH_QUEUE.
    void* none = nullptr;
    EXPECT_EQ(Pictomatch_FreeSearchQueue(&none), PM_ERROR_NO_SEARCH_QUEUE);
    EXPECT_EQ(Pictomatch_FreeSearchQueue(nullptr), PM_ERROR_NO_SEARCH_QUEUE);
    EXPECT_EQ(Pictomatch_AbortSearchQueue(nullptr), PM_ERROR_NO_SEARCH_QUEUE);
    const TSearchSet set;
    const TPMSearchQueueWork work = set.Work(0, 1);
    EXPECT_EQ(Pictomatch_AddSearchWork(nullptr, &work), PM_ERROR_NO_SEARCH_QUEUE);
    // Freeing a result block reports PM_FALSE both for a null argument and for a pointer to null.
    EXPECT_EQ(Pictomatch_FreeSearchQueueResult(nullptr), PM_FALSE);
    TPMSearchQueueResult* noBlock = nullptr;
    EXPECT_EQ(Pictomatch_FreeSearchQueueResult(&noBlock), PM_FALSE);

    // CPU workers only (one per logical processor): an OpenCL job and unknown modes are refused, a
    // job for either side goes to the CPU.
    TDeliveries deliveries;
    TPMSearchQueueParameters cpu = CPUQueueParameters(0, &deliveries, nullptr);
    void* queue = Pictomatch_CreateSearchQueue(&cpu);
    ASSERT_NE(queue, nullptr);
    // A null work record is refused with PM_ERROR_UNEXPECTED.
    EXPECT_EQ(Pictomatch_AddSearchWork(queue, nullptr), PM_ERROR_UNEXPECTED);
    for (const int32_t mode : {1, 7, -1}) {
        const TPMSearchQueueWork refused = set.Work(0, 1, mode);
        EXPECT_EQ(Pictomatch_AddSearchWork(queue, &refused), PM_ERROR_UNEXPECTED) << "search mode " << mode;
    }
    // Mode 2 (either side) goes to the CPU list here. It runs entry 0, so its status is entry 0's
    // direct code.
    const TPMSearchQueueWork either = set.Work(0, 2, 2);
    EXPECT_EQ(Pictomatch_AddSearchWork(queue, &either), PM_OK);
    EXPECT_TRUE(deliveries.WaitFor(1));
    EXPECT_EQ(Pictomatch_FreeSearchQueue(&queue), PM_OK);
    // Read after the free; ByWork is a copy kept by the test.
    EXPECT_EQ(deliveries.ByWork().at(2).Status, set.Direct(0).Code);

    // Both sides, but no OpenCL device: a job for either side runs on the CPU rather than wait for ever
    // on a list that no worker serves.
    TDeliveries bothSides;
    TPMSearchQueueParameters noDevice = CPUQueueParameters(1, &bothSides, nullptr);
    noDevice.ProcessingMode = 2;
    const TPMOCLDevice noEngine{nullptr, 0, 0};
    noDevice.OCLDevices = const_cast<TPMOCLDevice*>(&noEngine);
    // A device pointer is given, but the count is 0, so no OpenCL worker is made.
    noDevice.OCLDeviceCount = 0;
    queue = Pictomatch_CreateSearchQueue(&noDevice);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(Pictomatch_AddSearchWork(queue, &either), PM_OK);
    EXPECT_TRUE(bothSides.WaitFor(1)) << "the job was left on the OpenCL side";
    EXPECT_EQ(Pictomatch_FreeSearchQueue(&queue), PM_OK);

    // An unknown processing mode makes a queue without workers or lists: every job is refused.
    TPMSearchQueueParameters unknown = CPUQueueParameters(1, nullptr, nullptr);
    // Creation still succeeds. Abort and free report PM_OK on this queue too.
    unknown.ProcessingMode = 3;
    queue = Pictomatch_CreateSearchQueue(&unknown);
    ASSERT_NE(queue, nullptr);
    for (const int32_t mode : {0, 1, 2}) {
        const TPMSearchQueueWork refused = set.Work(0, 1, mode);
        EXPECT_EQ(Pictomatch_AddSearchWork(queue, &refused), PM_ERROR_UNEXPECTED) << "search mode " << mode;
    }
    EXPECT_EQ(Pictomatch_AbortSearchQueue(queue), PM_OK);
    EXPECT_EQ(Pictomatch_FreeSearchQueue(&queue), PM_OK);
}

// Holds the jobs named by HeldIDs inside the callback until the gate opens.
struct TGatedDeliveries {
    // The callback records each job before it may block in Gate.Pass. A held job is therefore
    // already counted, and its worker stays busy, so later jobs wait in the lists.
    TDeliveries Deliveries;
    TGate Gate;
    std::vector<uintptr_t> HeldIDs;
    void* Queue = nullptr;

    // Only the WorkIDs in HeldIDs pass the gate. All other deliveries return at once.
    static void Callback(int32_t status, void* workID, TPMResult* result, void* user) {
        auto* self = static_cast<TGatedDeliveries*>(user);
        self->Deliveries.Record(status, workID, *result, user);
        for (const uintptr_t held : self->HeldIDs)
            if (held == reinterpret_cast<uintptr_t>(workID))
                self->Gate.Pass();
    }
};

TEST(SearchQueueBalance, EitherSideJobGoesToTheShorterListTiesToOpenCLAndEachListIsFirstInFirstOut) {
    // The OpenCL worker's record names no engine, so its jobs report 12 and show which side ran them.
    const TSearchSet set;
    TGatedDeliveries gated;
    gated.HeldIDs = {1, 2};
    const TPMOCLDevice device{nullptr, 0, 0};
    // One CPU worker and one OpenCL worker, the latter for the single device record.
    TPMSearchQueueParameters p = CPUQueueParameters(1, nullptr, nullptr);
    p.ProcessingMode = 2;
    p.OCLDevices = const_cast<TPMOCLDevice*>(&device);
    p.OCLDeviceCount = 1;
    p.OCLThreadPriority = 99; // not a level: stays normal
    p.SearchQueueMatchCallback = &TGatedDeliveries::Callback;
    p.User = &gated;
    void* queue = Pictomatch_CreateSearchQueue(&p);
    ASSERT_NE(queue, nullptr);

    // Every job is entry 0; only the WorkID and the mode differ. So the status alone shows which
    // side ran a job.
    const auto add = [&](uintptr_t id, int32_t mode) {
        const TPMSearchQueueWork w = set.Work(0, id, mode);
        ASSERT_EQ(Pictomatch_AddSearchWork(queue, &w), PM_OK) << id;
    };
    // Job 1 takes the CPU worker and job 2 the OpenCL worker. Both are held, so the jobs added
    // next wait in their lists.
    add(1, 0);
    add(2, 1);
    ASSERT_TRUE(gated.Gate.WaitForHeld(2)) << "both workers are busy";
    for (const uintptr_t id : {10, 11, 12})
        add(id, 0);
    for (const uintptr_t id : {20, 21, 22})
        add(id, 1);
    add(30, 2); // three waiting on each side: OpenCL
    add(31, 2); // three on the CPU side, four on the OpenCL side: CPU
    // Each worker now drains its own list. WaitFor(10) covers the 2 held jobs and the 8 that
    // waited.
    gated.Gate.Open();
    ASSERT_TRUE(gated.Deliveries.WaitFor(10));
    EXPECT_EQ(Pictomatch_FreeSearchQueue(&queue), PM_OK);

    const std::map<uintptr_t, TDelivered> got = gated.Deliveries.ByWork();
    // The CPU side gives entry 0's direct code. The OpenCL side gives
    // PM_ERROR_OPENCL_SET_SEARCH_IN, because its record names no engine.
    const int32_t cpuStatus = set.Direct(0).Code;
    for (const uintptr_t id : {1, 10, 11, 12, 31})
        EXPECT_EQ(got.at(id).Status, cpuStatus) << "job " << id << " ran on the CPU side";
    for (const uintptr_t id : {2, 20, 21, 22, 30})
        EXPECT_EQ(got.at(id).Status, PM_ERROR_OPENCL_SET_SEARCH_IN)
            << "job " << id << " ran on the OpenCL side";
    std::vector<uintptr_t> cpuOrder;
    std::vector<uintptr_t> openCLOrder;
    // Each side has one worker, so its arrival order is its processing order. This order must
    // equal the order in which the jobs were added.
    for (const uintptr_t id : gated.Deliveries.Order())
        (got.at(id).Status == cpuStatus ? cpuOrder : openCLOrder).push_back(id);
    EXPECT_EQ(cpuOrder, (std::vector<uintptr_t>{1, 10, 11, 12, 31}));
    EXPECT_EQ(openCLOrder, (std::vector<uintptr_t>{2, 20, 21, 22, 30}));
}

TEST(SearchQueueLifetime, AbortDropsWaitingJobsWithTheirObjectsAndRunningJobsAreStillDelivered) {
    const TSearchSet set;
    TGatedDeliveries gated;
    gated.HeldIDs = {1, 2};
    // Two workers, both held by jobs 1 and 2 (set entries 1 and 2).
    TPMSearchQueueParameters p = CPUQueueParameters(2, nullptr, nullptr);
    p.SearchQueueMatchCallback = &TGatedDeliveries::Callback;
    p.User = &gated;
    void* queue = Pictomatch_CreateSearchQueue(&p);
    ASSERT_NE(queue, nullptr);
    for (const uintptr_t id : {1, 2}) {
        const TPMSearchQueueWork w = set.Work(id, id);
        ASSERT_EQ(Pictomatch_AddSearchWork(queue, &w), PM_OK);
    }
    ASSERT_TRUE(gated.Gate.WaitForHeld(2));
    // Ten owned jobs wait behind the held ones. Aborting drops them, and their objects are freed
    // by the queue.
    for (uintptr_t id = 100; id < 110; ++id) {
        const TPMSearchQueueWork w = OwnedJob(static_cast<uint32_t>(id), id); // freed unsearched (leak check)
        ASSERT_EQ(Pictomatch_AddSearchWork(queue, &w), PM_OK);
    }
    // The abort comes before the gate opens, so only the ten waiting jobs are dropped. Jobs 1 and
    // 2 are already inside their callbacks.
    EXPECT_EQ(Pictomatch_AbortSearchQueue(queue), PM_OK);
    gated.Gate.Open();
    ASSERT_TRUE(gated.Deliveries.WaitFor(2));

    // The queue stays usable.
    const TPMSearchQueueWork after = OwnedJob(7, 200);
    ASSERT_EQ(Pictomatch_AddSearchWork(queue, &after), PM_OK);
    ASSERT_TRUE(gated.Deliveries.WaitFor(3));
    EXPECT_EQ(Pictomatch_FreeSearchQueue(&queue), PM_OK);
    const std::map<uintptr_t, TDelivered> got = gated.Deliveries.ByWork();
    // The two held jobs and job 200. No dropped job 100 to 109 was delivered.
    EXPECT_EQ(got.size(), 3u);
    ExpectAsDirect(got.at(1), set.Direct(1), "running job 1");
    ExpectAsDirect(got.at(2), set.Direct(2), "running job 2");
    ASSERT_EQ(got.count(200), 1u);
    ASSERT_EQ(got.at(200).Matches.size(), 1u);
    EXPECT_EQ(got.at(200).Matches[0].Position.X, 10);
}

TEST(SearchQueueLifetime, FreeingWhileJobsRunDeliversWhatRanAndFreesWhatWaited) {
    // By callback and by window: everything a callback saw was also posted, and nothing after the free.
    for (const uint32_t workers : {1u, 2u, 8u}) {
        TDeliveries byCallback;
        TDeliveries byWindow;
        TResultWindow window(byWindow);
        const TPMSearchQueueParameters p = CPUQueueParameters(workers, &byCallback, window.Handle());
        void* queue = Pictomatch_CreateSearchQueue(&p);
        ASSERT_NE(queue, nullptr);
        // 60 owned jobs, each expecting one match at (10, 7).
        constexpr int Jobs = 60;
        for (int i = 0; i < Jobs; ++i) {
            const TPMSearchQueueWork w =
                OwnedJob(static_cast<uint32_t>(i + 1), static_cast<uintptr_t>(i + 1));
            ASSERT_EQ(Pictomatch_AddSearchWork(queue, &w), PM_OK);
        }
        // Freeing after the first delivery leaves later jobs waiting or running when the free
        // begins.
        ASSERT_TRUE(byCallback.WaitFor(1));
        EXPECT_EQ(Pictomatch_FreeSearchQueue(&queue), PM_OK);
        // Read after the free returned. Every callback delivery must also have posted its block
        // before then, since one pump must make the window's count equal it.
        const int delivered = byCallback.Total();
        EXPECT_GE(delivered, 1);
        EXPECT_LE(delivered, Jobs);
        PumpThreadMessages();
        EXPECT_EQ(byWindow.Total(), delivered) << workers << " workers";
        for (const auto& [id, d] : byWindow.ByWork()) {
            EXPECT_EQ(d.Status, PM_OK) << id;
            ASSERT_EQ(d.Matches.size(), 1u) << id;
            EXPECT_EQ(d.Matches[0].Position.X, 10);
            EXPECT_EQ(d.Matches[0].Position.Y, 7);
        }
    }
}

TEST(SearchQueueLifetime, ResultsForAWindowWhoseThreadEndedOrThatIsDestroyedAreReleased) {
    // The window's thread ends while jobs run: posting fails and the queue keeps the blocks to itself.
    TDeliveries byCallback;
    std::unique_ptr<TMessageWindow> orphan;
    // The window is made on a thread that ends at once. Its handle then names a window whose
    // thread is gone, and posting to it fails.
    std::jthread([&] { orphan = std::make_unique<TMessageWindow>(TMessageProcedure{}); }).join();
    TPMSearchQueueParameters p = CPUQueueParameters(2, &byCallback, orphan->Handle());
    void* queue = Pictomatch_CreateSearchQueue(&p);
    ASSERT_NE(queue, nullptr);
    for (int i = 0; i < 20; ++i) {
        const TPMSearchQueueWork w = OwnedJob(static_cast<uint32_t>(i + 1), static_cast<uintptr_t>(i + 1));
        ASSERT_EQ(Pictomatch_AddSearchWork(queue, &w), PM_OK);
    }
    // All 20 still arrive through the callback, even though every posting fails.
    EXPECT_TRUE(byCallback.WaitFor(20));
    EXPECT_EQ(Pictomatch_FreeSearchQueue(&queue), PM_OK);
    // The queue is freed before the window is destroyed, so no worker posts to it afterwards.
    orphan.reset();

    // Blocks posted but never dispatched go to the window's discard procedure when it is destroyed.
    int released = 0;
    // Used both as the procedure and as the discard procedure. It frees each block it receives and
    // counts the frees that report PM_TRUE.
    const auto release = [&released](uint32_t, uintptr_t wParam, intptr_t) -> intptr_t {
        auto* block = reinterpret_cast<TPMSearchQueueResult*>(wParam);
        released += Pictomatch_FreeSearchQueueResult(&block) == PM_TRUE ? 1 : 0;
        return 0;
    };
    // This thread does not pump while the jobs run, so the posted blocks stay undispatched until
    // the window is destroyed.
    auto window = std::make_unique<TMessageWindow>(release, release);
    TDeliveries counted;
    p = CPUQueueParameters(2, &counted, window->Handle());
    queue = Pictomatch_CreateSearchQueue(&p);
    ASSERT_NE(queue, nullptr);
    for (int i = 0; i < 20; ++i) {
        const TPMSearchQueueWork w = OwnedJob(static_cast<uint32_t>(i + 1), static_cast<uintptr_t>(i + 1));
        ASSERT_EQ(Pictomatch_AddSearchWork(queue, &w), PM_OK);
    }
    EXPECT_TRUE(counted.WaitFor(20));
    EXPECT_EQ(Pictomatch_FreeSearchQueue(&queue), PM_OK); // no poster is left: the window may go
    window.reset();
    // One block per job, each released by the discard procedure.
    EXPECT_EQ(released, 20);
}

// Each job's callback adds the next one from inside the worker; the last one aborts, and freeing the
// queue from its own worker is refused instead of waiting for itself.
struct TChain {
    // Deliveries is shared with the test thread. Objects points to the two objects that every
    // chained job borrows.
    TDeliveries Deliveries;
    void* Queue = nullptr;
    std::vector<std::unique_ptr<TQueueObject>>* Objects = nullptr;
    // Starts at -1, so the test can tell that the free was tried. It is atomic because a worker
    // writes it and the test thread reads it.
    std::atomic<int> FreeFromInside{-1};
    static constexpr uintptr_t Last = 40;

    static void Callback(int32_t status, void* workID, TPMResult* result, void* user) {
        auto* self = static_cast<TChain*>(user);
        const uintptr_t id = reinterpret_cast<uintptr_t>(workID);
        // Ids 1 to 39 add the next link and an owned extra with WorkID 1000 + id. The extras match
        // neither branch and are only recorded.
        if (id < Last) {
            const TPMSearchQueueWork next =
                Job((*self->Objects)[0]->Object, (*self->Objects)[1]->Object, ExactParameters(), id + 1);
            EXPECT_EQ(Pictomatch_AddSearchWork(self->Queue, &next), PM_OK);
            // A second job that the abort below may drop, or that runs: either is fine.
            const TPMSearchQueueWork extra = OwnedJob(static_cast<uint32_t>(id), 1000 + id);
            EXPECT_EQ(Pictomatch_AddSearchWork(self->Queue, &extra), PM_OK);
        } else if (id == Last) {
            // The free is given a local copy, so self->Queue still holds the handle for the abort
            // and for the test's own free.
            void* queue = self->Queue;
            // Called on one of this queue's workers, so a free that waited for every worker would
            // wait for this call itself. The test expects PM_ERROR_UNEXPECTED.
            self->FreeFromInside = Pictomatch_FreeSearchQueue(&queue);
            EXPECT_EQ(Pictomatch_AbortSearchQueue(self->Queue), PM_OK);
        }
        // Recording last means that WaitForWork(Last) returns only after link 40 has tried the
        // free and aborted, so FreeFromInside is set by then.
        self->Deliveries.Record(status, workID, *result, user);
    }
};

TEST(SearchQueueLifetime, CallbacksAddWorkAndAbortFromInsideAndCannotFreeTheirOwnQueue) {
    // Declared before the queue and destroyed after it is freed, because the chained jobs borrow
    // these records.
    std::vector<std::unique_ptr<TQueueObject>> objects;
    const TBitmap32 in = NoisePicture(80, 60, 3);
    objects.push_back(std::make_unique<TQueueObject>(in));
    // The needle is the 10 x 10 crop at (30, 20), so each link matches once at x 30.
    objects.push_back(std::make_unique<TQueueObject>(Crop(in, 30, 20, 10, 10)));
    TChain chain;
    chain.Objects = &objects;
    TPMSearchQueueParameters p = CPUQueueParameters(2, nullptr, nullptr);
    p.SearchQueueMatchCallback = &TChain::Callback;
    p.User = &chain;
    chain.Queue = Pictomatch_CreateSearchQueue(&p);
    ASSERT_NE(chain.Queue, nullptr);
    const TPMSearchQueueWork first = Job(objects[0]->Object, objects[1]->Object, ExactParameters(), 1);
    ASSERT_EQ(Pictomatch_AddSearchWork(chain.Queue, &first), PM_OK);

    // Every link of the chain arrives; extras may still be on their way until the queue is freed.
    ASSERT_TRUE(chain.Deliveries.WaitForWork(TChain::Last));
    EXPECT_EQ(Pictomatch_FreeSearchQueue(&chain.Queue), PM_OK);
    EXPECT_EQ(chain.FreeFromInside.load(), PM_ERROR_UNEXPECTED);
    const std::map<uintptr_t, TDelivered> got = chain.Deliveries.ByWork();
    for (uintptr_t id = 1; id <= TChain::Last; ++id) {
        ASSERT_EQ(got.count(id), 1u) << id;
        ASSERT_EQ(got.at(id).Matches.size(), 1u) << id;
        EXPECT_EQ(got.at(id).Matches[0].Position.X, 30);
    }
}

// Mode 1 with a count of 0: an OpenCL list exists, but no worker serves it.
TEST(SearchQueueLifetime, JobsOfAListWithoutWorkersWaitUntilTheQueueIsFreed) {
    // Only OpenCL, without device records: jobs wait; freeing the queue frees their objects.
    const TPMOCLDevice device{nullptr, 0, 0};
    TDeliveries deliveries;
    TPMSearchQueueParameters p = CPUQueueParameters(1, &deliveries, nullptr);
    p.ProcessingMode = 1;
    p.OCLDevices = const_cast<TPMOCLDevice*>(&device);
    p.OCLDeviceCount = 0;
    void* queue = Pictomatch_CreateSearchQueue(&p);
    ASSERT_NE(queue, nullptr);
    for (uintptr_t id = 1; id <= 5; ++id) {
        TPMSearchQueueWork w = OwnedJob(static_cast<uint32_t>(id), id);
        // Ids 1, 3 and 5 get mode 2, and ids 2 and 4 get mode 1. Both land on the OpenCL list,
        // because it is the queue's only list.
        w.SearchMode = static_cast<int32_t>(id % 2 + 1); // the OpenCL list, directly or as the only one
        ASSERT_EQ(Pictomatch_AddSearchWork(queue, &w), PM_OK);
    }
    // There is no CPU list, so mode 0 is refused even though the job's AutoFree flags are set.
    const TPMSearchQueueWork cpuJob = OwnedJob(1, 9);
    EXPECT_EQ(Pictomatch_AddSearchWork(queue, &cpuJob), PM_ERROR_UNEXPECTED);
    // cpuJob is const, so a copy is used to free its objects.
    TPMSearchQueueWork refusedCopy = cpuJob; // a refused job stays the caller's
    Pictomatch_FreeObject(&refusedCopy.PMObjectSearchIn);
    Pictomatch_FreeObject(&refusedCopy.PMObjectSearchFor);
    EXPECT_EQ(Pictomatch_FreeSearchQueue(&queue), PM_OK);
    // No job ran, so nothing was delivered. The free released the five waiting jobs and their
    // objects.
    EXPECT_EQ(deliveries.Total(), 0);
}

TEST(SearchQueueLifetime, ShuttingDownManyIdleWorkersWakesEachOnce) {
    // What freeing a queue does to each side: every idle worker should look at its stop condition once more.
    // A wake per worker stopped made every still-waiting worker look again: n x n / 2 looks in all.
    struct TJob : TMultiThreadObject {};
    // Process is empty because no job is ever added. The destructor waits for the thread to end.
    struct TWorker final : TQueueWorkerThread<TJob> {
        using TQueueWorkerThread::TQueueWorkerThread;
        ~TWorker() override { WaitFor(); }
        void Process(TJob&) override {}
    };
    constexpr uint64_t Workers = 200;
    TQueueJobList<TJob> list;
    std::vector<std::unique_ptr<TWorker>> workers;
    const int queue = 0;
    for (uint64_t k = 0; k < Workers; ++k) {
        workers.push_back(std::make_unique<TWorker>(&queue, list, tpNormal));
        workers.back()->Start();
    }
    // Spins until each of the 200 workers has looked at the empty list once and is waiting.
    while (list.WaitLooks() < Workers)
        std::this_thread::yield();
    // The count before shutdown. Only the looks caused by the shutdown are compared with the
    // bound.
    const uint64_t waiting = list.WaitLooks();
    // Stops every worker and empties the vector.
    ShutDownQueueWorkers(list, workers);
    EXPECT_TRUE(workers.empty());
    // Spurious wake-ups aside, exactly one look each.
    EXPECT_LE(list.WaitLooks() - waiting, 2 * Workers);
}

// Returns the first platform whose name contains the PoCL name, or -1.
int32_t PoclPlatformIndex() {
    // The loop ends at the first index for which Pictomatch_OpenCLGetPlatform returns null.
    for (int32_t i = 0; const char16_t* name = Pictomatch_OpenCLGetPlatform(i); ++i)
        if (std::u16string_view(name).find(u"Portable Computing Language") != std::u16string_view::npos)
            return i;
    return -1;
}

TEST(SearchQueueOpenCL, JobsOnTwoEnginesAndTheCpuMatchTheDirectSearch) {
    const int32_t platform = PoclPlatformIndex();
    ASSERT_GE(platform, 0) << PoclMissing;
    // Two engines on device 0 of the same platform, so the queue runs two OpenCL workers.
    TPMOCLDevice devices[2];
    for (TPMOCLDevice& device : devices) {
        device = Pictomatch_OpenCLInit(platform, 0, PM_COMPARE_EXACT, PM_FALSE, 0);
        ASSERT_NE(device.Instance, nullptr) << PoclMissing;
    }
    const TSearchSet set;
    TDeliveries deliveries;
    TPMSearchQueueParameters p = CPUQueueParameters(1, &deliveries, nullptr);
    p.ProcessingMode = 2;
    p.OCLDevices = devices;
    p.OCLDeviceCount = 2;
    p.OCLThreadPriority = 3;
    void* queue = Pictomatch_CreateSearchQueue(&p);
    ASSERT_NE(queue, nullptr);
    // Exact searches that run, which the engines are made for.
    std::vector<size_t> exact;
    // Only entries under exact rules with more than one match allowed, and whose direct search
    // returns PM_OK.
    for (size_t i = 0; i < set.Count(); ++i)
        if (set.Work(i, 0).Parameters.CompareType == PM_COMPARE_EXACT &&
            set.Work(i, 0).Parameters.MultipleMatchesMax > 1 && set.Direct(i).Code == PM_OK)
            exact.push_back(i);
    uintptr_t id = 0;
    // Three rounds over the same entries. WorkIDs run on across rounds, so the modes cycle 1, 2, 0
    // over the jobs.
    for (int round = 0; round < 3; ++round)
        for (const size_t i : exact) {
            ++id;
            const TPMSearchQueueWork w = set.Work(i, id, static_cast<int32_t>(id % 3));
            ASSERT_EQ(Pictomatch_AddSearchWork(queue, &w), PM_OK);
        }
    EXPECT_TRUE(deliveries.WaitFor(static_cast<int>(id)));
    EXPECT_EQ(Pictomatch_FreeSearchQueue(&queue), PM_OK);
    // The engines can still be freed after the queue is gone, so the queue did not free them.
    for (TPMOCLDevice& device : devices)
        EXPECT_EQ(Pictomatch_OpenCLFree(&device), PM_TRUE) << "the engines stay the caller's";

    const std::map<uintptr_t, TDelivered> got = deliveries.ByWork();
    ASSERT_EQ(got.size(), static_cast<size_t>(id));
    // Replays the adding order to pair each WorkID with its entry.
    id = 0;
    for (int round = 0; round < 3; ++round)
        for (const size_t i : exact) {
            ++id;
            ExpectAsDirect(got.at(id), set.Direct(i),
                           "job " + std::to_string(id) + " mode " + std::to_string(id % 3));
        }
}

// Runs only as pictomatch_search_queue_no_opencl, whose OCL_ICD_VENDORS names an empty folder.
TEST(SearchQueueNoOpenCL, OpenCLJobsReportTheMissingEngineAndTheCpuSideStillWorks) {
    // The engine and error checks below hold only when no OpenCL vendor is installed, which an
    // empty OCL_ICD_VENDORS folder gives.
    const char* vendors = std::getenv("OCL_ICD_VENDORS");
    ASSERT_NE(vendors, nullptr) << "run it as the ctest pictomatch_search_queue_no_opencl";
    ASSERT_TRUE(std::filesystem::is_empty(vendors)) << vendors;
    // With no vendor, no engine is made. The record is still passed as the queue's one device.
    TPMOCLDevice device = Pictomatch_OpenCLInit(0, 0, PM_COMPARE_EXACT, PM_FALSE, 0);
    ASSERT_EQ(device.Instance, nullptr);
    const TSearchSet set;
    TDeliveries deliveries;
    TPMSearchQueueParameters p = CPUQueueParameters(2, &deliveries, nullptr);
    p.ProcessingMode = 2;
    p.OCLDevices = &device;
    p.OCLDeviceCount = 1;
    void* queue = Pictomatch_CreateSearchQueue(&p);
    ASSERT_NE(queue, nullptr);
    const int jobs = static_cast<int>(set.Count());
    for (int i = 0; i < jobs; ++i) {
        // Even jobs go to the CPU (mode 0) and odd jobs to the engineless OpenCL worker (mode 1).
        const TPMSearchQueueWork w = set.Work(static_cast<size_t>(i), static_cast<uintptr_t>(i + 1), i % 2);
        ASSERT_EQ(Pictomatch_AddSearchWork(queue, &w), PM_OK);
    }
    EXPECT_TRUE(deliveries.WaitFor(jobs));
    EXPECT_EQ(Pictomatch_FreeSearchQueue(&queue), PM_OK);
    const std::map<uintptr_t, TDelivered> got = deliveries.ByWork();
    for (int i = 0; i < jobs; ++i) {
        const TDelivered& d = got.at(static_cast<uintptr_t>(i + 1));
        // Odd indexes went to the OpenCL side and can only report the missing engine.
        if (i % 2 == 1)
            EXPECT_EQ(d.Status, PM_ERROR_OPENCL_SET_SEARCH_IN) << "job " << i + 1;
        else
            ExpectAsDirect(d, set.Direct(static_cast<size_t>(i)), "CPU job " + std::to_string(i + 1));
    }
}

} // namespace
