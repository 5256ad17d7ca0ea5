// The Wayland capture against the real desktop portal, run inside tests/support/wayland-session: sway with
// two outputs (800x600 at 0,0 and 1024x768 at 800,0), PipeWire, and the portal's wlroots backend, whose
// monitor chooser answers from the file GW_WAYLAND_CHOOSER_FILE names.
#include "TestSupport.h"

#include "app/capture/PortalScreenCapture.h"
#include "app/core/DesktopCapture.h"
#include "app/core/PictomatchBinding.h"
#include "app/core/ScanCycle.h"
#include "app/core/SearchItemList.h"
#include "app/core/SettingsFolder.h"
#include "app/ui/ScreenGeometry.h"
#include "support/TestBmp.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <chrono>
#include <functional>
#include <random>

namespace {

const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";
// The plain colour of each output; ShowPictures adds its shift to it, so each call shows a colour
// no earlier call showed, and the pixel checks compare against Background + shift.
constexpr uint32_t Background = 0xFF404850u;

// Where a noise square is planted on each output. DesktopX is the output's left edge plus X, 0 +
// 100 = 100 and 800 + 300 = 1100. Y serves for both because both outputs start at desktop row 0.
struct TPlanted {
    const char* Output;
    int Width;
    int Height;
    int X; // on the output
    int Y;
    int DesktopX; // on the virtual desktop
};
const TPlanted Outputs[] = {{"HEADLESS-1", 800, 600, 100, 200, 100},
                            {"HEADLESS-2", 1024, 768, 300, 400, 1100}};
// Edge length of each planted noise square and of each search picture.
constexpr int Side = 48;

// Seeded, so the same seed always gives the same square, and ShowPictures, ShowsThePictures and
// Scan can each rebuild it on their own. The seed is DesktopX (100 or 1100), so the two outputs
// get different squares. The top byte is set on every pixel so values compare equal with captured
// pixels.
std::vector<uint32_t> Noise(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(Side * Side);
    for (uint32_t& pixel : pixels)
        pixel = 0xFF000000u | (random() & 0xFFFFFFu);
    return pixels;
}

// Keeps only detections, as "name position-text", in the order reported; progress and the
// after-scan command are ignored.
class TRecordingSink : public TScanSink {
public:
    void SetProgress(int) override {}
    void ReportDetection(TSearchItemData& item, TDetectionKind, int32_t, int64_t, const QString& positionText,
                         const TScanPicture&) override {
        Reports << item.SearchItemName + u' ' + positionText;
    }
    void RunAfterScan(const QString&) override {}
    QStringList Reports;
};

// Polls done, pumping Qt events between tries so portal replies and session signals get delivered
// on this thread. It gives up only once the deadline has passed with done still false, so done
// runs at least once.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

class PortalCaptureTest : public TDataFolderTest {
protected:
    // The Wayland session must be running, the library is bound afresh for each test, and the
    // chooser is cleared so that asked sessions become ready.
    void SetUp() override {
        TDataFolderTest::SetUp();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("GW_WAYLAND_CHOOSER_FILE"))
            << "run inside tests/support/wayland-session (packages sway, pipewire, wireplumber, "
               "xdg-desktop-portal, xdg-desktop-portal-wlr, qt6-wayland)";
        EnsureApplication();
        ASSERT_TRUE(Binding.Load(RealLibrary)) << Binding.LastError();
        SetChooser("");
    }
    // Clears the chooser so a "refuse" left by one test cannot reach the next.
    void TearDown() override {
        SetChooser("");
        TDataFolderTest::TearDown();
    }

