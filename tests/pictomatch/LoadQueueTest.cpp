// The load queue through its exports, as a caller uses it: every loaded object held to a direct
// Pictomatch_CreateObject or Pictomatch_CreateObjectFromBitmapHandle of the same source, on several
// workers, by callback and by posted block, with loads dropped and queues freed while workers run.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "QueueTestSupport.h"
#include "SearchTestSupport.h"
#include "platform/TextCodec.h"

namespace {

constexpr uint32_t LoadedMessage = FirstUserMessage + 9;

// What arrived for one job: the record as delivered and, when this side owns it, the object to free.
struct TLoaded {
    int32_t Status = -1;
    TPMObject Object{};
    std::u16string FileName;
    void* User = nullptr;
    TPMObject* Block = nullptr; // posted blocks, released by the test
    bool Owned = false;         // the callback's object when no window takes it
    int Times = 0;
};

class TLoads {
public:
    ~TLoads() {
        for (auto& [id, loaded] : FByJob) {
            if (loaded.Block != nullptr) {
                EXPECT_EQ(Pictomatch_FreeLoadQueueResult(&loaded.Block), PM_TRUE);
            }
            if (loaded.Owned) {
                EXPECT_EQ(Pictomatch_FreeObject(&loaded.Object), PM_OK);
            }
        }
    }
    void Record(uintptr_t id, int32_t status, const TPMObject& object, TPMObject* block, bool owned) {
        std::lock_guard lock(FLock);
        TLoaded& l = FByJob[id];
        l.Status = status;
        l.Object = object;
        l.FileName = object.FileName != nullptr ? std::u16string(object.FileName) : u"";
        l.User = object.User;
        l.Block = block;
        l.Owned = owned;
        ++l.Times;
        ++FTotal;
        FChanged.notify_all();
    }
    bool WaitFor(int total) {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, DeliveryTimeout, [&] { return FTotal >= total; });
    }
    int Total() {
        std::lock_guard lock(FLock);
        return FTotal;
    }
    // Valid until this collector goes.
    const std::map<uintptr_t, TLoaded>& ByJob() {
        std::lock_guard lock(FLock);
        return FByJob;
    }

    // The callback cannot tell jobs apart by the record (its User is null): jobs are numbered by the
    // order their files or pictures carry, so the callback side keys by a running count per source.
    std::atomic<uintptr_t> NextAnonymous{1};

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::map<uintptr_t, TLoaded> FByJob;
    int FTotal = 0;
};

// The queue's User for the callback: where to record, and whether a window takes the objects.
struct TLoadCallbackUser {
    TLoads* Loads;
    bool WindowOwns;
    TGate* Gate = nullptr;
};

// One load of the set: a file (or a null or missing name), or a bitmap handle (or a null one).
struct TLoadJob {
    std::u16string FileName;
    bool NullName = false;
    TBitmap32 Picture;
    bool FromBitmap = false;
    bool NullBitmap = false;
    TPMCreateObjectParameters Parameters{};
    TBitmapHandleRecord Handle{};
};

std::vector<std::unique_ptr<TLoadJob>> LoadSet() {
    std::vector<std::unique_ptr<TLoadJob>> set;
    TPMCreateObjectParameters resize{};
    resize.ProcessType = PM_PROCESS_RESIZE;
    resize.Dimensions = {20, 20};
    resize.Resampler = 1;
    for (const char* name : {"bmp1-palette.bmp", "bmp16-555.bmp", "bmp16-565.bmp", "bmp4-palette.bmp",
                             "rgb48.png", "no-such-picture.png"})
        for (const TPMCreateObjectParameters& p : {TPMCreateObjectParameters{}, resize}) {
            auto job = std::make_unique<TLoadJob>();
            job->FileName = Utf8ToUtf16(std::string(GW_TEST_FIXTURES) + "/" + name);
            job->Parameters = p;
            set.push_back(std::move(job));
        }
    auto nullName = std::make_unique<TLoadJob>();
    nullName->NullName = true;
    set.push_back(std::move(nullName));
    for (const TPMCreateObjectParameters& p : {TPMCreateObjectParameters{}, resize})
        for (const uint32_t seed : {1u, 2u}) {
            auto job = std::make_unique<TLoadJob>();
            job->FromBitmap = true;
            job->Picture = NoisePicture(40 + static_cast<int32_t>(seed), 30, seed);
            job->Handle = job->Picture.Handle();
            job->Parameters = p;
            set.push_back(std::move(job));
        }
    auto nullBitmap = std::make_unique<TLoadJob>();
    nullBitmap->FromBitmap = true;
    nullBitmap->NullBitmap = true;
    set.push_back(std::move(nullBitmap));
    return set;
}

