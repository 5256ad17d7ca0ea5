#include "app/capture/DesktopComposition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A frame whose every pixel says where it came from: the stream's mark in the top byte's place is kept
// opaque, the low bits hold x and y.
std::vector<uint32_t> Frame(int32_t width, int32_t height, uint32_t mark) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] =
                0xFF000000u | mark << 20 | uint32_t(y) << 10 | uint32_t(x);
    return pixels;
}

uint32_t At(const TCapturedScreen& screen, int32_t x, int32_t y) {
    return screen.Pixels[static_cast<size_t>(y) * screen.Width + x];
}

uint32_t Mark(uint32_t mark, int32_t x, int32_t y) {
    return 0xFF000000u | mark << 20 | uint32_t(y) << 10 | uint32_t(x);
}

TEST(DesktopCompositionTest, StreamsFindTheirMonitors) {
    struct TCase {
        std::string Name;
        std::vector<TStreamShape> Streams;
        std::vector<TMonitorGeometry> Monitors;
        std::vector<int> Expected;
    };
    const std::vector<TMonitorGeometry> two = {{0, 0, 800, 600, 1.0}, {800, 0, 1024, 768, 1.0}};
    const std::vector<TMonitorGeometry> twins = {{0, 0, 800, 600, 1.0}, {800, 0, 800, 600, 1.0}};
    const std::vector<TMonitorGeometry> hidpi = {{0, 0, 800, 600, 1.0}, {800, 0, 640, 480, 2.0}};
    const TCase cases[] = {
        {"by size, in any order", {{1024, 768}, {800, 600}}, two, {1, 0}},
        {"one stream of two monitors", {{1024, 768}}, two, {1}},
        // A position of 0,0 for every stream (one backend's habit) leaves the order to decide.
        {"same sizes, wrong positions", {{800, 600, true, 0, 0}, {800, 600, true, 0, 0}}, twins, {0, 1}},
        {"same sizes, right positions", {{800, 600, true, 800, 0}, {800, 600, true, 0, 0}}, twins, {1, 0}},
        {"pixels of a scaled monitor", {{1280, 960}, {800, 600}}, hidpi, {1, 0}},
        {"logical size of a scaled monitor", {{640, 480}}, hidpi, {1}},
        {"no size fits: pairs in order", {{333, 222}, {444, 111}}, two, {0, 1}},
        // A fractional scale (125 %) that Qt reports rounded up to 2: the proportions still fit.
        {"rounded scale", {{1920, 1080}}, {{0, 0, 1536, 864, 2.0}}, {0}},
        // Only the stream left over takes the monitor left over; the other keeps its match.
        {"one fits, one left over", {{333, 222}, {800, 600}}, two, {1, 0}},
        {"no size fits, counts differ", {{333, 222}}, two, {-1}},
        {"more streams than monitors", {{800, 600}, {800, 600}}, {{0, 0, 800, 600, 1.0}}, {0, -1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(MatchStreamsToMonitors(c.Streams, c.Monitors), c.Expected);
    }
}

TEST(DesktopCompositionTest, FramesLandAtTheirMonitorsPlacesWithBlackBetween) {
    // Side by side, different sizes, the second one lower: below the first and above the second is no
    // monitor.
    const std::vector<TMonitorGeometry> monitors = {{0, 0, 800, 600, 1.0}, {800, 100, 1024, 768, 1.0}};
    std::vector<uint32_t> first = Frame(800, 600, 1);
    std::vector<uint32_t> second = Frame(1024, 768, 2);
    TCapturedScreen out;
    ASSERT_TRUE(ComposeDesktop(monitors, {{&second, 1024, 768, 1}, {&first, 800, 600, 0}}, out));
    EXPECT_EQ(out.Width, 1824);
    EXPECT_EQ(out.Height, 868);
    EXPECT_EQ(At(out, 0, 0), Mark(1, 0, 0));
    EXPECT_EQ(At(out, 799, 599), Mark(1, 799, 599));
    EXPECT_EQ(At(out, 800, 100), Mark(2, 0, 0));
    EXPECT_EQ(At(out, 1823, 867), Mark(2, 1023, 767));
    EXPECT_EQ(At(out, 0, 600), 0xFF000000u);
    EXPECT_EQ(At(out, 1000, 99), 0xFF000000u);
    // A monitor without a frame stays black.
    ASSERT_TRUE(ComposeDesktop(monitors, {{&first, 800, 600, 0}}, out));
    EXPECT_EQ(At(out, 900, 200), 0xFF000000u);
}

TEST(DesktopCompositionTest, MixedScalesComposeAtTheLargestByRepeatingPixels) {
    // The left monitor has scale 1, the right one 2: the desktop is at scale 2, and the left monitor's
    // pixels are doubled. A monitor left of and above 0,0 moves everything.
    const std::vector<TMonitorGeometry> monitors = {{-100, -50, 100, 50, 1.0}, {0, 0, 64, 32, 2.0}};
    EXPECT_EQ(DesktopScale(monitors), 2.0);
    std::vector<uint32_t> left = Frame(100, 50, 1);
    std::vector<uint32_t> right = Frame(128, 64, 2);
    TCapturedScreen out;
    ASSERT_TRUE(ComposeDesktop(monitors, {{&left, 100, 50, 0}, {&right, 128, 64, 1}}, out));
    EXPECT_EQ(out.Width, 328);
    EXPECT_EQ(out.Height, 164);
    EXPECT_EQ(At(out, 0, 0), Mark(1, 0, 0));
    EXPECT_EQ(At(out, 1, 1), Mark(1, 0, 0));
    EXPECT_EQ(At(out, 199, 99), Mark(1, 99, 49));
    EXPECT_EQ(At(out, 200, 100), Mark(2, 0, 0));
    EXPECT_EQ(At(out, 327, 163), Mark(2, 127, 63));
    EXPECT_EQ(At(out, 250, 50), 0xFF000000u);
}

TEST(DesktopCompositionTest, TheFramesDecideTheScale) {
    // Qt says 2 for a 1536x864 monitor at 125 %; its frames are 1920x1080, and so is the desktop: no pixel
    // is enlarged. A monitor without a stream has no say in the scale.
    const std::vector<TMonitorGeometry> monitors = {{0, 0, 1536, 864, 2.0}, {1536, 0, 800, 600, 3.0}};
    const std::vector<TStreamShape> streams = {{1920, 1080}};
    const std::vector<int> match = MatchStreamsToMonitors(streams, monitors);
    ASSERT_EQ(match, std::vector<int>{0});
    const std::vector<TMonitorGeometry> placed = MonitorsAsStreamed(monitors, streams, match);
    EXPECT_EQ(placed[0].Scale, 1.25);
    EXPECT_EQ(placed[1].Scale, 0.0);
    EXPECT_EQ(DesktopScale(placed), 1.25);
    std::vector<uint32_t> frame = Frame(1920, 1080, 4);
    TCapturedScreen out;
    ASSERT_TRUE(ComposeDesktop(placed, {{&frame, 1920, 1080, 0}}, out));
    EXPECT_EQ(out.Width, 2920);
    EXPECT_EQ(out.Height, 1080);
    EXPECT_EQ(At(out, 1919, 1079), Mark(4, 1919, 1079));
    EXPECT_EQ(At(out, 1920, 0), 0xFF000000u);
}

TEST(DesktopCompositionTest, OneMonitorHandsItsFrameOverAndBadLayoutsGiveNothing) {
    std::vector<uint32_t> frame = Frame(64, 48, 3);
    const uint32_t* storage = frame.data();
    TCapturedScreen out;
    ASSERT_TRUE(ComposeDesktop({{0, 0, 64, 48, 1.0}}, {{&frame, 64, 48, 0}}, out));
    EXPECT_EQ(out.Pixels.data(), storage);
    EXPECT_EQ(At(out, 63, 47), Mark(3, 63, 47));

    // A frame shorter than it says is not read.
    std::vector<uint32_t> shortFrame(10);
    ASSERT_TRUE(ComposeDesktop({{0, 0, 64, 48, 1.0}}, {{&shortFrame, 64, 48, 0}}, out));
    EXPECT_EQ(At(out, 0, 0), 0xFF000000u);

    for (const std::vector<TMonitorGeometry>& bad : std::vector<std::vector<TMonitorGeometry>>{
             {}, {{0, 0, 0, 0, 1.0}}, {{0, 0, 100000, 100000, 1.0}}, {{0, 0, 1920, 1080, 1e9}}}) {
        EXPECT_FALSE(ComposeDesktop(bad, {}, out));
        EXPECT_EQ(out.Width, 0);
        EXPECT_TRUE(out.Pixels.empty());
    }
}

} // namespace
