// "New picture from screen..." on a real X server with two monitors, one at an offset: the frozen desktop
// over both, driven by the X server's own mouse and keys (xdotool).
#include "TestProgram.h"
#include "TestSupport.h"

#include "app/core/PictomatchBinding.h"
#include "app/core/ScreenPick.h"
#include "app/core/SearchItemEditor.h"
#include "app/core/SettingsFolder.h"
#include "app/ui/FormMain.h"
#include "app/ui/ScreenPickOverlay.h"
#include "common/FreeImageLoader.h"
#include "support/XTestDisplay.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <optional>

namespace {

// Built into the path at compile time: the real matching library, which the child loads so that
// the Test button searches the saved picture for real.
const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";

// Starts a virtual X server of 2000x1000 with two RandR monitors, the second at 1024,200. It then
// runs this same test binary again as a child, pointed at that server, with only the
// ScreenPickOnX11Child tests, so that the child can show windows and grab the keyboard there. This
// test only judges what the child printed and how it exited.
TEST(ScreenPickOnX11Test, APictureDraggedOnTheFrozenScreenIsSavedAndFoundThere) {
    TTestXServer server;
    std::string error;
    ASSERT_TRUE(server.Start("2000x1000x24", error)) << error << " (package xvfb)";
    // The second monitor starts at x 1024 and y 200, so its desktop coordinates differ from its
    // own pixel coordinates, and a wrong offset shows up in the rectangles checked by the child.
    ASSERT_TRUE(SetMonitors(server.Name(), {{0, 0, 1024, 768}, {1024, 200, 800, 600}}, error)) << error;
    EnsureApplication();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.Name()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The child checks for this variable, so that the child test fails at once when run on its own
    // instead of on this server.
    environment.insert(QStringLiteral("GW_SCREEN_PICK_CHILD"), QStringLiteral("1"));
    // Taken out of the child's environment so that the caller's session does not carry over; the
    // child asserts that Qt's second screen is exactly 1024,200,800,600, and a Qt scale factor
    // would change that geometry.
    for (const char* name : {"GLINTWATCH_CAPTURE", "GLINTWATCH_CAPTURE_FILE", "WAYLAND_DISPLAY",
                             "XDG_SESSION_TYPE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"})
        environment.remove(QString::fromLatin1(name));
    QProcess child;
    child.setProcessEnvironment(environment);
    // Merges standard output and errors into one stream, so the failure messages below show
    // everything the child wrote.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ScreenPickOnX11Child.*")});
    ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
    // Allows up to 300 s, enough for both picks, whose drivers each wait up to 60 s.
    ASSERT_TRUE(child.waitForFinished(300000)) << "the test on the X server did not end";
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone would be 0 if the filter matched nothing, so the summary line must also
    // say that exactly one test passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
}

// Runs Qt's events in slices of at most 20 ms until done holds or the time runs out, so windows
// can show and X input can arrive meanwhile. It returns done's last value, so a condition met
// right at the deadline still counts.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 20000) {
    const QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The overlay's windows are the visible top-level widgets carrying its object name; hidden or
// closed ones are left out.
QList<QWidget*> OverlayWindows() {
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(ScreenPickWindowName) && widget->isVisible())
            windows << widget;
    return windows;
}

// Ready for the mouse and the keys: every monitor's window shown and the keyboard taken.
bool OverlayReady() {
    // Two windows, one for each monitor the outer test set up; an exposed window is one the X
    // server has actually mapped and drawn.
    const QList<QWidget*> windows = OverlayWindows();
    return windows.size() == 2 && QWidget::keyboardGrabber() != nullptr &&
           std::all_of(windows.begin(), windows.end(), [](QWidget* w) {
               return w->windowHandle() != nullptr && w->windowHandle()->isExposed();
           });
}