    // Truncates and rewrites the file the chooser reads; an ASSERT failure here returns only from
    // this function, with the test marked failed.
    static void SetChooser(const QByteArray& answer) {
        QFile file(qEnvironmentVariable("GW_WAYLAND_CHOOSER_FILE"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(answer);
    }

    // Each output's background: a plain colour with a noise square; shift changes the colour, so the
    // outputs change and the portal sends frames.
    void ShowPictures(uint32_t shift) {
        // Each image has exactly the output's size, so "stretch" puts the square at X,Y unscaled.
        // The file name includes the shift, so every call hands sway a new file.
        for (const TPlanted& output : Outputs) {
            QImage image(output.Width, output.Height, QImage::Format_RGB32);
            image.fill(Background + shift);
            const std::vector<uint32_t> noise = Noise(static_cast<uint32_t>(output.DesktopX));
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x)
                    image.setPixel(output.X + x, output.Y + y, noise[static_cast<size_t>(y) * Side + x]);
            const QString file = Root() + QStringLiteral("/bg-%1-%2.png").arg(output.Output).arg(shift);
            ASSERT_TRUE(image.save(file));
            QProcess swaymsg;
            swaymsg.start(QStringLiteral("swaymsg"),
                          {QStringLiteral("output"), QString::fromLatin1(output.Output), QStringLiteral("bg"),
                           file, QStringLiteral("stretch")});
            // Waits up to 10 s for swaymsg; a failure shows its standard error.
            ASSERT_TRUE(swaymsg.waitForFinished(10000) && swaymsg.exitCode() == 0)
                << swaymsg.readAllStandardError().toStdString();
        }
    }

    std::shared_ptr<TScreenCastSession> NewSession() {
        // The session keeps its tokens in the file Tokens reads and takes monitor geometry from
        // GetMonitorGeometry.
        return std::make_shared<TScreenCastSession>(GetScreenCastTokenFileName(), &GetMonitorGeometry,
                                                    QStringLiteral("sway"));
    }
    // True only means the session stopped asking within 30 s; callers still check for ssReady or
    // ssRefused.
    static bool Settle(TScreenCastSession& session) {
        return WaitFor([&] { return session.State() != TScreenCastSession::ssAsking; },
                       std::chrono::seconds(30));
    }
    static bool ShowsThePictures(const TCapturedScreen& screen) {
        // The virtual desktop is 800 + 1024 = 1824 wide and as tall as the taller output, 768.
        if (screen.Width != 1824 || screen.Height != 768)
            return false;
        for (const TPlanted& output : Outputs) {
            const std::vector<uint32_t> noise = Noise(static_cast<uint32_t>(output.DesktopX));
            // Pixel index of a square's top-left corner on the desktop, for example 200 * 1824 +
            // 100 = 364900 for HEADLESS-1. Only the first and last pixels of its top row are
            // checked.
            const size_t at = static_cast<size_t>(output.Y) * screen.Width + output.DesktopX;
            if (screen.Pixels[at] != noise[0] || screen.Pixels[at + Side - 1] != noise[Side - 1])
                return false;
        }
        return true;
    }
    // Captures until the pictures shown are there.
    static bool CaptureShowing(TScreenCapture& capture, TCapturedScreen& screen, std::string& lastError) {
        // Frames arrive some time after a background change, so this captures repeatedly for up to
        // 15 s. lastError keeps the last failure for the assertion message.
        return WaitFor(
            [&] {
                if (capture.Capture(screen, lastError))
                    return ShowsThePictures(screen);
                return false;
            },
            std::chrono::seconds(15));
    }
    // A scan with one picture item per output.
    QStringList Scan(TScreenCapture& capture) {
        // Each item's picture is the same noise square written as a BMP, and each item is named
        // after its output, so the reports read "HEADLESS-1 ..." and "HEADLESS-2 ...".
        TSearchItemList list;
        for (const TPlanted& output : Outputs) {
            const QString file = Root() + QStringLiteral("/%1.bmp").arg(output.Output);
            WriteFile(file,
                      QByteArray::fromStdString(EncodeBmp32(Side, Side, Noise(uint32_t(output.DesktopX)))));
            auto item = std::make_unique<TSearchItemData>();
            item->SearchItemName = QString::fromLatin1(output.Output);
            item->SearchPictureFileName = file;
            list.Append(std::move(item), true, iiReady, {}, {}, {});
        }
        TScriptedDialogs dialogs;
        TRecordingSink sink;
        // Runs one scan on this thread and returns what the sink recorded, in the order reported.
        TScanCycle cycle(Binding, list, dialogs, sink, capture, 2);
        cycle.ScanScreen(false, nullptr);
        return sink.Reports;
    }
    QString GlobalLog() const {
        const QByteArray bytes = ReadFile(GetSettingsFolder() + QStringLiteral("Global log.txt"));
        // The log is read as UTF-16 code units, bytes.size() / 2 of them, so an odd trailing byte
        // is dropped; callers only look for contained lines.
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }
    // Every answer the session's monitor chooser gave, in order.
    static QStringList ChooserAnswers() {
        return QString::fromUtf8(
                   ReadFile(qEnvironmentVariable("GW_WAYLAND_SESSION_DIR") + QStringLiteral("/chooser.log")))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList Tokens() const {
        // Stored tokens, one per line, blank lines dropped.
        return QString::fromUtf8(ReadFile(GetScreenCastTokenFileName())).split(u'\n', Qt::SkipEmptyParts);
    }

    // Loaded in SetUp and handed to every TScanCycle that Scan builds.
    TPictomatchBinding Binding;
};

// Desktop positions are DesktopX x Y, 100x200 and 1100x400, with difference 0 because each item's
// picture equals the planted square exactly.
const QStringList Found = {QStringLiteral("HEADLESS-1 Found at position: 100x200 difference: 0\r\n"),
                           QStringLiteral("HEADLESS-2 Found at position: 1100x400 difference: 0\r\n")};

TEST_F(PortalCaptureTest, APictureOnEachOutputIsFoundAtItsDesktopPosition) {
    const std::vector<TMonitorGeometry> monitors = GetMonitorGeometry();
    // Everything below assumes exactly the session's two outputs.
    ASSERT_EQ(monitors.size(), 2u) << "Qt sees other screens than the session's two outputs";
    std::shared_ptr<TScreenCastSession> session = NewSession();
    session->Start();
    ASSERT_TRUE(Settle(*session));
    ASSERT_EQ(session->State(), TScreenCastSession::ssReady);
    // The wlroots backend shares one monitor per session: one each.
    EXPECT_EQ(session->StreamCount(), 2u);
    ShowPictures(0);
    TPortalScreenCapture capture(session);
    TCapturedScreen screen;
    std::string error;
    ASSERT_TRUE(CaptureShowing(capture, screen, error)) << error;
    // Below the smaller output there is no monitor.
    EXPECT_EQ(screen.Pixels[static_cast<size_t>(700) * screen.Width + 100], 0xFF000000u);
    EXPECT_EQ(screen.Pixels[static_cast<size_t>(700) * screen.Width + 900], Background);
    EXPECT_EQ(Scan(capture), Found);
    // The session stores one token per stream.
    EXPECT_EQ(Tokens().size(), 2);
}

// By the portal's damage metadata where it sends it, else by comparing each frame with the picture kept, a
// scan learns that an unchanged desktop did not change and where the pictures moved when they did.
TEST_F(PortalCaptureTest, ChangesAreToldAndTheKeptPictureIsTheDesktop) {
    std::shared_ptr<TScreenCastSession> session = NewSession();
    session->Start();
    ASSERT_TRUE(Settle(*session));
    ASSERT_EQ(session->State(), TScreenCastSession::ssReady);
    ShowPictures(0);
    TPortalScreenCapture capture(session);
    TCapturedScreen screen;
    std::string error;
    ASSERT_TRUE(CaptureShowing(capture, screen, error)) << error;
    TScreenChanges changes;
    // The first change query after a plain Capture must report the whole picture, because the kept
    // picture was not filled by this call.
    ASSERT_TRUE(capture.CaptureChanges(screen, changes, error)) << error;
    EXPECT_TRUE(changes.All) << "a picture the capture did not fill itself";
    ASSERT_TRUE(capture.CaptureChanges(screen, changes, error)) << error;
    EXPECT_FALSE(changes.All);
    EXPECT_TRUE(changes.Rects.empty()) << changes.Rects.size() << " rectangles on a still desktop";

    // The backgrounds change colour; the noise squares stay.
    ShowPictures(1);
    // Index of desktop pixel (900, 700), on HEADLESS-2 outside its noise square, so only the
    // colour change reaches it.
    const size_t background = static_cast<size_t>(700) * 1824 + 900;
    std::vector<TScreenRect> told;
    ASSERT_TRUE(WaitFor(
        [&] {
            // Answers that report the whole picture are skipped; rectangles from every partial
            // answer are gathered until the watched pixel shows Background + 1.
            if (!capture.CaptureChanges(screen, changes, error) || changes.All)
                return false;
            told.insert(told.end(), changes.Rects.begin(), changes.Rects.end());
            return screen.Pixels.size() > background && screen.Pixels[background] == Background + 1;
        },
        std::chrono::seconds(15)))
        << error;
    // One of the rectangles reported must cover the 1x1 rectangle at the changed pixel.
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const TScreenRect& r) {
        return r.Meets(TScreenRect{900, 700, 1, 1});
    }));
    TCapturedScreen whole;
    ASSERT_TRUE(capture.Capture(whole, error)) << error;
    // A fresh full capture must equal the picture kept up to date by the change queries.
    EXPECT_EQ(screen.Pixels, whole.Pixels) << "the kept picture is the desktop";
}

