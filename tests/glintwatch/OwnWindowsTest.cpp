// The program never finds itself: its own windows are left out of the scans.
#include "TestSupport.h"

#include "app/core/OwnWindowMask.h"
#include "app/core/PictomatchBinding.h"
#include "app/core/ScanCycle.h"
#include "app/core/SearchItemList.h"
#include "app/core/SettingsFolder.h"
#include "support/TestBmp.h"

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
        Cycle->ScanScreen(false, -1);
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
    Cycle->ScanScreen(true, 0);
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("No detected images."));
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

} // namespace
