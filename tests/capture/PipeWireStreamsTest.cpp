// Runs inside tests/support/wayland-session (ctest entry capture_pipewire): the streams read test sources
// on the session's own PipeWire daemon.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "app/capture/PipeWireStreams.h"
#include "support/PipeWireTestSource.h"

namespace {

using namespace std::chrono_literals;

constexpr auto FrameTimeout = 10s;

struct TFrame {
    std::vector<uint32_t> Pixels;
    int32_t Width = 0;
    int32_t Height = 0;
};

::testing::AssertionResult ShowsPattern(const TPipeWireStreams& streams, size_t i,
                                        const TPipeWireTestSource& source, uint32_t seed) {
    // Compares stream i's newest frame with the pattern the source draws for seed. It checks the
    // size first, then every pixel, so a failure names the first differing pixel.
    TFrame frame;
    std::string why;
    if (!streams.LatestFrame(i, frame.Pixels, frame.Width, frame.Height, why))
        return ::testing::AssertionFailure() << "no frame: " << why;
    TFrame expected;
    expected.Pixels = source.ExpectedFrame(seed, expected.Width, expected.Height);
    if (frame.Width != expected.Width || frame.Height != expected.Height)
        return ::testing::AssertionFailure() << "frame " << frame.Width << "x" << frame.Height
                                             << " instead of " << expected.Width << "x" << expected.Height;
    // expected.Pixels is in range here only because the sizes matched above. p % Width and p /
    // Width are x and y, so p 40 in a 37-wide frame is 3,1.
    for (size_t p = 0; p < frame.Pixels.size(); ++p) {
        if (frame.Pixels[p] != expected.Pixels[p])
            return ::testing::AssertionFailure()
                   << "pixel " << p % frame.Width << "," << p / frame.Width << " is " << std::hex
                   << frame.Pixels[p] << " instead of " << expected.Pixels[p];
    }
    return ::testing::AssertionSuccess();
}

// A mismatch here means "not yet" rather than a failure: it polls every 5 ms until seed's pattern
// shows or FrameTimeout passes.
bool TestUntilShown(const TPipeWireStreams& streams, const TPipeWireTestSource& source, uint32_t seed) {
    const auto deadline = std::chrono::steady_clock::now() + FrameTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ShowsPattern(streams, 0, source, seed))
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

std::unique_ptr<TPipeWireStreams> OpenOwnDaemon(const std::vector<uint32_t>& nodes) {
    std::string error;
    auto streams = TPipeWireStreams::Open(-1, nodes, 5, error);
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot return from a function that returns
    // a value; callers ASSERT on the result.
    EXPECT_TRUE(streams) << error;
    return streams;
}

struct TLayoutCase {
    const char* Name;
    TPipeWireTestSourceOptions Options;
};

class PipeWireStreamsLayout : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(PipeWireStreamsLayout, DeliversTheSourcesPixelsExactlyAndOpaque) {
    TPipeWireTestSource source(GetParam().Options);
    // ShowsPattern runs once below without polling, so the pattern is shown before the stream
    // opens.
    source.Show(3);
    auto streams = OpenOwnDaemon({source.NodeId()});
    ASSERT_TRUE(streams);
    ASSERT_TRUE(streams->WaitForFrames(FrameTimeout));
    EXPECT_TRUE(ShowsPattern(*streams, 0, source, 3));
}

// The lambda names each instance after its case, for example
// Formats/PipeWireStreamsLayout.DeliversTheSourcesPixelsExactlyAndOpaque/BGRxPaddedRows.
INSTANTIATE_TEST_SUITE_P(
    Formats, PipeWireStreamsLayout,
    ::testing::Values(TLayoutCase{"BGRxPaddedRows", {37, 23, 28, false}},
                      TLayoutCase{"RGBxConvertedAndCropped", {64, 48, 12, true, 5, 7, 30, 20}},
                      TLayoutCase{"CropBeyondTheFrameIsClipped", {40, 30, 4, false, 30, 20, 50, 50}},
                      // Too few buffers to keep one: the frame is copied as it arrives.
                      TLayoutCase{"TwoBuffersCopied", {33, 21, 12, false, 0, 0, 0, 0, 2}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PipeWireStreams, EachStreamShowsItsOwnNode) {
    TPipeWireTestSource small({31, 17, 8}), large({90, 70, 40});
    small.Show(1);
    large.Show(2);
    // The nodes are given largest first: stream indexes follow this list, not the order the
    // sources were created.
    auto streams = OpenOwnDaemon({large.NodeId(), small.NodeId()});
    ASSERT_TRUE(streams);
    ASSERT_EQ(streams->Count(), 2u);
    ASSERT_TRUE(streams->WaitForFrames(FrameTimeout));
    EXPECT_TRUE(ShowsPattern(*streams, 0, large, 2));
    EXPECT_TRUE(ShowsPattern(*streams, 1, small, 1));
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    std::string why;
    // Index 2 is past the two streams and must be refused.
    EXPECT_FALSE(streams->LatestFrame(2, pixels, width, height, why));
}

// Every frame read while the picture changes is one whole picture, never a mix, and the new one arrives,
// whether the reader keeps a buffer (four granted) or copies (two).
class PipeWireStreamsBuffers : public ::testing::TestWithParam<int32_t> {};

TEST_P(PipeWireStreamsBuffers, TheNewestFrameWinsAndNoFrameIsTorn) {
    TPipeWireTestSourceOptions options{200, 150, 16};
    options.Buffers = GetParam();
    TPipeWireTestSource source(options);
    source.Show(1);
    auto streams = OpenOwnDaemon({source.NodeId()});
    ASSERT_TRUE(streams);
    ASSERT_TRUE(streams->WaitForFrames(FrameTimeout));
    ASSERT_TRUE(ShowsPattern(*streams, 0, source, 1));
    source.Show(2);
    const auto deadline = std::chrono::steady_clock::now() + FrameTimeout;
    bool sawNew = false;
    while (!sawNew && std::chrono::steady_clock::now() < deadline) {
        // These are two separate reads. A frame arriving between them still passes, because one of
        // the two matches. Only a frame matching neither pattern, a torn mix, fails.
        const bool isOld = ShowsPattern(*streams, 0, source, 1);
        sawNew = ShowsPattern(*streams, 0, source, 2);
        // The message is the new pattern's comparison, naming the first pixel that differs.
        ASSERT_TRUE(isOld || sawNew) << ShowsPattern(*streams, 0, source, 2).message();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(sawNew);
    // And again: a kept buffer that was given back must have reached the producer.
    source.Show(3);
    EXPECT_TRUE(TestUntilShown(*streams, source, 3));
}

// Without a name generator, the instances end in /0 (four buffers) and /1 (two).
INSTANTIATE_TEST_SUITE_P(Granted, PipeWireStreamsBuffers, ::testing::Values(4, 2));

TEST(PipeWireStreams, ASourceWithoutFramesIsNotReady) {
    // Shown nothing, so it never delivers a frame.
    TPipeWireTestSource silent;
    auto streams = OpenOwnDaemon({silent.NodeId()});
    ASSERT_TRUE(streams);
    // A wait that is meant to fail takes its full length, so it is kept short.
    EXPECT_FALSE(streams->WaitForFrames(1500ms));
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    std::string why;
    EXPECT_FALSE(streams->LatestFrame(0, pixels, width, height, why));
    // The exact text separates "not yet" from a stream that has failed.
    EXPECT_EQ(why, "no frame yet");
}

TEST(PipeWireStreams, ASourceThatGoesAwayIsReportedAsFailedForGood) {
    auto source = std::make_unique<TPipeWireTestSource>();
    source->Show(5);
    auto streams = OpenOwnDaemon({source->NodeId()});
    ASSERT_TRUE(streams);
    ASSERT_TRUE(streams->WaitForFrames(FrameTimeout));
    // Destroys the source while the stream is still running.
    source.reset();

    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    std::string why;
    const auto deadline = std::chrono::steady_clock::now() + FrameTimeout;
    // The last frame may still be read for a while, so this polls until a read fails.
    while (streams->LatestFrame(0, pixels, width, height, why) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(streams->LatestFrame(0, pixels, width, height, why));
    // The reason must be a failure, not the "no frame yet" of a stream that never had a frame.
    EXPECT_NE(why, "no frame yet");
    EXPECT_NE(why, "");
    const std::string first = why;
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(streams->LatestFrame(0, pixels, width, height, why));
    // The failure stays: a later read gives the same reason, not a new state.
    EXPECT_EQ(why, first);
    EXPECT_FALSE(streams->WaitForFrames(100ms));
}

TEST(PipeWireStreams, OpenRefusesANodeThatDoesNotExist) {
    TPipeWireTestSource source;
    std::string error;
    // One missing node makes the whole open fail, and the error names that node.
    EXPECT_FALSE(TPipeWireStreams::Open(-1, {source.NodeId(), 999999}, 5, error));
    EXPECT_NE(error.find("999999"), std::string::npos) << error;
    // An empty node list is refused too.
    EXPECT_FALSE(TPipeWireStreams::Open(-1, {}, 5, error));
}

// A portal's remote that is already dead (its other end closed) fails at once, with a reason.
TEST(PipeWireStreams, OpenReportsADeadRemote) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // Closing one end makes the other end dead at once.
    close(ends[1]);
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(TPipeWireStreams::Open(ends[0], {1}, 5, error));
    // The failure must be noticed promptly, not after waiting out a timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_NE(error, "");
}

// The damage of every frame since the one asked about, moved into the crop region and clipped to it; a
// source without the metadata tells nothing, which is "anywhere", never "nothing".
TEST(PipeWireStreams, DamageSinceAnEarlierFrameIsTheProducersOwn) {
    // The same steps run with and without damage metadata; only what damage.Known reports differs.
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "with damage metadata" : "without damage metadata");
        TPipeWireTestSourceOptions options{64, 48, 12, false, 4, 2, 50, 40};
        options.Damage = told;
        TPipeWireTestSource source(options);
        source.Show(1);
        auto streams = OpenOwnDaemon({source.NodeId()});
        ASSERT_TRUE(streams);
        ASSERT_TRUE(streams->WaitForFrames(FrameTimeout));
        TFrame frame;
        std::string why;
        uint64_t first = 0;
        TFrameDamage damage;
        // With 0 as the earlier frame, there is nothing to compare with; first receives this
        // frame's number for the reads below.
        ASSERT_TRUE(streams->LatestFrame(0, frame.Pixels, frame.Width, frame.Height, why, first, 0, damage));
        EXPECT_FALSE(damage.Known) << "nothing to compare with";

        // Reaches past the crop region's top-left corner: clipped there.
        source.Paint(2, {1, 1, 8, 6}, {{1, 1, 8, 6}});
        uint64_t number = 0;
        const auto deadline = std::chrono::steady_clock::now() + FrameTimeout;
        do {
            std::this_thread::sleep_for(10ms);
            // Frames of seed 1 keep arriving until the painted one does, so this polls until pixel
            // 0 takes seed 2's value.
            ASSERT_TRUE(
                streams->LatestFrame(0, frame.Pixels, frame.Width, frame.Height, why, number, first, damage));
        } while (frame.Pixels[0] != TPipeWireTestSource::Expected(2, 4, 2) &&
                 std::chrono::steady_clock::now() < deadline);
        ASSERT_EQ(frame.Pixels[0], TPipeWireTestSource::Expected(2, 4, 2));
        // The painted frame is newer than the first one read.
        EXPECT_GT(number, first);
        EXPECT_EQ(damage.Known, told);
        if (told) {
            // Damage of 1,1 sized 8x6 reaches past the crop corner. Only the part inside the
            // region remains, shifted to the region's origin.
            EXPECT_EQ(damage.Rects, (std::vector<TScreenRect>{{0, 0, 5, 5}}));
        }

        // The frames after it change nothing.
        uint64_t later = 0;
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(
            streams->LatestFrame(0, frame.Pixels, frame.Width, frame.Height, why, later, number, damage));
        EXPECT_GT(later, number);
        EXPECT_EQ(damage.Known, told);
        // Empty Rects mean "nothing changed" only when Known is true; with Known false they mean
        // anywhere.
        EXPECT_TRUE(damage.Rects.empty());
    }
}

// Closing while buffers arrive and another thread reads must neither crash nor leak (run under ASan too).
TEST(PipeWireStreams, ClosingWhileFramesFlowAndAReaderCopies) {
    // Five rounds, each closing at a different moment while frames flow.
    for (int round = 0; round < 5; ++round) {
        // Fresh sources each round: a buffer a closed reader held does not come back to its producer.
        TPipeWireTestSource first({320, 200, 64}), second({160, 120, 0});
        first.Show(7);
        second.Show(8);
        auto streams = OpenOwnDaemon({first.NodeId(), second.NodeId()});
        ASSERT_TRUE(streams);
        ASSERT_TRUE(streams->WaitForFrames(FrameTimeout));
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            std::vector<uint32_t> pixels;
            int32_t width = 0, height = 0;
            std::string why;
            while (!stop)
                streams->LatestFrame(static_cast<size_t>(round % 2), pixels, width, height, why);
        });
        // Round 0 stops the reader at once; round 4 lets it run for 200 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * round));
        stop = true;
        reader.join();
        // The reader captures streams by reference, so it is joined before the streams are
        // destroyed.
        streams.reset();
    }
}

} // namespace
