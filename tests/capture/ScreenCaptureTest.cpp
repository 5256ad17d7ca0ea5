/*
 * Tests how the capture backend is chosen from environment values, the file backend that reads a
 * 32-bit BMP again on every capture and its error messages, how CreateScreenCapture passes
 * GLINTWATCH_CAPTURE and GLINTWATCH_CAPTURE_FILE on to the chosen backend, and CopyChangedTiles.
 * Most tests are tables of cases, each run under SCOPED_TRACE so a failure names its case.
 * ScreenCaptureFileTest gives each test its own folder from mkdtemp and removes it in TearDown.
 */
#include "app/capture/ScreenCapture.h"
#include "support/TestBmp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The four fields are GLINTWATCH_CAPTURE, the file name, the Wayland display and the session type,
// with nullptr meaning unset. The table shows the rules: an explicit capture value wins, otherwise
// a file name picks file, then a Wayland display or session type picks portal, and X11 is the
// default. An empty string acts as unset, and the names are case-sensitive, so "X11" is refused.
TEST(ScreenCaptureChoiceTest, EnvironmentPicksTheBackend) {
    using enum TCaptureBackend;
    struct TCase {
        const char* Capture;
        const char* File;
        const char* WaylandDisplay;
        const char* SessionType;
        TCaptureBackend Backend;
        const char* FileName;
        const char* Error;
    };
    const TCase cases[] = {
        {nullptr, nullptr, nullptr, nullptr, cbX11, "", ""},
        {"", "", "", "x11", cbX11, "", ""},
        {nullptr, "/tmp/d.bmp", nullptr, nullptr, cbFile, "/tmp/d.bmp", ""},
        {"", "/tmp/d.bmp", nullptr, nullptr, cbFile, "/tmp/d.bmp", ""},
        {"file", "/tmp/d.bmp", nullptr, nullptr, cbFile, "/tmp/d.bmp", ""},
        {"x11", "/tmp/d.bmp", nullptr, nullptr, cbX11, "", ""},
        // A Wayland session: the portal, also when the program runs on XWayland (DISPLAY set too).
        {nullptr, nullptr, "wayland-0", nullptr, cbPortal, "", ""},
        {nullptr, nullptr, nullptr, "wayland", cbPortal, "", ""},
        {"x11", nullptr, "wayland-0", "wayland", cbX11, "", ""},
        {nullptr, "/tmp/d.bmp", "wayland-0", "wayland", cbFile, "/tmp/d.bmp", ""},
        {"portal", nullptr, nullptr, "x11", cbPortal, "", ""},
        {"file", nullptr, nullptr, nullptr, cbInvalid, "",
         "GLINTWATCH_CAPTURE=file needs the picture's file name in GLINTWATCH_CAPTURE_FILE"},
        {"wayland", nullptr, "wayland-0", nullptr, cbInvalid, "",
         "GLINTWATCH_CAPTURE=wayland names no capture backend (x11, portal or file)"},
        {"X11", nullptr, nullptr, nullptr, cbInvalid, "",
         "GLINTWATCH_CAPTURE=X11 names no capture backend (x11, portal or file)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Capture ? c.Capture : "(unset)") + " / " + (c.File ? c.File : "(unset)") +
                     " / " + (c.WaylandDisplay ? c.WaylandDisplay : "(unset)") + " / " +
                     (c.SessionType ? c.SessionType : "(unset)"));
        // The aggregate is filled in the order Capture, File, WaylandDisplay, SessionType.
        const TCaptureChoice choice =
            ChooseCaptureBackend({c.Capture, c.File, c.WaylandDisplay, c.SessionType});
        EXPECT_EQ(choice.Backend, c.Backend);
        // Only file choices carry a FileName, and only invalid choices carry an Error; every other
        // case expects empty strings.
        EXPECT_EQ(choice.FileName, c.FileName);
        EXPECT_EQ(choice.Error, c.Error);
    }
}