// Builds text for failure messages, for example "2 windows, keyboard taken, exposed, not exposed".
std::string OverlayState() {
    std::string state = std::to_string(OverlayWindows().size()) + " windows, keyboard " +
                        (QWidget::keyboardGrabber() != nullptr ? "taken" : "not taken");
    for (QWidget* w : OverlayWindows())
        state +=
            w->windowHandle() != nullptr && w->windowHandle()->isExposed() ? ", exposed" : ", not exposed";
    return state;
}

// The marked rectangle is read from a property of the first overlay window; with no overlay the
// result is an empty QRect, which never equals any expected rectangle.
QRect Marked() {
    const QList<QWidget*> windows = OverlayWindows();
    return windows.isEmpty() ? QRect() : windows.front()->property(PickedRegionProperty).toRect();
}

// The X server's mouse and keyboard, as a user's.
void XDoTool(const QStringList& arguments) {
    // An ASSERT here returns only from this helper, but it still records a fatal failure, which
    // TOverlayDriver checks after the steps.
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(tool.waitForFinished(30000)) << "xdotool";
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

// Runs steps once the overlay is up (it shows only after the program's windows are hidden and the desktop
// captured, all inside the click). Steps that fail close the overlay, so that the click comes back.
class TOverlayDriver {
public:
    // The timer has to exist before the button is clicked, because the click comes back only after
    // the overlay has closed, so the steps can only run from this timer during the click. The 60 s
    // deadline starts here.
    explicit TOverlayDriver(std::function<void()> steps) : FSteps(std::move(steps)), FDeadline(60000) {
        QObject::connect(&FPoll, &QTimer::timeout, [this] { Tick(); });
        FPoll.start(20);
    }
    // True once the steps have started; the test asserts it after the click to tell "the overlay
    // never showed" apart from other failures.
    bool Ran() const { return FRan; }

private:
    // Each tick waits until the overlay is ready or the deadline has passed, then stops the timer
    // so the steps run at most once. If the steps end without a fatal failure, they have closed
    // the overlay themselves with Escape or Return. Otherwise, or when the overlay never became
    // ready, the failure is recorded and the overlay windows are closed, so the click returns and
    // the test can go on to report.
    void Tick() {
        if (!OverlayReady() && !FDeadline.hasExpired())
            return;
        FPoll.stop();
        if (OverlayReady()) {
            FRan = true;
            bool finished = false;
            // Running the steps in a lambda means an ASSERT inside them returns only from the
            // lambda, so this method still gets to close the overlay.
            [&] {
                FSteps();
                finished = !::testing::Test::HasFatalFailure();
            }();
            if (finished)
                return;
        }
        ADD_FAILURE() << "the overlay was closed by the test: " << OverlayState();
        for (QWidget* window : OverlayWindows())
            window->close();
    }

    std::function<void()> FSteps;
    QDeadlineTimer FDeadline;
    QTimer FPoll;
    bool FRan = false;
};

class ScreenPickOnX11Child : public TDataFolderTest {};

// The steps are driven with real X input through xdotool, so that Qt receives the mouse and keys
// exactly as it would from a user.
TEST_F(ScreenPickOnX11Child, DragKeysAcceptAndCancel) {
    ASSERT_TRUE(qEnvironmentVariableIsSet("GW_SCREEN_PICK_CHILD"))
        << "runs inside ScreenPickOnX11Test, on an X server of its own";
    EnsureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        << "xdotool is needed to move the X server's mouse (package xdotool)";
    ASSERT_TRUE(LoadFreeImage()) << "FreeImage is needed to read pictures (Debian package libfreeimage3)";
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the two RandR monitors";
    ASSERT_EQ(screens[1]->geometry(), QRect(1024, 200, 800, 600));
    const std::string display = qgetenv("DISPLAY").toStdString();

    // A picture on the monitor at the offset, shown by another program.
    constexpr uint16_t W = 48, H = 32;
    constexpr int16_t X = 1300, Y = 500;
    // Another X client shows the pattern, so the overlay freezes pixels that this program did not
    // draw.
    TTestWindow other(display, X, Y, W, H);
    ASSERT_TRUE(other.Error().empty()) << other.Error();
    const std::vector<uint32_t> pattern = TestPattern(W, H, 3);
    other.Show(pattern);
    // The item's name decides the saved file name, Pattern.png; all its actions are off so that no
    // sound or dialog interferes.
    WriteFile(ItemsFolder() + QStringLiteral("Pattern.gwsi"),
              "[Settings]\nSearch item name=Pattern\nActive=0\nLog=0\nPlay sound=0\nPop-up dialog=0\n"
              "Pop-up notification=0\n");
    WriteFile(GetSettingsFileName(), "[Settings]\nScan interval minutes=10\nScan interval seconds=0\n"
                                     "[Window]\nX=0\nY=0\nWidth=1000\nHeight=740\n");
    TPictomatchBinding binding;
    ASSERT_TRUE(binding.Load(RealLibrary)) << binding.LastError();
    TScriptedDialogs dialogs;
    TTestProgram program(dialogs, binding, false);
    TFormMain& form = program.Form;
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.windowHandle() != nullptr && form.windowHandle()->isExposed(); }));
    form.SearchItems().Select(0);
    // A reference into the list, read again after each pick to see what the overlay stored in the
    // item.
    const TSearchItemData& item = *form.SearchItems().List().Item(0);
    const QRect placed = form.geometry();
    const QString pictureBefore = item.SearchPictureFileName;
    // If the program's window covered the pattern, the capture taken below would hold the window
    // instead of the pattern.
    ASSERT_FALSE(form.frameGeometry().intersects(QRect(X, Y, W, H)));

    // Escape: a rectangle across both monitors, then nothing changes.
    std::optional<TOverlayDriver> driver;
    driver.emplace([&] {
        EXPECT_FALSE(form.isVisible()) << "the program's window is out of sight";
        QList<QRect> places;
        for (QWidget* window : OverlayWindows())
            places << window->geometry();
        EXPECT_TRUE(places.contains(QRect(0, 0, 1024, 768)) && places.contains(QRect(1024, 200, 800, 600)));
        // Drags from 1000,300 on the first monitor to 1100,350 on the second, giving 1100-1000 =
        // 100 by 350-300 = 50 at 1000,300.
        XDoTool({QStringLiteral("mousemove"), QStringLiteral("1000"), QStringLiteral("300"),
                 QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                 QStringLiteral("1100"), QStringLiteral("350"), QStringLiteral("mouseup"),
                 QStringLiteral("1")});
        EXPECT_TRUE(WaitFor([] { return Marked() == QRect(1000, 300, 100, 50); })) << "across the monitors";
        XDoTool({QStringLiteral("key"), QStringLiteral("Escape")});
    });
    // Hides the window, captures the desktop and shows the overlay, all before this call returns.
    Control<QPushButton>(form, "ButtonPickFromScreen")->click();
    ASSERT_TRUE(driver->Ran()) << "the overlay never showed on both monitors";
    EXPECT_TRUE(OverlayWindows().isEmpty());
    EXPECT_EQ(item.SearchPictureFileName, pictureBefore);
    EXPECT_FALSE(item.CropSearchScreen);
    // Cancelling must not even create the pictures folder.
    EXPECT_FALSE(QFileInfo::exists(GetPicturesFolder())) << "nothing saved";
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(dialogs.Calls.empty());

    // The other program draws its window again (Xvfb keeps no pixels of covered windows).
    other.Show(pattern);
    // The same rectangle cut from a capture taken without the overlay.
    const std::unique_ptr<TScreenCapture> capture = CreateX11ScreenCapture();
    TCapturedScreen screen;
    std::string error;
    ASSERT_TRUE(capture->Capture(screen, error)) << error;
    // The QImage only wraps screen.Pixels with a row length of Width*4 bytes; copy() cuts out the
    // pattern's rectangle into an image of its own.
    QImage expected = QImage(reinterpret_cast<const uchar*>(screen.Pixels.data()), screen.Width,
                             screen.Height, screen.Width * 4, QImage::Format_RGB32)
                          .copy(X, Y, W, H);

    // A drag on the monitor at the offset, set right by the keys; the area around it ticked; Enter.
    const QString screenshot = qEnvironmentVariable("GW_SCREEN_PICK_SCREENSHOT");
    // The drag runs from 1299,499 to 1346,530, which is 47x31 at 1299,499. Ctrl+Right and
    // Ctrl+Down move it to 1300,500 at the same size, and the plain Right and Down then grow it to
    // 48x32, the pattern's exact rectangle.
    driver.emplace([&] {
        XDoTool({QStringLiteral("mousemove"), QStringLiteral("1299"), QStringLiteral("499"),
                 QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                 QStringLiteral("1320"), QStringLiteral("515"), QStringLiteral("mousemove"),
                 QStringLiteral("1346"), QStringLiteral("530"), QStringLiteral("mouseup"),
                 QStringLiteral("1")});
        ASSERT_TRUE(WaitFor([] { return Marked() == QRect(1299, 499, 47, 31); })) << "the drag";
        // Ctrl moves the whole rectangle, the plain arrows its right and bottom edges.
        XDoTool({QStringLiteral("key"), QStringLiteral("ctrl+Right"), QStringLiteral("ctrl+Down"),
                 QStringLiteral("Right"), QStringLiteral("Down")});
        ASSERT_TRUE(WaitFor([] { return Marked() == QRect(X, Y, W, H); })) << "the keys";
        // Taken only when GW_SCREEN_PICK_SCREENSHOT names a file; a failed capture here is
        // ignored, since it plays no part in the test.
        if (!screenshot.isEmpty()) {
            // For the README: the overlay as the user sees it, with the loupe.
            QCoreApplication::processEvents();
            TCapturedScreen shown;
            std::string shotError;
            if (capture->Capture(shown, shotError))
                QImage(reinterpret_cast<const uchar*>(shown.Pixels.data()), shown.Width, shown.Height,
                       shown.Width * 4, QImage::Format_RGB32)
                    .save(screenshot);
        }
        // "a" ticks the option to watch only the area around the pick, and Return accepts it.
        XDoTool({QStringLiteral("key"), QStringLiteral("a"), QStringLiteral("Return")});
    });
    Control<QPushButton>(form, "ButtonPickFromScreen")->click();
    ASSERT_TRUE(driver->Ran());
    // Named after the item and placed in the pictures folder.
    const QString saved = GetPicturesFolder() + QStringLiteral("Pattern.png");
    EXPECT_EQ(item.SearchPictureFileName, saved);
    EXPECT_EQ(Control<QLineEdit>(form, "EditSearchForPicture")->text(), saved);
    QImage picture(saved);
    ASSERT_FALSE(picture.isNull()) << saved.toStdString();
    // The saved picture must match, pixel for pixel, the capture taken without the overlay, so no
    // part of the overlay got into it.
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), expected) << "the pixels of the capture";
    EXPECT_TRUE(item.CropSearchScreen) << "Also watch only around here";
    // Ticking the option stored the pick grown by PickAreaMargin and kept within the captured
    // desktop.
    EXPECT_EQ(StoredRegionOf(item), AreaAround({X, Y, W, H}, PickAreaMargin, screen.Width, screen.Height));
    // The item file holds it too.
    const QByteArray file = ReadFile(item.FileName);
    EXPECT_TRUE(file.contains("Pattern.png")) << file.toStdString();
    // The window is back where it was.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.geometry(), placed);

    other.Show(pattern); // drawn again after the overlay, as above
    ASSERT_TRUE(Control<QPushButton>(form, "ButtonTest")->isEnabled());
    dialogs.Calls.clear();
    Control<QPushButton>(form, "ButtonTest")->click();
    // Takes the text of the last dialog, or an empty string if none was shown.
    const QString shown = dialogs.Calls.empty() ? QString() : dialogs.Calls.back().Text;
    // The real library finds the saved picture at the pattern's desktop position on the second
    // monitor with no difference.
    EXPECT_TRUE(shown.contains(QStringLiteral("Found at position: 1300x500 difference: 0")))
        << shown.toStdString();
}

} // namespace