TEST_F(PortalCaptureTest, StoredTokensLetASecondStartGoWithoutAskingAndUnknownOnesAskAgain) {
    {
        // Scoped so the first session is destroyed before the second starts.
        std::shared_ptr<TScreenCastSession> first = NewSession();
        first->Start();
        ASSERT_TRUE(Settle(*first));
        ASSERT_EQ(first->State(), TScreenCastSession::ssReady);
    }
    const QStringList tokens = Tokens();
    ASSERT_EQ(tokens.size(), 2);
    // Anyone asked now would say no.
    SetChooser("refuse");
    std::shared_ptr<TScreenCastSession> second = NewSession();
    second->Start();
    ASSERT_TRUE(Settle(*second));
    ASSERT_EQ(second->State(), TScreenCastSession::ssReady);
    EXPECT_EQ(second->StreamCount(), 2u);
    // Each start's token is kept (this backend hands the same one back).
    EXPECT_EQ(Tokens(), tokens);
    ShowPictures(1);
    TPortalScreenCapture capture(second);
    TCapturedScreen screen;
    std::string error;
    ASSERT_TRUE(CaptureShowing(capture, screen, error)) << error;
    // Released so the third session starts without another one alive.
    second.reset();

    // Tokens the desktop does not take (one damaged, one unknown): it asks, and the answers' tokens
    // replace them.
    SetChooser("");
    // Both lines are tokens the desktop will not take, so the third start must ask, and it must
    // replace both tokens in the file.
    WriteFile(GetScreenCastTokenFileName(), "123e4567-e89b-12d3-a456-426614174000\nno-such-token\n");
    std::shared_ptr<TScreenCastSession> third = NewSession();
    third->Start();
    ASSERT_TRUE(Settle(*third));
    EXPECT_EQ(third->State(), TScreenCastSession::ssReady) << third->ErrorText().toStdString();
    EXPECT_EQ(third->StreamCount(), 2u);
    EXPECT_FALSE(Tokens().contains(QStringLiteral("no-such-token")));
    EXPECT_FALSE(Tokens().contains(QStringLiteral("123e4567-e89b-12d3-a456-426614174000")));
    EXPECT_EQ(Tokens().size(), 2);
}

