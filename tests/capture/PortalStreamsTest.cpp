// The portal's capture over streams from test sources on the session's own PipeWire daemon (ctest entry
// capture_pipewire): two monitors side by side, their frames with or without damage metadata, and damage
// that is wrong. What CaptureChanges keeps and tells is checked against whole captures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/capture/PipeWireStreams.h"
#include "app/capture/PortalScreenCapture.h"
#include "support/PipeWireTestSource.h"

namespace {

using namespace std::chrono_literals;

// 64x48 at 0,0 and 40x30 at 64,0: a desktop of 104x48.
const std::vector<TMonitorGeometry> Monitors = {{0, 0, 64, 48, 1.0}, {64, 0, 40, 30, 1.0}};
const TSourceRect Painted{3, 4, 5, 6}; // on the second monitor

struct TDamageCase {
    const char* Name;
    bool Damage;                    // the sources send damage metadata
    std::vector<TSourceRect> Told;  // what the painted frame's damage says
    std::vector<TScreenRect> Rects; // what the captures should tell, all together
    bool Notice;                    // damage found wrong
};

class PortalStreamsDamage : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(PortalStreamsDamage, TheKeptPictureIsTheDesktopAndEveryChangeIsTold) {
    const TDamageCase& c = GetParam();
    TPipeWireTestSourceOptions first{64, 48, 0}, second{40, 30, 8};
    first.Damage = second.Damage = c.Damage;
    TPipeWireTestSource left(first), right(second);
    left.Show(1);
    right.Show(1);
    std::string error;
    auto streams = TPipeWireStreams::Open(-1, {left.NodeId(), right.NodeId()}, 30, error);
    ASSERT_TRUE(streams) << error;
    ASSERT_TRUE(streams->WaitForFrames(10s));
    auto session = std::make_shared<TScreenCastSession>(
        std::move(streams), std::vector<TPortalStream>{{left.NodeId()}, {right.NodeId()}},
        [] { return Monitors; });
    TPortalScreenCapture capture(session);

    TCapturedScreen screen;
    TScreenChanges changes;
    ASSERT_TRUE(capture.CaptureChanges(screen, changes, error)) << error;
    EXPECT_TRUE(changes.All);
    ASSERT_EQ(screen.Width, 104);
    ASSERT_EQ(screen.Height, 48);
    // The sources' first frames say "all"; once they are past, nothing changes.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(capture.CaptureChanges(screen, changes, error)) << error;
    ASSERT_FALSE(changes.All);
    EXPECT_TRUE(changes.Rects.empty());
    const TCapturedScreen before = screen;

    right.Paint(2, Painted, c.Told);
    const size_t patch = static_cast<size_t>(Painted.Top) * 104 + 64 + Painted.Left;
    const uint32_t patched = TPipeWireTestSource::Expected(2, Painted.Left, Painted.Top);
    std::vector<TScreenRect> told;
    std::string notice;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (screen.Pixels[patch] != patched && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(capture.CaptureChanges(screen, changes, error)) << error;
        ASSERT_FALSE(changes.All);
        told.insert(told.end(), changes.Rects.begin(), changes.Rects.end());
        notice += changes.Notice;
    }
    ASSERT_EQ(screen.Pixels[patch], patched);
    // Every pixel that changed lies in a rectangle told.
    for (int32_t y = 0; y < screen.Height; ++y) {
        for (int32_t x = 0; x < screen.Width; ++x) {
            const size_t at = static_cast<size_t>(y) * 104 + static_cast<size_t>(x);
            const bool inTold = std::any_of(told.begin(), told.end(), [&](const TScreenRect& r) {
                return r.Meets({x, y, 1, 1});
            });
            ASSERT_TRUE(inTold || screen.Pixels[at] == before.Pixels[at])
                << x << "," << y << " changed untold";
        }
    }
    if (!c.Rects.empty()) {
        EXPECT_EQ(told, c.Rects);
    }
    EXPECT_EQ(!notice.empty(), c.Notice) << notice;
    TCapturedScreen whole;
    ASSERT_TRUE(session->Capture(whole, error)) << error;
    EXPECT_EQ(screen.Pixels, whole.Pixels) << "the kept picture is the desktop";

    // Damage found wrong is not used again: a second wrong frame is still caught, by the tiles at once.
    if (c.Notice) {
        right.Paint(3, Painted, c.Told);
        const uint32_t repainted = TPipeWireTestSource::Expected(3, Painted.Left, Painted.Top);
        while (whole.Pixels[patch] != repainted && std::chrono::steady_clock::now() < deadline + 10s)
            ASSERT_TRUE(session->Capture(whole, error)) << error;
        ASSERT_TRUE(capture.CaptureChanges(screen, changes, error)) << error;
        EXPECT_EQ(screen.Pixels[patch], repainted);
        EXPECT_TRUE(changes.Notice.empty()) << "told once";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PortalStreamsDamage,
    ::testing::Values(
        // Only the painted rectangle is copied and told, at its place on the desktop.
        TDamageCase{"WithDamage", true, {Painted}, {{67, 4, 5, 6}}, false},
        // Damage larger than the change is taken as it is, clipped to the frame.
        TDamageCase{"WithLooseDamage", true, {{2, 2, 60, 10}}, {{66, 2, 38, 10}}, false},
        // The frames are compared tile by tile: the one tile over the second monitor.
        TDamageCase{"WithoutDamage", false, {}, {{64, 0, 40, 48}}, false},
        // "Nothing changed" where something did: the row check finds it and the tiles take over.
        TDamageCase{"WithWrongDamage", true, {}, {}, true}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
