// The program never finds itself: its own windows are left out of the scans and of the editor's snapshots.
#include "TestProgram.h"
#include "TestSupport.h"

#include "app/core/ClosestMatchReport.h"
#include "app/core/OwnWindowMask.h"
#include "app/core/PictomatchBinding.h"
#include "app/core/ScanCycle.h"
#include "app/core/SearchItemList.h"
#include "app/core/SettingsFolder.h"
#include "app/ui/FormMain.h"
#include "app/ui/ImageView.h"
#include "common/FreeImageLoader.h"
#include "support/TestBmp.h"
#include "support/XTestDisplay.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QWindow>

#include <functional>
#include <random>

namespace {

const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";

TEST(OwnWindowMaskTest, WindowsBecomeCapturePixelsOfTheirMonitor) {
    const struct {
        double Left, Top, Width, Height;
        TMonitorGeometry Monitor;
        TOwnWindowRect Expected;
    } cases[] = {
        {10, 20, 30, 40, {0, 0, 1920, 1080, 1.0}, {10, 20, 30, 40}},
        // The monitor's corner stays, the rest doubles.
        {1930, 10, 100, 50, {1920, 0, 1280, 720, 2.0}, {1940, 20, 200, 100}},
        // A partly covered pixel counts as covered.
        {1, 1, 3, 3, {0, 0, 800, 600, 1.25}, {1, 1, 4, 4}},
        {-5, 2, 10, 10, {0, 0, 800, 600, 1.0}, {-5, 2, 10, 10}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowToCapturePixels(c.Left, c.Top, c.Width, c.Height, c.Monitor), c.Expected)
            << c.Left << "," << c.Top << " at scale " << c.Monitor.Scale;
}

TEST(OwnWindowMaskTest, RectsAreMovedIntoAnAreaAndCutToIt) {
    const TOwnWindowRects rects{{0, 0, 10, 10}, {95, 45, 10, 10}, {200, 0, 5, 5}, {50, 50, 0, 7}};
    EXPECT_EQ(RectsInArea(rects, 5, 5, 100, 50), (TOwnWindowRects{{0, 0, 5, 5}, {90, 40, 10, 10}}));
    EXPECT_EQ(RectsInArea(rects, 0, 0, 300, 300), (TOwnWindowRects{rects[0], rects[1], rects[2]}));
    EXPECT_TRUE(RectsInArea(rects, 20, 20, 10, 10).empty());
}

TEST(OwnWindowMaskTest, MatchesOnAWindowAreDroppedAndTheRestKeepTheirOrder) {
    std::vector<TPMResultMatches> matches(3);
    const TPoint places[] = {{0, 0}, {50, 50}, {100, 0}};
    for (size_t k = 0; k < matches.size(); ++k) {
        matches[k].Position = places[k];
        matches[k].Dimensions = {10, 10};
        matches[k].Difference = static_cast<int32_t>(k);
    }
    TPMResult result{PM_TRUE, 3, matches.data()};
    // Touching the first match's right edge is no overlap; one pixel into the second is.
    DropOwnWindowMatches(result, {{10, 0, 5, 5}, {59, 59, 20, 20}});
    EXPECT_EQ(result.Success, PM_TRUE);
    ASSERT_EQ(result.MatchCount, 2);
    EXPECT_EQ(result.Matches, matches.data()); // still the library's array
    EXPECT_EQ(result.Matches[0].Difference, 0);
    EXPECT_EQ(result.Matches[1].Difference, 2);

    DropOwnWindowMatches(result, {{0, 0, 200, 1}});
    EXPECT_EQ(result.Success, PM_FALSE);
    EXPECT_EQ(result.MatchCount, 0);
}

TEST(OwnWindowMaskTest, WhatOtherWindowsCoverIsTakenAwayFromOurs) {
    const auto area = [](const TOwnWindowRects& rects) {
        int64_t sum = 0;
        for (const TOwnWindowRect& r : rects)
            sum += int64_t{r.Width} * r.Height;
        return sum;
    };
    const TOwnWindowRect ours{10, 10, 100, 50};
    struct TCase {
        TOwnWindowRects Covers;
        int64_t Left;
    } cases[] = {
        {{}, 5000},
        {{{200, 200, 10, 10}}, 5000},                   // elsewhere
        {{{0, 0, 300, 300}}, 0},                        // all of it
        {{{40, 20, 10, 10}}, 4900},                     // a hole in the middle
        {{{0, 0, 20, 20}}, 4900},                       // a corner
        {{{40, 20, 10, 10}, {45, 25, 10, 10}}, 4825},   // overlapping covers count once
        {{{60, 0, 100, 100}, {0, 40, 100, 100}}, 1500}, // two sides
    };
    for (const TCase& c : cases) {
        const TOwnWindowRects left = SubtractRects(ours, c.Covers);
        EXPECT_EQ(area(left), c.Left) << c.Covers.size();
        for (size_t i = 0; i < left.size(); ++i) {
            for (const TOwnWindowRect& cover : c.Covers)
                EXPECT_TRUE(RectsInArea({left[i]}, cover.Left, cover.Top, cover.Width, cover.Height).empty());
            for (size_t j = i + 1; j < left.size(); ++j)
                EXPECT_TRUE(
                    RectsInArea({left[i]}, left[j].Left, left[j].Top, left[j].Width, left[j].Height).empty());
        }
    }
}

TEST(OwnWindowMaskTest, AChangeAreaTakesTheReferencesPixelsUnderEitherPicturesWindows) {
    TCapturedScreen reference{4, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    const TCapturedScreen current{4, 2, {11, 12, 13, 14, 15, 16, 17, 18}};
    EXPECT_EQ(MaskChangeArea(current, {}, reference, {{4, 0, 3, 3}}), nullptr); // beside the picture
    const std::unique_ptr<TCapturedScreen> masked =
        MaskChangeArea(current, {{3, 1, 5, 5}}, reference, {{-1, 0, 2, 1}});
    ASSERT_NE(masked, nullptr);
    EXPECT_EQ(masked->Pixels, (std::vector<uint32_t>{1, 12, 13, 14, 15, 16, 17, 8}));
    reference.Width = 2; // another size: nothing to take
    reference.Height = 4;
    EXPECT_EQ(MaskChangeArea(current, {{0, 0, 1, 1}}, reference, {}), nullptr);
}

// The scan with windows of the program at places a test chooses, on a desktop read from a file.
class TFixedOwnWindows : public TOwnWindows {
public:
    TOwnWindowRects VisibleRects() const override { return Rects; }
    TOwnWindowRects Rects;
};

class TReportNames : public TScanSink {
public:
    void SetProgress(int) override {}
    void ReportDetection(TSearchItemData& item, TDetectionKind, int32_t matchCount, int64_t,
                         const QString& positionText, const TScanPicture&) override {
        Names << item.SearchItemName;
        Positions << QString::number(matchCount) + u' ' + positionText;
    }
    void RunAfterScan(const QString&) override {}
    QStringList Names;
    QStringList Positions;
};

class OwnWindowsScanTest : public TDataFolderTest {
protected:
    static constexpr int Width = 200;
    static constexpr int Height = 150;

    void SetUp() override {
        TDataFolderTest::SetUp();
        EnsureApplication();
        ASSERT_TRUE(Binding.Load(RealLibrary)) << Binding.LastError();
        std::mt19937 random(11);
        Desktop.resize(static_cast<size_t>(Width) * Height);
        for (uint32_t& pixel : Desktop)
            pixel = 0xFF000000u | (random() & 0xFFFFFFu);
        Original = Desktop;
        DesktopFile = Root() + QStringLiteral("/desktop.bmp");
        Show();
        Capture = CreateFileScreenCapture(DesktopFile.toStdString());
        Cycle = std::make_unique<TScanCycle>(Binding, List, Dialogs, Sink, *Capture, 4);
        Cycle->SetOwnWindows(&Windows);
    }
    void TearDown() override {
        Cycle.reset();
        TDataFolderTest::TearDown();
    }
    void Show() { WriteFile(DesktopFile, QByteArray::fromStdString(EncodeBmp32(Width, Height, Desktop))); }
    // A window of the program drawn on the desktop, or (colour 0) the desktop as it was without it.
    void Window(const TOwnWindowRect& rect, uint32_t colour) {
        for (int y = rect.Top; y < rect.Top + rect.Height; ++y)
            for (int x = rect.Left; x < rect.Left + rect.Width; ++x) {
                const size_t at = static_cast<size_t>(y) * Width + x;
                Desktop[at] = colour != 0 ? colour : Original[at];
            }
        Show();
    }
    TSearchItemData& Add(const QString& name, TDetectType type, int left = 0, int top = 0, int width = 0,
                         int height = 0) {
        auto item = std::make_unique<TSearchItemData>();
        item->SearchItemName = name;
        item->DetectType = type;
        item->CropSearchScreen = width > 0;
        item->SearchScreenLeft = left;
        item->SearchScreenTop = top;
        item->SearchScreenWidth = width;
        item->SearchScreenHeight = height;
        TSearchItemData& added = *item;
        List.Append(std::move(item), true, iiReady, name, {}, {});
        return added;
    }
    QStringList Scan() {
        Sink.Names.clear();
        Sink.Positions.clear();
        Cycle->ScanScreen(false, nullptr);
        return Sink.Names;
    }

    TPictomatchBinding Binding;
    TSearchItemList List;
    TScriptedDialogs Dialogs;
    TReportNames Sink;
    TFixedOwnWindows Windows;
    std::vector<uint32_t> Desktop;
    std::vector<uint32_t> Original;
    QString DesktopFile;
    std::unique_ptr<TScreenCapture> Capture;
    std::unique_ptr<TScanCycle> Cycle;
};

// The case: the editor shows the item's picture pixel for pixel, so the window holds a second copy.
TEST_F(OwnWindowsScanTest, APictureShownByTheProgramIsNotFoundThere) {
    std::vector<uint32_t> door;
    for (int y = 40; y < 52; ++y)
        for (int x = 60; x < 76; ++x)
            door.push_back(Desktop[static_cast<size_t>(y) * Width + x]);
    const QString file =
        WriteFile(Root() + QStringLiteral("/door.bmp"), QByteArray::fromStdString(EncodeBmp32(16, 12, door)));
    for (int y = 0; y < 12; ++y) // the preview at 120,90
        std::copy_n(door.begin() + y * 16, 16, Desktop.begin() + (90 + y) * Width + 120);
    Show();
    Add(QStringLiteral("Whole"), dtPicture).SearchPictureFileName = file;
    Add(QStringLiteral("Area"), dtPicture, 100, 80, 60, 50).SearchPictureFileName = file;

    ASSERT_EQ(Scan(), (QStringList{QStringLiteral("Whole"), QStringLiteral("Area")})) << "both copies seen";
    ASSERT_TRUE(Sink.Positions[0].startsWith(u'2'));

    // A window over part of the preview (in desktop pixels; inside the area it lies at 18,8).
    Windows.Rects = {{118, 88, 4, 4}};
    EXPECT_EQ(Scan(), QStringList{QStringLiteral("Whole")});
    EXPECT_EQ(Sink.Positions, QStringList{QStringLiteral("1 Found at position: 60x40 difference: 0\r\n")});
    // A window at the area's own coordinates of the copy, but outside the area on the desktop.
    Windows.Rects = {{20, 10, 2, 2}};
    EXPECT_EQ(Scan(), (QStringList{QStringLiteral("Whole"), QStringLiteral("Area")}));

    // Only the preview left: "Test" finds nothing.
    Windows.Rects = {{118, 88, 4, 4}};
    Window({60, 40, 16, 12}, 0xFF0000FFu);
    Cycle->ScanScreen(true, List.SharedItem(0));
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("No detected images."));

    // Nor is the preview offered as the closest place: the search for it sees the window hatched over.
    bool told = false;
    Cycle->SetNothingFound([&](const TNothingFound& nothing) {
        told = true;
        EXPECT_EQ(nothing.SearchInObject, nullptr) << "the library's picture still shows the window";
        const auto at = [&](int x, int y) {
            return nothing.SearchIn.Pixels[static_cast<size_t>(y) * Width + x];
        };
        EXPECT_NE(at(118, 88), Desktop[88 * Width + 118]);
        EXPECT_NE(at(118, 88), at(119, 88)) << "a hatch, not one colour";
        EXPECT_EQ(at(122, 92), Desktop[92 * Width + 122]) << "outside the window";
    });
    Cycle->ScanScreen(true, List.SharedItem(0));
    EXPECT_TRUE(told);
}

TEST_F(OwnWindowsScanTest, ChangeItemsCompareOnlyPixelsOutsideTheProgramsWindowsInBothPictures) {
    Add(QStringLiteral("Watch"), dtChange, 10, 10, 60, 40);
    Add(QStringLiteral("Screen"), dtChange);
    Add(QStringLiteral("Dynamic"), dtChange, 100, 60, 60, 40).DynamicChange = true;

    // Switched on with the window open over two areas; then it closes.
    const TOwnWindowRect open{20, 20, 20, 10};
    Window(open, 0xFF102030u);
    Windows.Rects = {open};
    Cycle->CreateDetectChangeBitmaps();
    Window(open, 0);
    Windows.Rects.clear();
    EXPECT_EQ(Scan(), QStringList());

    // A balloon appears over another area.
    const TOwnWindowRect balloon{110, 70, 10, 10};
    Window(balloon, 0xFF405060u);
    Windows.Rects = {balloon};
    EXPECT_EQ(Scan(), QStringList());

    // A real change beside it: the dynamic item takes the picture with the balloon as its new reference...
    Desktop[95 * Width + 150] = 0xFFFFFFFFu;
    Show();
    EXPECT_EQ(Scan(), (QStringList{QStringLiteral("Screen"), QStringLiteral("Dynamic")}));
    // ...and does not report the balloon's going.
    Window(balloon, 0);
    Windows.Rects.clear();
    EXPECT_EQ(Scan(), QStringList{QStringLiteral("Screen")});

    // Outside the windows a change is still seen.
    Desktop[45 * Width + 60] = 0xFF000000u;
    Show();
    EXPECT_EQ(Scan(), (QStringList{QStringLiteral("Watch"), QStringLiteral("Screen")}));
}

// On a real X server, in a process of its own (Qt there runs on that server, not offscreen): the editor's
// preview of the selected item, a snapshot and a change item's reference taken with the window open.
TEST(OwnWindowsOnX11Test, TheProgramNeverFindsItsOwnWindows) {
    TTestXServer server;
    std::string error;
    ASSERT_TRUE(server.Start("2000x1200x24", error)) << error << " (package xvfb)";
    EnsureApplication();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.Name()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("GW_OWN_WINDOWS_CHILD"), QStringLiteral("1"));
    for (const char* name :
         {"GLINTWATCH_CAPTURE", "GLINTWATCH_CAPTURE_FILE", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=OwnWindowsOnX11Child.*")});
    ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
    ASSERT_TRUE(child.waitForFinished(300000)) << "the test on the X server did not end";
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
}

// Where a picture lies in a larger one, pixel for pixel (alpha aside).
std::vector<QPoint> Places(const uint32_t* pixels, int width, int height,
                           const std::vector<uint32_t>& picture, int pictureWidth, int pictureHeight) {
    std::vector<QPoint> places;
    for (int y = 0; y + pictureHeight <= height; ++y)
        for (int x = 0; x + pictureWidth <= width; ++x) {
            bool same = true;
            for (int v = 0; v < pictureHeight && same; ++v)
                for (int u = 0; u < pictureWidth && same; ++u)
                    same = ((pixels[static_cast<size_t>(y + v) * width + x + u] ^
                             picture[static_cast<size_t>(v) * pictureWidth + u]) &
                            0xFFFFFFu) == 0;
            if (same)
                places.push_back({x, y});
        }
    return places;
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

class OwnWindowsOnX11Child : public TDataFolderTest {};

TEST_F(OwnWindowsOnX11Child, PreviewSnapshotAndChangeReference) {
    ASSERT_TRUE(qEnvironmentVariableIsSet("GW_OWN_WINDOWS_CHILD"))
        << "runs inside OwnWindowsOnX11Test, on an X server of its own";
    EnsureApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(LoadFreeImage()) << "FreeImage is needed to show pictures (Debian package libfreeimage3)";
    const std::string display = qgetenv("DISPLAY").toStdString();
    constexpr uint16_t W = 48, H = 32;
    const std::vector<uint32_t> pattern = TestPattern(W, H, 5);
    std::vector<uint32_t> opaque;
    for (const uint32_t pixel : pattern)
        opaque.push_back(pixel | 0xFF000000u);
    const QString picture = WriteFile(Root() + QStringLiteral("/pattern.bmp"),
                                      QByteArray::fromStdString(EncodeBmp32(W, H, opaque)));
    WriteFile(ItemsFolder() + QStringLiteral("Pattern.gwsi"),
              "[Settings]\nSearch item name=Pattern\nActive=0\nLog=0\nPlay sound=0\nPop-up dialog=0\n"
              "Pop-up notification=0\nSearch picture file name=" +
                  picture.toUtf8() + "\n");
    // A change item over the window and beyond it.
    WriteFile(ItemsFolder() + QStringLiteral("Watch.gwsi"),
              "[Settings]\nSearch item name=Watch\nActive=1\nLog=1\nPlay sound=0\nPop-up dialog=0\n"
              "Pop-up notification=0\nDetect type=1\nCrop search screen=1\nSearch screen left=0\n"
              "Search screen top=0\nSearch screen width=1400\nSearch screen height=1000\n");
    WriteFile(GetSettingsFileName(),
              "[Settings]\nScan interval minutes=10\nScan interval seconds=0\n[Window]\nX=0\nY=0\n");

    TPictomatchBinding binding;
    ASSERT_TRUE(binding.Load(RealLibrary)) << binding.LastError();
    TScriptedDialogs dialogs;
    TTestProgram program(dialogs, binding, false);
    TFormMain& form = program.Form;
    form.show();
    int patternRow = -1;
    for (int row = 0; row < form.SearchItems().List().Count(); ++row)
        if (form.SearchItems().List().Item(row)->SearchItemName == QStringLiteral("Pattern"))
            patternRow = row;
    ASSERT_GE(patternRow, 0);
    form.SearchItems().Select(patternRow);

    // The preview is on the screen at one picture pixel per screen pixel, and nowhere else.
    const std::unique_ptr<TScreenCapture> capture = CreateX11ScreenCapture();
    TCapturedScreen screen;
    const auto onScreen = [&] {
        std::string captureError;
        if (!capture->Capture(screen, captureError))
            return std::vector<QPoint>{};
        return Places(screen.Pixels.data(), screen.Width, screen.Height, opaque, W, H);
    };
    ASSERT_TRUE(WaitFor([&] { return onScreen().size() == 1; }, 20000)) << "the preview never showed";
    const QPoint preview = onScreen().front();
    ASSERT_TRUE(form.frameGeometry().contains(preview)) << preview.x() << "," << preview.y();
    // The other program's windows below are beside the window (one over it would be left out as well).
    ASSERT_FALSE(form.frameGeometry().intersects(QRect(1350, 900, 200, 100))) << "placed from the settings";
    const auto lastBox = [&] { return dialogs.Calls.empty() ? QString() : dialogs.Calls.back().Text; };

    ASSERT_TRUE(Control<QPushButton>(form, "ButtonTest")->isEnabled());
    Control<QPushButton>(form, "ButtonTest")->click();
    EXPECT_TRUE(lastBox().startsWith(QStringLiteral("No detected images."))) << lastBox().toStdString();
    // The box of the closest place never points at the preview either.
    EXPECT_FALSE(lastBox().contains(QStringLiteral("at %1x%2:").arg(preview.x()).arg(preview.y())))
        << lastBox().toStdString();
    EXPECT_FALSE(lastBox().contains(QStringLiteral(": 0 of "))) << lastBox().toStdString();

    // The picture shown elsewhere by another program is found there only.
    TTestWindow other(display, 1500, 900, W, H);
    ASSERT_TRUE(other.Error().empty()) << other.Error();
    other.Show(pattern);
    Control<QPushButton>(form, "ButtonTest")->click();
    EXPECT_TRUE(lastBox().startsWith(QStringLiteral("Successful detection, match count: 1\r\n")))
        << lastBox().toStdString();
    EXPECT_TRUE(lastBox().endsWith(QStringLiteral("\r\nFound at position: 1500x900 difference: 0\r\n")));

    // Another program's window stacked over ours shows that program: what it shows is found there.
    const QRect frame = form.frameGeometry();
    const int overX = frame.left() + 10, overY = frame.bottom() - H - 10;
    ASSERT_FALSE(QRect(overX, overY, W, H).intersects(QRect(preview, QSize(W, H))));
    {
        TTestWindow over(display, overX, overY, W, H);
        ASSERT_TRUE(over.Error().empty()) << over.Error();
        over.Show(pattern);
        ASSERT_TRUE(WaitFor([&] { return onScreen().size() == 3; }, 5000)) << "preview, beside and over";
        Control<QPushButton>(form, "ButtonTest")->click();
        EXPECT_TRUE(lastBox().startsWith(QStringLiteral("Successful detection, match count: 2\r\n")))
            << lastBox().toStdString();
        EXPECT_TRUE(lastBox().contains(QStringLiteral("Found at position: %1x%2 ").arg(overX).arg(overY)))
            << lastBox().toStdString();
    }
    ASSERT_TRUE(WaitFor([&] { return onScreen().size() == 2; }, 5000));

    // A snapshot shows the desktop without the window (and so without the preview in it).
    Control<QPushButton>(form, "ButtonSnapshotSearchFor")->click();
    const TBitmap32& snapshot = Control<TImageView>(form, "ImgView321SearchFor")->Bitmap();
    ASSERT_EQ(snapshot.Width(), 2000) << lastBox().toStdString();
    EXPECT_EQ(Places(snapshot.Bits(), snapshot.Width(), snapshot.Height(), opaque, W, H),
              std::vector<QPoint>{QPoint(1500, 900)});
    EXPECT_TRUE(form.isVisible());

    // Switched on with the window open; the window then goes to the tray: no change for the item.
    form.ButtonActivateClick();
    ASSERT_EQ(form.App().Status(), asOn);
    form.hide();
    ASSERT_TRUE(WaitFor([&] { return !form.windowHandle()->isExposed(); }, 5000));
    const QString log = GetLogsFolder() + QStringLiteral("Watch log.txt");
    ASSERT_TRUE(WaitFor([&] { return onScreen().size() == 1; }, 5000));
    emit form.App().Detector().ScanRequested();
    EXPECT_FALSE(QFileInfo::exists(log)) << "the closed window was taken for a change";
    // A real change in the area is still seen.
    TTestWindow change(display, 1350, 950, 20, 20);
    change.Show(TestPattern(20, 20, 9));
    emit form.App().Detector().ScanRequested();
    EXPECT_TRUE(QFileInfo::exists(log));
    form.ButtonActivateClick();
}

} // namespace
