// 1000 searches of a 64x64 picture in a 1920x1080 screen through the search queue on one and on two
// workers, beside the same searches called directly on as many threads; the ratio is the queue's own
// cost (hand-over, wake-up, delivery) per search. 1000 jobs that end at once show that cost alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/BenchObject.h"
#include "bench/RatioReporter.h"
#include "bench/ScreenLikePicture.h"
#include "bench/SmokeRun.h"
#include "pictomatch/PictomatchDefs.h"

namespace {

// This is the number of jobs in one round: Callback ends a round when this many have been
// delivered, and BenchDirect splits the same number across its threads.
constexpr int Searches = 1000;

struct TBenchPair {
    // The 64x64 needle is cut from the screen at its planted place, so an exact comparison must
    // report that place; every parameter other than the two set here stays zero.
    TBenchPair() {
        TBenchPicture screen = MakeScreenLikePicture(1920, 1080, 2024);
        PlantNeedle(screen, 64, 64, NeedleX, NeedleY);
        TBenchPicture needle = CutPicture(screen, NeedleX, NeedleY, 64, 64);
        In = MakeBenchObject(screen);
        For = MakeBenchObject(needle);
        Parameters.CompareType = PM_COMPARE_EXACT;
        Parameters.MultipleMatchesMax = 250;
    }
    // Both objects are freed here, and copying is deleted so that no second free can happen.
    ~TBenchPair() {
        Pictomatch_FreeObject(&In);
        Pictomatch_FreeObject(&For);
    }
    TBenchPair(const TBenchPair&) = delete;
    TBenchPair& operator=(const TBenchPair&) = delete;

    bool Found(const TPMResult& result) const {
        for (int32_t k = 0; k < result.MatchCount; ++k)
            if (result.Matches[k].Position.X == NeedleX && result.Matches[k].Position.Y == NeedleY)
                return true;
        return false;
    }

    TPMObject In{};
    TPMObject For{};
    TPMProcessParameters Parameters{};
    int32_t NeedleX = 0;
    int32_t NeedleY = 0;
};

// The pair is built once, on first use; main calls this before registering, so building the
// pictures never falls inside any timed run.
TBenchPair& Pair() {
    static TBenchPair pair;
    return pair;
}

// Counts deliveries and wakes the benchmark when the round is complete.
struct TRound {
    std::mutex Lock;
    std::condition_variable Done;
    int Delivered = 0;
    std::atomic<int> Missed{0};
    const TBenchPair* Pair = nullptr;
    bool Refused = false;

    // In a refused round, only PM_ERROR_SIZE counts as right; otherwise the status must be PM_OK
    // and the needle must be found. Missed is atomic and counted outside the lock, while Delivered
    // is raised under the lock, so the waiting benchmark cannot miss the notify of the last
    // delivery.
    static void Callback(int32_t status, void*, TPMResult* result, void* user) {
        auto* self = static_cast<TRound*>(user);
        if (self->Refused ? status != PM_ERROR_SIZE : status != PM_OK || !self->Pair->Found(*result))
            ++self->Missed;
        std::lock_guard lock(self->Lock);
        if (++self->Delivered == Searches)
            self->Done.notify_all();
    }
};

// refused: the pictures swapped, so every job ends at the size check and only the queue's own work is left.
void BenchQueue(benchmark::State& state, uint32_t workers, bool refused) {
    const TBenchPair& pair = Pair();
    TRound round;
    round.Pair = &pair;
    round.Refused = refused;
    TPMSearchQueueParameters p{};
    p.ProcessingMode = 0;
    p.CPUThreads = workers;
    p.CPUThreadsPriority = 3;
    p.SearchQueueMatchCallback = &TRound::Callback;
    p.User = &round;
    void* queue = Pictomatch_CreateSearchQueue(&p);
    if (queue == nullptr) {
        state.SkipWithError("the queue was not created");
        return;
    }
    TPMSearchQueueWork work{};
    // Swapping makes the 1920x1080 picture the one sought inside the 64x64 one, which is the case
    // the size check turns away.
    work.PMObjectSearchIn = refused ? pair.For : pair.In;
    work.PMObjectSearchFor = refused ? pair.In : pair.For;
    work.Parameters = pair.Parameters;
    for (auto _ : state) {
        {
            // Delivered is reset under the lock before any job of the round is added, so a count
            // left from the previous round cannot satisfy this round's wait.
            std::lock_guard lock(round.Lock);
            round.Delivered = 0;
        }
        for (int i = 0; i < Searches; ++i)
            Pictomatch_AddSearchWork(queue, &work);
        std::unique_lock lock(round.Lock);
        // The predicate covers both spurious wakeups and a notify that arrives before the wait
        // begins.
        round.Done.wait(lock, [&] { return round.Delivered == Searches; });
    }
    Pictomatch_FreeSearchQueue(&queue);
    // Misses are checked only after all rounds, so a miss marks the benchmark as failed without
    // cutting its timing short.
    if (round.Missed != 0)
        state.SkipWithError("a queued search missed the planted needle");
}

void BenchDirect(benchmark::State& state, uint32_t threads, bool refused) {
    const TBenchPair& pair = Pair();
    const TPMObject& in = refused ? pair.For : pair.In;
    const TPMObject& forPicture = refused ? pair.In : pair.For;
    std::atomic<int> missed{0};
    // Each call runs count searches on its own thread, adding its misses to the shared atomic
    // counter.
    const auto share = [&](int count) {
        for (int i = 0; i < count; ++i) {
            TPMResult result{};
            const int32_t status = Pictomatch_Compare(&in, &forPicture, &pair.Parameters, &result, nullptr);
            if (refused ? status != PM_ERROR_SIZE : status != PM_OK || !pair.Found(result))
                ++missed;
            Pictomatch_FreeResult(&result);
        }
    };
    for (auto _ : state) {
        // The jthreads join when helpers goes out of scope at the end of each iteration, so the
        // timing covers every thread's work.
        std::vector<std::jthread> helpers;
        for (uint32_t t = 1; t < threads; ++t)
            helpers.emplace_back(share, Searches / static_cast<int>(threads));
        // The calling thread takes whatever the helpers leave. With two threads the helper runs
        // 500 and this thread 1000 − 500 = 500; with one thread there are no helpers and this
        // thread runs all 1000.
        share(Searches - Searches / static_cast<int>(threads) * static_cast<int>(threads - 1));
    }
    if (missed != 0)
        state.SkipWithError("a direct search missed the planted needle");
}

} // namespace

int main(int argc, char** argv) {
    if (!RequireFreeImage())
        return 2;
    Pair();
    // This registers 2 × 2 × 2 = 8 benchmarks, with a queue and a direct run for each worker count
    // and mode; the reporter pairs each "/queue" name with its "/direct" twin to print their
    // ratio.
    for (const bool refused : {false, true})
        for (const uint32_t workers : {1u, 2u}) {
            const std::string name =
                std::string(refused ? "Jobs1000/refused-at-once" : "Searches1000/64x64-in-1920x1080") +
                "/workers:" + std::to_string(workers);
            benchmark::RegisterBenchmark((name + "/queue").c_str(), BenchQueue, workers, refused)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(SmokeIterations(3));
            benchmark::RegisterBenchmark((name + "/direct").c_str(), BenchDirect, workers, refused)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(SmokeIterations(3));
        }
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter("/queue", "/direct", "queue / direct");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