int32_t AddLoad(void* queue, TLoadJob& job, uintptr_t user) {
    void* tag = reinterpret_cast<void*>(user);
    if (job.FromBitmap)
        return Pictomatch_AddLoadWorkBitmapHandle(queue, job.NullBitmap ? nullptr : &job.Handle,
                                                  &job.Parameters, tag);
    return Pictomatch_AddLoadWork(queue, job.NullName ? nullptr : job.FileName.c_str(), &job.Parameters, tag);
}

// The same load done directly; freed with the holder.
struct TDirectLoad {
    explicit TDirectLoad(TLoadJob& job) {
        Code = job.FromBitmap ? Pictomatch_CreateObjectFromBitmapHandle(
                                    job.NullBitmap ? nullptr : &job.Handle, &Object, &job.Parameters)
                              : Pictomatch_CreateObject(job.NullName ? nullptr : job.FileName.c_str(),
                                                        &Object, &job.Parameters);
    }
    ~TDirectLoad() { Pictomatch_FreeObject(&Object); }
    int32_t Code;
    TPMObject Object{};
};

void ExpectAsDirect(const TLoaded& got, TLoadJob& job, const std::string& what) {
    TDirectLoad direct(job);
    EXPECT_EQ(got.Times, 1) << what;
    ASSERT_EQ(got.Status, direct.Code) << what;
    EXPECT_EQ(got.Object.Status, direct.Code) << what;
    EXPECT_EQ(got.FileName, direct.Object.FileName != nullptr ? std::u16string(direct.Object.FileName) : u"")
        << what;
    EXPECT_EQ(got.Object.OriginalDimensions.Width, direct.Object.OriginalDimensions.Width) << what;
    EXPECT_EQ(got.Object.OriginalDimensions.Height, direct.Object.OriginalDimensions.Height) << what;
    EXPECT_EQ(got.Object.ProcessedDimensions.Width, direct.Object.ProcessedDimensions.Width) << what;
    EXPECT_EQ(got.Object.ProcessedDimensions.Height, direct.Object.ProcessedDimensions.Height) << what;
    if (direct.Code != PM_OK)
        return;
    // The same pixels: each finds the other exactly, whole.
    const TPMProcessParameters p = ExactParameters();
    TPMResult result{};
    ASSERT_EQ(Pictomatch_Compare(&got.Object, &direct.Object, &p, &result, nullptr), PM_OK) << what;
    EXPECT_EQ(result.MatchCount, 1) << what;
    Pictomatch_FreeResult(&result);
}

void RecordByCallback(int32_t status, TPMObject* object, void* user) {
    auto* u = static_cast<TLoadCallbackUser*>(user);
    EXPECT_EQ(object->User, nullptr) << "the callback's record carries no job User";
    EXPECT_EQ(object->Status, status);
    if (u->Gate != nullptr)
        u->Gate->Pass();
    // Files and pictures differ in size or name, which is enough to tell the jobs of one set apart here;
    // the job's own User only travels in posted blocks.
    u->Loads->Record(u->Loads->NextAnonymous++, status, *object, nullptr, !u->WindowOwns);
}

enum TDeliveryWay { dwCallback, dwWindow, dwBoth };

std::string DeliveryCaseName(const ::testing::TestParamInfo<std::tuple<uint32_t, TDeliveryWay>>& info) {
    static const char* const ways[] = {"Callback", "Window", "Both"};
    return std::to_string(std::get<0>(info.param)) + "Workers" + ways[std::get<1>(info.param)];
}

class LoadQueueDelivery : public ::testing::TestWithParam<std::tuple<uint32_t, TDeliveryWay>> {};