class ScreenCaptureFileTest : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX inside pattern's own buffer, which is why pattern.data() is
    // passed and pattern then names the folder.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "gw-capture-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(FFolder, ignored);
    }
    std::string Path(const std::string& name) const { return (FFolder / name).string(); }
    static void Save(const std::string& path, const std::string& bytes) {
        // The temporary ofstream is closed at the end of the statement, so the file is complete
        // before any capture reads it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The copy gets alpha 0xFF, the form in which the file backend returns every pixel.
    static std::vector<uint32_t> Opaque(std::vector<uint32_t> pixels) {
        for (uint32_t& pixel : pixels)
            pixel |= 0xFF000000u;
        return pixels;
    }

    fs::path FFolder;
};

TEST_F(ScreenCaptureFileTest, ReadsThePictureAfreshOnEveryCaptureMadeOpaque) {
    const std::string path = Path("desktop.bmp");
    // Alpha 0, half and full: a screen has none, so all become 255.
    const std::vector<uint32_t> first = {0x00102030, 0x80405060, 0xFF708090,
                                         0x01A0B0C0, 0x7FD0E0F0, 0x00000000};
    // A different shape, 1x4, proves that the width and height are read again rather than kept
    // from the first file.
    const std::vector<uint32_t> second = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    const std::unique_ptr<TScreenCapture> capture = CreateFileScreenCapture(path);
    EXPECT_EQ(capture->Description(), "file " + path);
    TCapturedScreen screen;
    std::string error;

    Save(path, EncodeBmp32(3, 2, first));
    ASSERT_TRUE(capture->Capture(screen, error)) << error;
    EXPECT_EQ(screen.Width, 3);
    EXPECT_EQ(screen.Height, 2);
    EXPECT_EQ(screen.Pixels, Opaque(first));

    Save(path, EncodeBmp32(1, 4, second));
    ASSERT_TRUE(capture->Capture(screen, error)) << error;
    EXPECT_EQ(screen.Width, 1);
    EXPECT_EQ(screen.Height, 4);
    EXPECT_EQ(screen.Pixels, Opaque(second));
}

TEST_F(ScreenCaptureFileTest, UnreadableFileIsAnErrorNamingIt) {
    const std::string good = EncodeBmp32(2, 1, {0x123456, 0x654321});
    // Dropping the last 3 bytes leaves a header that promises more pixel data than the file holds.
    Save(Path("truncated.bmp"), good.substr(0, good.size() - 3));
    Save(Path("text.bmp"), "not a picture");
    Save(Path("empty.bmp"), "");
    fs::create_directory(Path("folder.bmp"));
    struct TCase {
        std::string Name;
        std::string Error;
    };
    const TCase cases[] = {
        {"missing.bmp",
         "cannot open the capture file " + Path("missing.bmp") + ": No such file or directory"},
        {"folder.bmp", "cannot open the capture file " + Path("folder.bmp") + ": Invalid argument"},
        {"truncated.bmp", "the capture file " + Path("truncated.bmp") + " is not a readable Windows bitmap"},
        {"text.bmp", "the capture file " + Path("text.bmp") + " is not a readable Windows bitmap"},
        {"empty.bmp", "the capture file " + Path("empty.bmp") + " is not a readable Windows bitmap"},
    };
    Save(Path("good.bmp"), good);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A failure leaves no stale picture behind from the capture before.
        TCapturedScreen screen;
        std::string error;
        // Each case first fills screen from good.bmp. The checks for zero after the failure
        // therefore prove the failed capture cleared the picture rather than leaving it untouched.
        ASSERT_TRUE(CreateFileScreenCapture(Path("good.bmp"))->Capture(screen, error)) << error;
        EXPECT_FALSE(CreateFileScreenCapture(Path(c.Name))->Capture(screen, error));
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(screen.Width, 0);
        EXPECT_EQ(screen.Height, 0);
        EXPECT_TRUE(screen.Pixels.empty());
    }
}

