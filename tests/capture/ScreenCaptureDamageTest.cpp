// The X11 capture of a kept picture: only what the server repainted is read, what changed is told, and a
// server that misses some damage is found out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/capture/ScreenCapture.h"
#include "support/XTestDisplay.h"

namespace {

// Every pixel that differs between before and after lies in one of changes' rectangles.
::testing::AssertionResult Told(const TCapturedScreen& before, const TCapturedScreen& after,
                                const TScreenChanges& changes) {
    // A capture that sets All claims that any pixel may have changed, so nothing more is checked,
    // not even a change of size.
    if (changes.All)
        return ::testing::AssertionSuccess();
    // Without All, the rectangles only make sense against a picture of the same size, so a resize
    // must always come with All.
    if (before.Width != after.Width || before.Height != after.Height)
        return ::testing::AssertionFailure() << "the size changed without All";
    for (int32_t y = 0; y < after.Height; ++y) {
        for (int32_t x = 0; x < after.Width; ++x) {
            // The index is row-major. In a picture 10 wide, pixel 3,2 sits at 2*10+3 = 23.
            const size_t i = size_t(y) * size_t(after.Width) + size_t(x);
            if (before.Pixels[i] == after.Pixels[i])
                continue;
            bool inside = false;
            // Rectangles are half-open. {10, 20, 5, 5} covers x 10..14 and y 20..24, so a change
            // at x 15 counts as untold.
            for (const TScreenRect& r : changes.Rects)
                inside =
                    inside || (x >= r.Left && x < r.Left + r.Width && y >= r.Top && y < r.Top + r.Height);
            if (!inside)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " changed untold";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SamePicture(const TCapturedScreen& kept, const TCapturedScreen& whole) {
    // Sizes are compared first, so the loop below can index both vectors with the same count.
    if (kept.Width != whole.Width || kept.Height != whole.Height)
        return ::testing::AssertionFailure() << "kept " << kept.Width << "x" << kept.Height << ", desktop "
                                             << whole.Width << "x" << whole.Height;
    // Only the first difference is reported, with its place worked out from the flat index. Index
    // 650 in a picture 640 wide is 10,1.
    for (size_t i = 0; i < kept.Pixels.size(); ++i) {
        if (kept.Pixels[i] != whole.Pixels[i])
            return ::testing::AssertionFailure()
                   << "first difference at " << i % size_t(kept.Width) << "," << i / size_t(kept.Width);
    }
    return ::testing::AssertionSuccess();
}

class ScreenCaptureDamageTest : public ::testing::TestWithParam<bool> {};

// In each step, something is done to the window or the root. The incremental capture must then
// equal a full capture, set All only where the step expects it, and cover every changed pixel with
// its rectangles.
TEST_P(ScreenCaptureDamageTest, KeptPictureFollowsWindowsAndRootSizeReadingOnlyTheirChanges) {
    TTestXServer server;
    std::string error;
    ASSERT_TRUE(server.Start("640x480x24", error)) << error;
    TTestWindow window(server.Name(), 20, 30, 48, 40);
    ASSERT_EQ(window.Error(), "");
    // The third field is true here and false for the yardstick below. The fourth, 10, takes the
    // place the fallback test fills with its Bands.
    const std::unique_ptr<TScreenCapture> capture =
        CreateX11ScreenCapture({server.Name(), GetParam(), true, 10});
    // The yardstick: every pixel read afresh.
    const std::unique_ptr<TScreenCapture> whole = CreateX11ScreenCapture({server.Name(), GetParam(), false});
    TCapturedScreen kept;
    TScreenChanges changes;
    ASSERT_TRUE(capture->CaptureChanges(kept, changes, error)) << error;
    EXPECT_TRUE(changes.All) << "a first capture";

    struct TStep {
        const char* Name;
        std::function<void()> Act;
        bool All;
    };
    const std::vector<TStep> steps = {
        {"nothing", [] {}, false},
        {"drawn", [&] { window.Show(TestPattern(48, 40, 1)); }, false},
        {"drawn again", [&] { window.Show(TestPattern(48, 40, 2)); }, false},
        {"moved", [&] { window.Move(300, 200); }, false},
        {"unmapped", [&] { window.SetMapped(false); }, false},
        {"mapped",
         [&] {
             // The window is drawn again after mapping, so the picture checked holds the pattern
             // of seed 3.
             window.SetMapped(true);
             window.Show(TestPattern(48, 40, 3));
         },
         false},
        {"root resized", [&] { ASSERT_TRUE(ResizeRoot(server.Name(), 400, 300, error)) << error; }, true},
        {"drawn after the resize", [&] { window.Show(TestPattern(48, 40, 4)); }, false},
        {"moved partly off the root", [&] { window.Move(380, 290); }, false},
    };
    // The second round starts after the root has been put back to 640x480, so every step is
    // checked again once the capture has lived through resizes.
    for (int round = 0; round < 2; ++round) {
        for (const TStep& step : steps) {
            SCOPED_TRACE(step.Name);
            // The picture is copied before the step acts, so Told compares against the desktop as
            // it was before this step.
            const TCapturedScreen before = kept;
            step.Act();
            ASSERT_TRUE(capture->CaptureChanges(kept, changes, error)) << error;
            TCapturedScreen fresh;
            ASSERT_TRUE(whole->Capture(fresh, error)) << error;
            EXPECT_TRUE(SamePicture(kept, fresh));
            EXPECT_EQ(changes.All, step.All);
            EXPECT_TRUE(Told(before, kept, changes));
            // This server reports its repaints, so the check for missed damage must never fire
            // here.
            EXPECT_EQ(changes.Notice, "");
            if (std::string(step.Name) == "nothing") {
                EXPECT_TRUE(changes.Rects.empty());
            }
        }
        // Putting the root back changes its size, so this capture must set All.
        ASSERT_TRUE(ResizeRoot(server.Name(), 640, 480, error)) << error;
        ASSERT_TRUE(capture->CaptureChanges(kept, changes, error)) << error;
        EXPECT_TRUE(changes.All);
    }

    // Another picture than the kept one is captured whole.
    TCapturedScreen other;
    // other is a new, empty picture, not the kept one, so nothing kept can be reused and the
    // capture must set All.
    ASSERT_TRUE(capture->CaptureChanges(other, changes, error)) << error;
    EXPECT_TRUE(changes.All);
}

INSTANTIATE_TEST_SUITE_P(Transfer, ScreenCaptureDamageTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // true runs the MIT-SHM transfer and false runs plain GetImage; the
                             // names label the test instances.
                             return info.param ? "MitShm" : "GetImage";
                         });

// WriteFramebuffer changes the server's picture in a way the server does not report as damage, so
// the capture has to find the change by its own checks and then stop relying on damage.
TEST(ScreenCaptureDamageFallbackTest, RepaintTheServerDidNotReportEndsTheUseOfDamageOnce) {
    // The folder is named by the process id, so concurrent test processes do not share it. TRemove
    // deletes it on any exit, including an ASSERT that returns early.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("gw-fb-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    struct TRemove {
        std::filesystem::path Folder;
        ~TRemove() { std::filesystem::remove_all(Folder); }
    } const remove{folder};
    TTestXServer server;
    std::string error;
    ASSERT_TRUE(server.Start("320x240x24", error, folder.string())) << error;
    // If the 240 rows are split into 4 bands of 60, row 130 lies in the third band (rows
    // 120..179). Then at most 4 calls are needed before that band is checked.
    constexpr int Bands = 4;
    const std::unique_ptr<TScreenCapture> capture =
        CreateX11ScreenCapture({server.Name(), true, true, Bands});
    TCapturedScreen kept;
    TScreenChanges changes;
    ASSERT_TRUE(capture->CaptureChanges(kept, changes, error)) << error;

    // In the third band of rows: found out within one round of the bands.
    const std::vector<uint32_t> pattern = TestPattern(20, 10, 9);
    ASSERT_TRUE(WriteFramebuffer(folder.string(), 100, 130, 20, 10, pattern, error)) << error;
    int noticeAt = -1;
    // The loop stops at the first call that carries a Notice. Until then, every call must leave
    // All unset.
    for (int call = 0; call < Bands; ++call) {
        ASSERT_TRUE(capture->CaptureChanges(kept, changes, error)) << error;
        if (!changes.Notice.empty()) {
            noticeAt = call;
            break;
        }
        EXPECT_FALSE(changes.All);
    }
    ASSERT_NE(noticeAt, -1) << "the difference was not found within " << Bands << " calls";
    EXPECT_EQ(changes.Notice, "The X display " + server.Name() +
                                  " does not report every change of its screen (DAMAGE): from now on every "
                                  "scan captures the whole desktop");
    // The call that finds the difference sets All, and its kept picture already holds the written
    // pattern, made opaque.
    EXPECT_TRUE(changes.All);
    EXPECT_EQ(kept.Pixels[130u * 320u + 100u], pattern[0] | 0xFF000000u);

    // From then on whole pictures, without a word.
    ASSERT_TRUE(WriteFramebuffer(folder.string(), 10, 10, 20, 10, pattern, error)) << error;
    // A second unreported write is picked up at once because the whole desktop is now read each
    // time. The notice is not repeated.
    ASSERT_TRUE(capture->CaptureChanges(kept, changes, error)) << error;
    EXPECT_TRUE(changes.All);
    EXPECT_EQ(changes.Notice, "");
    EXPECT_EQ(kept.Pixels[10u * 320u + 10u], pattern[0] | 0xFF000000u);
}

} // namespace