TEST_P(LoadQueueDelivery, EveryLoadIsDeliveredOnceAsTheDirectLoadMakesIt) {
    const auto [workers, way] = GetParam();
    std::vector<std::unique_ptr<TLoadJob>> set = LoadSet();
    const bool callback = way != dwWindow;
    const bool posted = way != dwCallback;
    TLoads byCallback;
    TLoads byWindow;
    TLoadCallbackUser user{&byCallback, posted};
    TMessageWindow window([&byWindow](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        EXPECT_EQ(message, LoadedMessage);
        EXPECT_EQ(lParam, 0);
        auto* block = reinterpret_cast<TPMObject*>(wParam);
        byWindow.Record(reinterpret_cast<uintptr_t>(block->User), block->Status, *block, block, false);
        return 0;
    });
    TPMLoadQueueParameters p{};
    p.CPUThreads = workers;
    p.CPUThreadsPriority = 2;
    p.LoadQueueCallback = callback ? &RecordByCallback : nullptr;
    p.LoadQueueMessageHandle = posted ? window.Handle() : nullptr;
    p.LoadQueueMessageID = static_cast<int32_t>(LoadedMessage);
    p.User = &user;
    void* queue = Pictomatch_CreateLoadQueue(&p);
    ASSERT_NE(queue, nullptr);

    constexpr int Rounds = 2;
    const int jobs = static_cast<int>(set.size()) * Rounds;
    for (int i = 0; i < jobs; ++i)
        ASSERT_EQ(AddLoad(queue, *set[static_cast<size_t>(i) % set.size()], static_cast<uintptr_t>(i + 1)),
                  PM_OK);
    if (callback) {
        EXPECT_TRUE(byCallback.WaitFor(jobs)) << byCallback.Total() << " of " << jobs;
    }
    if (posted) {
        EXPECT_TRUE(PumpUntil([&] { return byWindow.Total() >= jobs; }))
            << byWindow.Total() << " of " << jobs;
    }
    EXPECT_EQ(Pictomatch_FreeLoadQueue(&queue), PM_OK);
    EXPECT_NE(queue, nullptr) << "the caller's handle variable stays as it was";
    PumpThreadMessages();

    if (posted) {
        const std::map<uintptr_t, TLoaded>& got = byWindow.ByJob();
        ASSERT_EQ(got.size(), static_cast<size_t>(jobs));
        for (int i = 0; i < jobs; ++i) {
            const TLoaded& l = got.at(static_cast<uintptr_t>(i + 1));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(l.User), static_cast<uintptr_t>(i + 1));
            ExpectAsDirect(l, *set[static_cast<size_t>(i) % set.size()],
                           "posted job " + std::to_string(i + 1));
        }
    } else {
        EXPECT_EQ(byWindow.Total(), 0);
    }
    if (callback) {
        // Matched to the set by what the loads make: every source's direct load is met as often as it was
        // added (the same file twice makes the same record but for its ID).
        EXPECT_EQ(byCallback.Total(), jobs);
        std::map<std::string, int> expected;
        std::map<std::string, int> seen;
        const auto key = [](int32_t status, const std::u16string& name, const TPMObject& o) {
            return std::to_string(status) + Utf16ToUtf8(name) + "/" +
                   std::to_string(o.OriginalDimensions.Width) + "x" +
                   std::to_string(o.OriginalDimensions.Height) + "/" +
                   std::to_string(o.ProcessedDimensions.Width) + "x" +
                   std::to_string(o.ProcessedDimensions.Height);
        };
        for (int i = 0; i < jobs; ++i) {
            TDirectLoad direct(*set[static_cast<size_t>(i) % set.size()]);
            ++expected[key(direct.Code, direct.Object.FileName != nullptr ? direct.Object.FileName : u"",
                           direct.Object)];
        }
        for (const auto& [id, l] : byCallback.ByJob())
            ++seen[key(l.Status, l.FileName, l.Object)];
        EXPECT_EQ(seen, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, LoadQueueDelivery,
                         ::testing::Combine(::testing::Values(1u, 2u, 8u),
                                            ::testing::Values(dwCallback, dwWindow, dwBoth)),
                         DeliveryCaseName);

TEST(LoadQueueArguments, NullHandlesGetTheirCodes) {
    EXPECT_EQ(Pictomatch_CreateLoadQueue(nullptr), nullptr);
    void* none = nullptr;
    EXPECT_EQ(Pictomatch_FreeLoadQueue(&none), PM_ERROR_NO_SEARCH_QUEUE);
    EXPECT_EQ(Pictomatch_FreeLoadQueue(nullptr), PM_ERROR_NO_SEARCH_QUEUE);
    EXPECT_EQ(Pictomatch_AbortLoadQueue(nullptr), PM_ERROR_NO_LOAD_QUEUE);
    const TPMCreateObjectParameters p{};
    EXPECT_EQ(Pictomatch_AddLoadWork(nullptr, u"x.png", &p, nullptr), PM_ERROR_NO_LOAD_QUEUE);
    EXPECT_EQ(Pictomatch_AddLoadWorkBitmapHandle(nullptr, nullptr, &p, nullptr), PM_ERROR_NO_LOAD_QUEUE);
    EXPECT_EQ(Pictomatch_FreeLoadQueueResult(nullptr), PM_FALSE);
    TPMObject* noBlock = nullptr;
    EXPECT_EQ(Pictomatch_FreeLoadQueueResult(&noBlock), PM_FALSE);

    // One worker per logical processor; null preparation parameters load the picture as it is; with
    // neither callback nor window the queue keeps nothing (the leak check sees to that).
    TPMLoadQueueParameters none2{};
    void* queue = Pictomatch_CreateLoadQueue(&none2);
    ASSERT_NE(queue, nullptr);
    TBitmap32 picture = NoisePicture(10, 10, 1);
    TBitmapHandleRecord handle = picture.Handle();
    EXPECT_EQ(Pictomatch_AddLoadWorkBitmapHandle(queue, &handle, nullptr, nullptr), PM_OK);
    EXPECT_EQ(Pictomatch_AddLoadWork(queue, nullptr, nullptr, nullptr), PM_OK);
    EXPECT_EQ(Pictomatch_FreeLoadQueue(&queue), PM_OK);
}

// The callback holds every worker at the gate; the loads counted are those that got past it.
TEST(LoadQueueLifetime, AbortDropsWaitingLoadsAndTheQueueGoesOn) {
    TLoads loads;
    TGate gate;
    TLoadCallbackUser user{&loads, false, &gate};
    TPMLoadQueueParameters p{};
    p.CPUThreads = 2;
    p.LoadQueueCallback = &RecordByCallback;
    p.User = &user;
    void* queue = Pictomatch_CreateLoadQueue(&p);
    ASSERT_NE(queue, nullptr);
    TBitmap32 picture = NoisePicture(30, 20, 4);
    TBitmapHandleRecord handle = picture.Handle();
    const TPMCreateObjectParameters none{};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Pictomatch_AddLoadWorkBitmapHandle(queue, &handle, &none, nullptr), PM_OK);
    ASSERT_TRUE(gate.WaitForHeld(2));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Pictomatch_AddLoadWork(queue, u"/nonexistent/never-loaded.png", &none, nullptr), PM_OK);
    EXPECT_EQ(Pictomatch_AbortLoadQueue(queue), PM_OK);
    gate.Open();
    ASSERT_TRUE(loads.WaitFor(2));
    ASSERT_EQ(Pictomatch_AddLoadWorkBitmapHandle(queue, &handle, &none, nullptr), PM_OK);
    ASSERT_TRUE(loads.WaitFor(3));
    EXPECT_EQ(Pictomatch_FreeLoadQueue(&queue), PM_OK);
    EXPECT_EQ(loads.Total(), 3);
    for (const auto& [id, l] : loads.ByJob()) {
        EXPECT_EQ(l.Status, PM_OK) << "only the bitmap loads ran";
        EXPECT_EQ(l.Object.ProcessedDimensions.Width, 30);
    }
}