TEST_F(ScreenCaptureFileTest, EnvironmentReachesTheChosenBackend) {
    const std::string path = Path("desktop.bmp");
    Save(path, EncodeBmp32(1, 1, {0x00ABCDEF}));
    struct TCase {
        const char* Capture;
        const char* File;
        std::string Description;
        std::string Error;
    };
    const TCase cases[] = {
        {nullptr, path.c_str(), "file " + path, ""},
        {"file", "",
         "no capture (GLINTWATCH_CAPTURE=file needs the picture's file name in GLINTWATCH_CAPTURE_FILE)",
         "GLINTWATCH_CAPTURE=file needs the picture's file name in GLINTWATCH_CAPTURE_FILE"},
        // The portal's backend belongs to the program; a caller that brings none is told so.
        {"portal", "",
         "no capture (this program cannot capture through the desktop portal (set GLINTWATCH_CAPTURE=x11 to "
         "use the X11 screen))",
         "this program cannot capture through the desktop portal (set GLINTWATCH_CAPTURE=x11 to use the X11 "
         "screen)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Description);
        // A null Capture leaves GLINTWATCH_CAPTURE unset, so the first case reaches the file
        // backend through the file name alone.
        if (c.Capture)
            setenv("GLINTWATCH_CAPTURE", c.Capture, 1);
        setenv("GLINTWATCH_CAPTURE_FILE", c.File, 1);
        const std::unique_ptr<TScreenCapture> capture = CreateScreenCapture();
        // The variables are unset before Capture is called, so the backend must have kept what it
        // needs when it was created. Unsetting here also keeps them from leaking into other tests.
        unsetenv("GLINTWATCH_CAPTURE");
        unsetenv("GLINTWATCH_CAPTURE_FILE");
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->Description(), c.Description);
        TCapturedScreen screen;
        std::string error;
        // An invalid choice still yields a capture object, whose Capture returns false with the
        // choice's error, so the return must be true exactly when no error is expected.
        EXPECT_EQ(capture->Capture(screen, error), c.Error.empty());
        if (c.Error.empty())
            EXPECT_EQ(screen.Pixels, std::vector<uint32_t>{0xFFABCDEF});
        else
            EXPECT_EQ(error, c.Error);
    }
}

} // namespace

// Whole frames compared tile by tile: only differing tiles are copied and told, neighbours in a row of
// tiles as one rectangle, the partial tiles at the right and bottom edges included.
TEST(CopyChangedTilesTest, TellsAndCopiesExactlyTheDifferingTiles) {
    // 200 = 3*64 + 8, so the tiles are 64 pixels wide.
    const int32_t width = 200;  // three whole tiles and one of 8 columns
    const int32_t height = 130; // two whole tiles and one of 2 rows
    TCapturedScreen kept{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    for (size_t i = 0; i < kept.Pixels.size(); ++i)
        kept.Pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u & 0xFFFFFFu);
    struct TCase {
        const char* Name;
        std::vector<std::pair<int32_t, int32_t>> Changed; // pixels
        std::vector<TScreenRect> Expected;
    };
    // In the expected rectangles, pixel 70,10 lies in tile column 1 (x 64..127) of row 0, giving
    // {64, 0, 64, 64}. Pixels 63,70 and 64,70 sit in neighbouring tiles of row 1 and merge into
    // {0, 64, 128, 64}. Pixel 199,129 falls in the corner tile, clipped to 8x2.
    const TCase cases[] = {
        {"nothing", {}, {}},
        {"one pixel", {{70, 10}}, {{64, 0, 64, 64}}},
        {"two tiles side by side", {{63, 70}, {64, 70}}, {{0, 64, 128, 64}}},
        {"apart in one row", {{0, 0}, {130, 5}}, {{0, 0, 64, 64}, {128, 0, 64, 64}}},
        {"the corner's partial tile", {{199, 129}}, {{192, 128, 8, 2}}},
        {"two rows", {{5, 5}, {5, 100}}, {{0, 0, 64, 64}, {0, 64, 64, 64}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TCapturedScreen frame = kept;
        for (const auto& [x, y] : c.Changed)
            frame.Pixels[static_cast<size_t>(y) * width + x] ^= 0x00FFFFFFu;
        TCapturedScreen updated = kept;
        // The list starts with a rectangle that no case expects, so equality with c.Expected shows
        // CopyChangedTiles replaces the list instead of appending to it.
        std::vector<TScreenRect> changed{{1, 2, 3, 4}};
        CopyChangedTiles(frame, updated, changed);
        EXPECT_EQ(changed, c.Expected);
        // updated started as kept and must now equal frame everywhere, so every differing tile was
        // copied.
        EXPECT_EQ(updated.Pixels, frame.Pixels);
    }
}
