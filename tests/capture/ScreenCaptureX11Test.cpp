/*
 * Tests the X11 capture on the session's display and on private test servers, each through MIT-SHM
 * and through GetImage. The cases cover whole-root captures that are exact to the pixel, following
 * the root size, losing and regaining the server, a missing display, and refused visuals. Shows
 * checks that a window's drawn pattern, made opaque, appears at its place in the capture and
 * counts every pixel that is wrong.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/ScreenCapture.h"
#include "support/XTestDisplay.h"

namespace {

constexpr const char* NoDisplayHint =
    "no DISPLAY: run the tests under scripts/test-session, which starts Xvfb "
    "(package xvfb)";

// This returns an empty string when DISPLAY is unset, which the first test treats as its cue to
// stop with the hint.
std::string SessionDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

// The capture shows the pattern (opaque) at (left, top), pixel for pixel.
::testing::AssertionResult Shows(const TCapturedScreen& screen, int32_t left, int32_t top, uint16_t width,
                                 uint16_t height, const std::vector<uint32_t>& pattern) {
    // The bounds are checked first, so the indexing below stays inside screen.Pixels.
    if (left + width > screen.Width || top + height > screen.Height)
        return ::testing::AssertionFailure()
               << "the capture is only " << screen.Width << "x" << screen.Height;
    int wrong = 0;
    std::string first;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t expected = pattern[static_cast<size_t>(y) * width + x] | 0xFF000000u;
            const uint32_t actual = screen.Pixels[static_cast<size_t>(top + y) * screen.Width + left + x];
            // wrong++ == 0 holds only at the first difference, so the text is formatted once while
            // every wrong pixel is still counted.
            if (actual != expected && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at %d,%d: %08X instead of %08X", left + x, top + y,
                              actual, expected);
                first = text;
            }
        }
    }
    if (wrong > 0)
        return ::testing::AssertionFailure() << wrong << " pixels differ, " << first;
    return ::testing::AssertionSuccess();
}

// Every case runs through MIT-SHM and through plain GetImage (as with a remote X server).
class ScreenCaptureX11Test : public ::testing::TestWithParam<bool> {
protected:
    bool SharedMemory() const { return GetParam(); }
    std::unique_ptr<TScreenCapture> Capturer(const std::string& display) const {
        // Only the display and the shared-memory flag are given; the other option fields keep
        // their defaults.
        return CreateX11ScreenCapture({display, SharedMemory()});
    }
    std::string Method() const { return SharedMemory() ? " through MIT-SHM" : " through GetImage"; }
};

TEST_P(ScreenCaptureX11Test, CapturesTheWholeRootPixelExactAndFreshEachTime) {
    const std::string display = SessionDisplay();
    ASSERT_FALSE(display.empty()) << NoDisplayHint;
    // ctest runs both variants at once on the shared display: each draws in a place of its own.
    const int16_t left = SharedMemory() ? 101 : 303;
    const int16_t top = 57;
    TTestWindow window(display, left, top, 37, 23);
    ASSERT_EQ(window.Error(), "");
    int32_t rootWidth = 0;
    int32_t rootHeight = 0;
    // The expected capture size is read from the root itself rather than assumed.
    window.RootSize(rootWidth, rootHeight);

    // The display name is empty, yet the description must name DISPLAY, so an empty name falls
    // back to the session's display.
    const std::unique_ptr<TScreenCapture> capture = Capturer("");
    TCapturedScreen screen;
    std::string error;
    for (const uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE("capture " + std::to_string(seed));
        const std::vector<uint32_t> pattern = TestPattern(37, 23, seed);
        window.Show(pattern);
        ASSERT_TRUE(capture->Capture(screen, error)) << error;
        EXPECT_EQ(capture->Description(), "X11 " + display + Method());
        EXPECT_EQ(screen.Width, rootWidth);
        EXPECT_EQ(screen.Height, rootHeight);
        ASSERT_EQ(screen.Pixels.size(), static_cast<size_t>(rootWidth) * rootHeight);
        EXPECT_TRUE(Shows(screen, left, top, 37, 23, pattern));
    }
}

TEST_P(ScreenCaptureX11Test, FollowsTheRootSizeBetweenCaptures) {
    TTestXServer server;
    std::string error;
    ASSERT_TRUE(server.Start("640x480x24", error)) << error;
    TTestWindow window(server.Name(), 20, 30, 16, 9);
    ASSERT_EQ(window.Error(), "");
    const std::vector<uint32_t> pattern = TestPattern(16, 9, 3);
    const std::unique_ptr<TScreenCapture> capture = Capturer(server.Name());
    TCapturedScreen screen;

    struct TSize {
        uint16_t Width;
        uint16_t Height;
    };
    // Small first, so the segment must grow; the same size again, where the kept segment serves.
    for (const TSize size : {TSize{320, 200}, TSize{320, 200}, TSize{640, 480}, TSize{400, 300}}) {
        SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height));
        ASSERT_TRUE(ResizeRoot(server.Name(), size.Width, size.Height, error)) << error;
        // On a busy machine the window was once seen black just after a resize, though it had drawn
        // after it; it draws again a few times before the capture counts as wrong.
        bool shown = false;
        // There are up to five draw-and-capture attempts. The size must match on every attempt,
        // and the loop ends early once the pattern is seen.
        for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
            window.Show(pattern);
            ASSERT_TRUE(capture->Capture(screen, error)) << error;
            ASSERT_EQ(screen.Width, size.Width);
            ASSERT_EQ(screen.Height, size.Height);
            shown = Shows(screen, 20, 30, 16, 9, pattern);
        }
        // If all five attempts failed, this check reports which pixels differ.
        EXPECT_TRUE(Shows(screen, 20, 30, 16, 9, pattern));
    }
}

TEST_P(ScreenCaptureX11Test, ServerGoingAwayIsAnErrorAndItsReturnIsCaptured) {
    TTestXServer server;
    std::string error;
    // Numbers apart from the other tests, whose servers could otherwise take this one's while it is down.
    ASSERT_TRUE(server.Start("320x240x24", error)) << error;
    const std::unique_ptr<TScreenCapture> capture = Capturer(server.Name());
    TCapturedScreen screen;
    ASSERT_TRUE(capture->Capture(screen, error)) << error;

    // After Stop, the first capture reports the lost connection and clears the picture. The next
    // one tries to connect again and fails, so every call after a loss attempts a new connection.
    server.Stop();
    EXPECT_FALSE(capture->Capture(screen, error));
    EXPECT_EQ(error, "lost the connection to the X display " + server.Name());
    EXPECT_EQ(screen.Width, 0);
    EXPECT_TRUE(screen.Pixels.empty());
    EXPECT_FALSE(capture->Capture(screen, error));
    EXPECT_EQ(error, "cannot connect to the X display " + server.Name());

    // The same capture object picks the restarted server up again without being created anew.
    ASSERT_TRUE(server.Restart(error)) << error;
    ASSERT_TRUE(capture->Capture(screen, error)) << error;
    EXPECT_EQ(screen.Width, 320);
    EXPECT_EQ(screen.Height, 240);
    EXPECT_EQ(capture->Description(), "X11 " + server.Name() + Method());
}

INSTANTIATE_TEST_SUITE_P(Transfer, ScreenCaptureX11Test, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "MitShm" : "GetImage";
                         });

TEST(ScreenCaptureX11ErrorTest, NoDisplayIsAnErrorNotACrash) {
    // The search starts at 150 and skips every number that has an X socket, so the name given
    // surely has no server behind it.
    int dead = 150;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(dead)))
        ++dead;
    const std::string deadName = ":" + std::to_string(dead);
    TCapturedScreen screen;
    std::string error;
    EXPECT_FALSE(CreateX11ScreenCapture({deadName})->Capture(screen, error));
    EXPECT_EQ(error, "cannot connect to the X display " + deadName);

    const std::string saved = SessionDisplay();
    unsetenv("DISPLAY");
    // With no options, the capture uses DISPLAY. DISPLAY is restored before the expectations, so a
    // failure cannot leave it unset for other tests.
    const bool captured = CreateX11ScreenCapture()->Capture(screen, error);
    if (!saved.empty())
        setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_FALSE(captured);
    EXPECT_EQ(error, "cannot connect to the X display: DISPLAY is not set");
}

// Both servers start with visuals the capture refuses. The error names the depth and visual class
// that were found.
TEST(ScreenCaptureX11ErrorTest, RootVisualsOtherThan24Or32BitTrueColorAreRefusedByName) {
    struct TCase {
        const char* Screen;
        const char* Problem;
    };
    for (const TCase& c : {TCase{"320x240x16", "it shows the desktop at depth 16 (TrueColor)"},
                           TCase{"320x240x8", "it shows the desktop at depth 8 (PseudoColor)"}}) {
        SCOPED_TRACE(c.Screen);
        TTestXServer server;
        std::string error;
        ASSERT_TRUE(server.Start(c.Screen, error)) << error;
        TCapturedScreen screen;
        EXPECT_FALSE(CreateX11ScreenCapture({server.Name()})->Capture(screen, error));
        EXPECT_EQ(error, "cannot capture the X display " + server.Name() + ": " + c.Problem +
                             "; only 24- and 32-bit TrueColor can be captured");
    }
}

} // namespace