TEST_F(PortalCaptureTest, ARefusalAndAStreamWithoutFramesAreReportedAndSurvived) {
    SetChooser("refuse");
    // A token the desktop does not know makes it ask; the user's "no" is final, not asked twice.
    WriteFile(GetScreenCastTokenFileName(), "123e4567-e89b-12d3-a456-426614174000\n");
    // Counted before the start, since the log also holds answers from earlier tests.
    const int refusalsBefore = ChooserAnswers().count(QStringLiteral("refuse"));
    std::shared_ptr<TScreenCastSession> session = NewSession();
    int refusals = 0;
    QObject::connect(session.get(), &TScreenCastSession::PermissionRefused, [&] { ++refusals; });
    // Built before Start and kept across both starts, so the same capture object sees the refusal
    // and later the ready session.
    TPortalScreenCapture capture(session);
    session->Start();
    ASSERT_TRUE(Settle(*session));
    EXPECT_EQ(session->State(), TScreenCastSession::ssRefused);
    // The refusal is signalled once and the chooser is asked exactly once more.
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(ChooserAnswers().count(QStringLiteral("refuse")), refusalsBefore + 1);
    TCapturedScreen screen;
    std::string error;
    EXPECT_FALSE(capture.Capture(screen, error));
    // The failed capture gives this exact text and leaves the picture empty.
    EXPECT_EQ(error, "capture not permitted");
    EXPECT_TRUE(screen.Pixels.empty());
    // The scan logs it and searches nothing.
    EXPECT_TRUE(Scan(capture).isEmpty());
    EXPECT_TRUE(
        GlobalLog().contains(QStringLiteral(" Error capturing the screen: capture not permitted\r\n")))
        << GlobalLog().toStdString();

    // Asked once more (the detector switched on again), the user agrees. The outputs have not changed
    // since the last test, so the new streams have no frame yet: the scan says so and tries again.
    SetChooser("");
    // The same session is started again; the chooser now agrees.
    session->Start();
    ASSERT_TRUE(Settle(*session));
    ASSERT_EQ(session->State(), TScreenCastSession::ssReady);
    // Ready but without a frame, since no output changed since the last test.
    EXPECT_FALSE(capture.Capture(screen, error));
    EXPECT_EQ(error, "capture not ready (no frame yet)");
    EXPECT_TRUE(Scan(capture).isEmpty());
    EXPECT_TRUE(GlobalLog().contains(
        QStringLiteral(" Error capturing the screen: capture not ready (no frame yet)\r\n")));
    // A new shift changes both outputs, so frames arrive and the scan then finds both squares.
    ShowPictures(2);
    ASSERT_TRUE(CaptureShowing(capture, screen, error)) << error;
    EXPECT_EQ(Scan(capture), Found);
    // The second start emitted no further refusal.
    EXPECT_EQ(refusals, 1);
}

} // namespace