// Every callback adds another load until a count is reached; a callback freeing its own queue is
// refused; the queue is then freed with loads still waiting, and posted blocks whose window's thread has
// ended are released by the queue.
struct TReloader {
    std::atomic<int> Added{0};
    std::atomic<int> Delivered{0};
    std::atomic<int> FreeFromInside{-1};
    void* Queue = nullptr;
    TBitmapHandleRecord* Handle = nullptr;
    std::mutex Lock;
    std::condition_variable Changed;

    static void Callback(int32_t status, TPMObject* object, void* user) {
        auto* self = static_cast<TReloader*>(user);
        EXPECT_EQ(status, PM_OK);
        const TPMCreateObjectParameters none{};
        if (self->Added++ < 30) {
            EXPECT_EQ(Pictomatch_AddLoadWorkBitmapHandle(self->Queue, self->Handle, &none, nullptr), PM_OK);
        }
        if (self->FreeFromInside == -1) {
            void* queue = self->Queue;
            self->FreeFromInside = Pictomatch_FreeLoadQueue(&queue);
        }
        (void)object; // the window owns the object: only looked at here
        std::lock_guard lock(self->Lock);
        ++self->Delivered;
        self->Changed.notify_all();
    }
};

TEST(LoadQueueLifetime, CallbacksAddLoadsAndCannotFreeTheirQueueWhichIsFreedMidRun) {
    for (const uint32_t workers : {1u, 2u, 8u}) {
        TReloader reloader;
        TBitmap32 picture = NoisePicture(50, 40, 2);
        TBitmapHandleRecord handle = picture.Handle();
        reloader.Handle = &handle;
        std::unique_ptr<TMessageWindow> orphan;
        std::jthread([&] { orphan = std::make_unique<TMessageWindow>(TMessageProcedure{}); }).join();
        TPMLoadQueueParameters p{};
        p.CPUThreads = workers;
        p.LoadQueueCallback = &TReloader::Callback;
        p.LoadQueueMessageHandle = orphan->Handle();
        p.User = &reloader;
        reloader.Queue = Pictomatch_CreateLoadQueue(&p);
        ASSERT_NE(reloader.Queue, nullptr);
        const TPMCreateObjectParameters none{};
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(Pictomatch_AddLoadWorkBitmapHandle(reloader.Queue, &handle, &none, nullptr), PM_OK);
        {
            std::unique_lock lock(reloader.Lock);
            ASSERT_TRUE(
                reloader.Changed.wait_for(lock, DeliveryTimeout, [&] { return reloader.Delivered >= 10; }));
        }
        EXPECT_EQ(Pictomatch_FreeLoadQueue(&reloader.Queue), PM_OK);
        EXPECT_EQ(reloader.FreeFromInside.load(), PM_ERROR_UNEXPECTED);
        EXPECT_LE(reloader.Delivered.load(), 34) << workers << " workers";
    }
}

} // namespace
