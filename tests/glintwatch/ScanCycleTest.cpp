/*
 * Drives TScanCycle with the real pictomatch library against a desktop kept as a 200 x 150 BMP
 * file, which the file-based screen capture reads at each scan. A test can paint pixels, cut
 * search pictures out of the same noise and scan again. The fixture owns the search item list,
 * hooked scripted dialogs and a recording sink that keeps progress, reports and after-scan texts.
 * Tests check the reported names and position texts, the global log's lines without time stamps,
 * and the dialog calls. TOpenCounter and the process's I/O byte count tell whether a scan read
 * picture files, and one test searches a live X display instead.
 */
#include "TestSupport.h"

#include "app/core/PictomatchBinding.h"
#include "app/core/ScanCycle.h"
#include "app/core/SearchItemList.h"
#include "app/core/SettingsFolder.h"
#include "common/FreeImageLoader.h"
#include "support/ReadCounter.h"
#include "support/TestBmp.h"
#include "support/TestPng.h"
#include "support/XTestDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <functional>
#include <map>
#include <random>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";

// Holds the parts of each report the tests compare, copied when the report is made.
struct TReport {
    QString Item;
    TDetectionKind Kind;
    int32_t MatchCount;
    QString PositionText;
    int CaptureWidth;
};

class TRecordingSink : public TScanSink {
public:
    void SetProgress(int position) override { Progress.push_back(position); }
    // The int64_t argument is not recorded; no test checks it.
    void ReportDetection(TSearchItemData& item, TDetectionKind kind, int32_t matchCount, int64_t,
                         const QString& positionText, const TScanPicture& capture) override {
        Reports.push_back({item.SearchItemName, kind, matchCount, positionText, capture.Width});
        // OnReport lets a test act in the middle of a scan, while the cycle is still running.
        if (OnReport)
            OnReport();
    }
    void RunAfterScan(const QString& lastReportText) override { AfterScan.push_back(lastReportText); }

    std::vector<int> Progress;
    std::vector<TReport> Reports;
    QStringList AfterScan;
    std::function<void()> OnReport;
};

// Boxes answered at once, with something done while the box "is open".
class THookedDialogs : public TScriptedDialogs {
public:
    TMsgButton MessageBox(const QString& text, TMsgIcon icon, TMsgButtons buttons,
                          TMsgButton defaultButton = mbNone) override {
        // WhileOpen runs before the scripted answer is given, standing in for events handled while
        // a real box would be open.
        if (WhileOpen)
            WhileOpen();
        return TScriptedDialogs::MessageBox(text, icon, buttons, defaultButton);
    }
    std::function<void()> WhileOpen;
};

// Counts the times files are opened, to tell whether a scan read them.
class TOpenCounter {
public:
    // The descriptor is non-blocking, so the reading loop in Take stops once no events are queued
    // instead of waiting.
    TOpenCounter() : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~TOpenCounter() {
        if (FFd >= 0)
            close(FFd);
    }
    TOpenCounter(const TOpenCounter&) = delete;
    TOpenCounter& operator=(const TOpenCounter&) = delete;

    bool Watch(const QString& fileName) {
        const int watch = inotify_add_watch(FFd, fileName.toLocal8Bit().constData(), IN_OPEN);
        // The watch descriptor is what each queued event carries, so it maps events back to file
        // names.
        FNames[watch] = fileName;
        return watch >= 0;
    }
    // Opens of each watched file since the last call.
    std::map<QString, int> Take() {
        // Every watched name starts at zero, so a file that was not opened still appears with a
        // count of 0.
        std::map<QString, int> opens;
        for (const auto& [watch, name] : FNames)
            opens[name] = 0;
        // The buffer is aligned for inotify_event; each record is the fixed header followed by
        // event->len bytes of name, so the offset steps by both.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t size; (size = read(FFd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                ++opens[FNames[event->wd]];
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return opens;
    }

private:
    int FFd;
    std::map<int, QString> FNames;
};

// A noisy desktop, so a cut-out picture is found in one place only.
std::vector<uint32_t> Noise(int width, int height, uint32_t seed) {
    // The fixed seed gives the same desktop every run; the top byte is forced to 0xFF and the low
    // 24 bits are random, so a cut of a few pixels is unlikely to match anywhere else.
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (uint32_t& pixel : pixels)
        pixel = 0xFF000000u | (random() & 0xFFFFFFu);
    return pixels;
}

class ScanCycleTest : public TDataFolderTest {
protected:
    // The desktop is 200 x 150 pixels; positions and clipping in the tests are worked against this
    // size.
    static constexpr int Width = 200;
    static constexpr int Height = 150;

    void SetUp() override {
        TDataFolderTest::SetUp();
        EnsureApplication();
        // Every scan here uses the real matching library; without it the test stops at once.
        ASSERT_TRUE(Binding.Load(RealLibrary)) << Binding.LastError();
        Desktop = Noise(Width, Height, 7);
        DesktopFile = Root() + QStringLiteral("/desktop.bmp");
        ShowDesktop();
        // The capture reads DesktopFile, so rewriting that file is how a test changes what the
        // next scan sees.
        Capture = CreateFileScreenCapture(DesktopFile.toStdString());
        Cycle = std::make_unique<TScanCycle>(Binding, List, Dialogs, Sink, *Capture, 4);
    }
    void TearDown() override {
        // The cycle is destroyed before the base class tears down the data folder.
        Cycle.reset();
        TDataFolderTest::TearDown();
    }

    void ShowDesktop() {
        WriteFile(DesktopFile, QByteArray::fromStdString(EncodeBmp32(Width, Height, Desktop)));
    }
    // The top-left part of the desktop alone, as after a monitor was unplugged.
    void ShowDesktopPart(int width, int height) {
        // Keeps the first width pixels of each of the first height rows; for 180 x 120 that is 120
        // rows of 180 pixels cut from the 200-pixel rows.
        std::vector<uint32_t> part;
        for (int y = 0; y < height; ++y)
            part.insert(part.end(), Desktop.begin() + y * Width, Desktop.begin() + y * Width + width);
        WriteFile(DesktopFile, QByteArray::fromStdString(EncodeBmp32(width, height, part)));
    }
    // Pixels of the desktop copied into a picture file of its own.
    QString CutPicture(const QString& name, int left, int top, int width, int height) {
        // Copies row by row from the same Desktop pixels, so the cut matches its place exactly and
        // is reported with difference 0.
        std::vector<uint32_t> pixels;
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                pixels.push_back(Desktop[static_cast<size_t>(y) * Width + x]);
        const QString path = Root() + u'/' + name;
        WriteFile(path, QByteArray::fromStdString(EncodeBmp32(width, height, pixels)));
        return path;
    }
    // Changes the held pixels and rewrites the whole file; a test showing only part of the desktop
    // must call ShowDesktopPart again afterwards.
    void Paint(int left, int top, int width, int height, uint32_t colour) {
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                Desktop[static_cast<size_t>(y) * Width + x] = colour;
        ShowDesktop();
    }
    // The reference stays valid after the move, because the list takes the unique_ptr and the item
    // itself does not move.
    TSearchItemData& Add(const QString& name, TDetectType type, bool checked = true) {
        auto item = std::make_unique<TSearchItemData>();
        item->SearchItemName = name;
        item->DetectType = type;
        TSearchItemData& added = *item;
        List.Append(std::move(item), checked, iiReady, name, {}, {});
        return added;
    }
    // Turns the crop on; tests that want the rectangle kept but unused set CropSearchScreen back
    // to false.
    static void Area(TSearchItemData& item, int left, int top, int width, int height) {
        item.CropSearchScreen = true;
        item.SearchScreenLeft = left;
        item.SearchScreenTop = top;
        item.SearchScreenWidth = width;
        item.SearchScreenHeight = height;
    }
    QStringList Reported() const {
        QStringList names;
        for (const TReport& report : Sink.Reports)
            names << report.Item;
        return names;
    }
    QByteArray GlobalLog() const { return ReadFile(GetSettingsFolder() + QStringLiteral("Global log.txt")); }
    // The log's lines without their time stamps (which end with the first line's blank after the time).
    QStringList GlobalLogLines() const {
        const QByteArray bytes = GlobalLog();
        // Fewer than two bytes means there are no lines; the first two bytes are skipped and the
        // rest is read as UTF-16.
        if (bytes.size() < 2)
            return {};
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                                (bytes.size() - 2) / 2);
        QStringList lines;
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            // The cut starts at whichever of " Error " or " Search item " lies further in, and
            // mid(at + 1) drops the blank in front of it; a line with neither is kept whole.
            const qsizetype at = std::max(line.indexOf(QStringLiteral(" Error ")),
                                          line.indexOf(QStringLiteral(" Search item ")));
            lines << (at < 0 ? line : line.mid(at + 1));
        }
        return lines;
    }

    TPictomatchBinding Binding;
    TSearchItemList List;
    THookedDialogs Dialogs;
    TRecordingSink Sink;
    std::vector<uint32_t> Desktop;
    QString DesktopFile;
    std::unique_ptr<TScreenCapture> Capture;
    std::unique_ptr<TScanCycle> Cycle;
};

} // namespace

TEST_F(ScanCycleTest, FindsPicturesAtDesktopPositionsAndRunsTheAfterScanProgram) {
    // The 16 x 12 cut at 60,40 lies inside the 50,30 area at 10,10, so both checked items should
    // report 60x40 in desktop pixels.
    const QString picture = CutPicture(QStringLiteral("door.bmp"), 60, 40, 16, 12);
    Add(QStringLiteral("Whole"), dtPicture).SearchPictureFileName = picture;
    Area(Add(QStringLiteral("Area"), dtPicture), 50, 30, 100, 80);
    List.Item(1)->SearchPictureFileName = picture;
    Add(QStringLiteral("Unchecked"), dtPicture, false).SearchPictureFileName = picture;
    Add(QStringLiteral("Absent"), dtPicture).SearchPictureFileName =
        CutPicture(QStringLiteral("absent.bmp"), 0, 0, 16, 12);
    // Painting over the place the absent picture was cut from leaves its file with nothing to
    // match.
    Paint(0, 0, 16, 12, 0xFF102030); // the absent picture is no longer on the desktop

    Cycle->ScanScreen(false, nullptr);

    ASSERT_EQ(Reported(), (QStringList{QStringLiteral("Whole"), QStringLiteral("Area")}));
    for (const TReport& report : Sink.Reports) {
        EXPECT_EQ(report.Kind, dkPicture);
        EXPECT_EQ(report.MatchCount, 1);
        // Found at 10,10 inside the area, reported in desktop pixels.
        EXPECT_EQ(report.PositionText, QStringLiteral("Found at position: 60x40 difference: 0\r\n"));
        EXPECT_EQ(report.CaptureWidth, Width); // always the whole desktop, never the crop
    }
    // Only the last report's name and position text reach the after-scan program.
    EXPECT_EQ(Sink.AfterScan,
              QStringList{QStringLiteral("Area\r\nFound at position: 60x40 difference: 0\r\n")});
    EXPECT_FALSE(Cycle->ScanningScreenProcessing());
    EXPECT_TRUE(GlobalLog().isEmpty());
}

TEST_F(ScanCycleTest, DynamicAndReportOnceItemsFollowTheirFlags) {
    const QString picture = CutPicture(QStringLiteral("p.bmp"), 100, 100, 10, 10);
    TSearchItemData& dynamic = Add(QStringLiteral("Dynamic"), dtPicture);
    dynamic.SearchPictureFileName = picture;
    dynamic.DynamicChange = true;
    TSearchItemData& once = Add(QStringLiteral("Once"), dtPicture);
    once.SearchPictureFileName = picture;
    once.ReportOnlyOnce = true;

    const std::vector<uint32_t> original = Desktop;
    // After this first scan, Once is marked as reported and Dynamic as detected.
    Cycle->ScanScreen(false, nullptr); // both reported
    Cycle->ScanScreen(false, nullptr); // still in view: neither again
    Paint(100, 100, 10, 10, 0xFF000000);
    // Losing the picture clears the dynamic item's detected state, so its return counts as new.
    Cycle->ScanScreen(false, nullptr); // gone
    Desktop = original;
    ShowDesktop();
    Cycle->ScanScreen(false, nullptr); // back: the dynamic item again, the other never

    EXPECT_EQ(Reported(),
              (QStringList{QStringLiteral("Dynamic"), QStringLiteral("Once"), QStringLiteral("Dynamic")}));
    EXPECT_TRUE(once.AlreadyReported);
    EXPECT_TRUE(dynamic.DynamicAlreadyDetected);
}

TEST_F(ScanCycleTest, ChangeItemsCompareWithTheirReferencePictures) {
    // The Fixed area spans 10..50 by 10..40 and the Dynamic one spans 100..140 by 80..110.
    Area(Add(QStringLiteral("Fixed"), dtChange), 10, 10, 40, 30);
    TSearchItemData& dynamic = Add(QStringLiteral("Dynamic"), dtChange);
    Area(dynamic, 100, 80, 40, 30);
    dynamic.DynamicChange = true;
    Add(QStringLiteral("Screen"), dtChange); // the entire screen
    // Takes each change item's reference picture from the current desktop.
    Cycle->CreateDetectChangeBitmaps();
    Cycle->ScanScreen(false, nullptr);
    EXPECT_TRUE(Sink.Reports.empty());

    // One paint falls in each area, and the entire-screen item sees both.
    Paint(20, 20, 4, 4, 0xFF00FF00);
    Paint(110, 90, 4, 4, 0xFF00FF00);
    Cycle->ScanScreen(false, nullptr); // all three changed
    // The fixed and entire-screen items keep their old references and report again; the dynamic
    // item does not.
    Cycle->ScanScreen(false, nullptr); // the dynamic one took the change as its new reference

    ASSERT_EQ(Reported(),
              (QStringList{QStringLiteral("Fixed"), QStringLiteral("Dynamic"), QStringLiteral("Screen"),
                           QStringLiteral("Fixed"), QStringLiteral("Screen")}));
    // Each report names only its own area.
    EXPECT_EQ(Sink.Reports[0].PositionText, QStringLiteral("Change found at position: 10x10\r\n"));
    EXPECT_EQ(Sink.Reports[1].PositionText, QStringLiteral("Change found at position: 100x80\r\n"));
    EXPECT_EQ(Sink.Reports[2].PositionText, QStringLiteral("Change found at position: 0x0\r\n"));

    // An item checked after switch-on takes its reference at its first scan.
    Area(Add(QStringLiteral("Late"), dtChange), 150, 0, 20, 20);
    Sink.Reports.clear();
    // With the references freed, each item takes a new one at its first scan and the second scan
    // finds no change.
    Cycle->FreeDetectChangeBitmaps();
    Cycle->ScanScreen(false, nullptr);
    Cycle->ScanScreen(false, nullptr);
    EXPECT_TRUE(Sink.Reports.empty());
    // The paint at 155,5 lies inside Late's 150..170 by 0..20 area only.
    Paint(155, 5, 2, 2, 0xFF0000FF);
    Cycle->ScanScreen(false, nullptr);
    // The entire-screen item sees that change too; the two areas elsewhere do not.
    EXPECT_EQ(Reported(), (QStringList{QStringLiteral("Screen"), QStringLiteral("Late")}));
}

TEST_F(ScanCycleTest, PositionsAddTheAreasOriginOnlyWhenTheAreaIsUsed) {
    const QString picture = CutPicture(QStringLiteral("p.bmp"), 60, 40, 10, 10);
    // Entire-screen items still hold the rectangle last dragged on the region view.
    TSearchItemData& whole = Add(QStringLiteral("Whole"), dtPicture);
    whole.SearchPictureFileName = picture;
    TSearchItemData& screen = Add(QStringLiteral("Screen"), dtChange);
    for (TSearchItemData* item : {&whole, &screen}) {
        Area(*item, 100, 50, 40, 30);
        item->CropSearchScreen = false;
    }
    // An area reaching off the desktop watches its part on it.
    TSearchItemData& clipped = Add(QStringLiteral("Clipped"), dtPicture);
    clipped.SearchPictureFileName = picture;
    // The area runs from 50,-30 and is clipped to 50,0 on the desktop; the picture at 10,40 inside
    // it is reported as 60,40.
    Area(clipped, 50, -30, 400, 400);
    // The 190,140 area is clipped to 10 x 10, and the paint at 195,145 falls inside it; the report
    // names the area's origin.
    Area(Add(QStringLiteral("Clipped change"), dtChange), 190, 140, 50, 50);
    Cycle->CreateDetectChangeBitmaps();
    Paint(195, 145, 2, 2, 0xFF00FF00);

    Cycle->ScanScreen(false, nullptr);

    ASSERT_EQ(Reported(), (QStringList{QStringLiteral("Whole"), QStringLiteral("Screen"),
                                       QStringLiteral("Clipped"), QStringLiteral("Clipped change")}));
    EXPECT_EQ(Sink.Reports[0].PositionText, QStringLiteral("Found at position: 60x40 difference: 0\r\n"));
    EXPECT_EQ(Sink.Reports[1].PositionText, QStringLiteral("Change found at position: 0x0\r\n"));
    EXPECT_EQ(Sink.Reports[2].PositionText, QStringLiteral("Found at position: 60x40 difference: 0\r\n"));
    EXPECT_EQ(Sink.Reports[3].PositionText, QStringLiteral("Change found at position: 190x140\r\n"));
}

TEST_F(ScanCycleTest, RowsThatCannotBeSearchedArePassedOverWithOneLogLineEach) {
    const QString small = CutPicture(QStringLiteral("small.bmp"), 30, 30, 5, 5);
    const QString large = CutPicture(QStringLiteral("large.bmp"), 0, 0, 50, 50);
    // The 50 x 50 picture cannot fit the 20 x 20 area.
    Area(Add(QStringLiteral("Large"), dtPicture), 0, 0, 20, 20);
    List.Item(0)->SearchPictureFileName = large;
    // "Use selected region" with no rectangle drawn.
    Area(Add(QStringLiteral("No area"), dtPicture), 0, 0, 0, 0);
    List.Item(1)->SearchPictureFileName = small;
    Area(Add(QStringLiteral("Off the desktop"), dtChange), 500, 10, 20, 20);
    Area(Add(QStringLiteral("Negative"), dtChange), 10, 10, -5, 20);
    Add(QStringLiteral("After"), dtPicture).SearchPictureFileName = small;
    // References are taken before the scans, so rows whose area cannot be searched meet this step
    // too.
    Cycle->CreateDetectChangeBitmaps();

    for (int scan = 0; scan < 3; ++scan) {
        Cycle->ScanScreen(false, nullptr);
        // Each scan paints a new colour at 120..140 by 100..120, so there is always a change, but
        // it lies outside every searched area.
        Paint(120, 100, 20, 20, 0xFF000000u | static_cast<uint32_t>(scan)); // where no searched area is
    }

    // The rows after them are searched; an area that cannot be searched is no change.
    EXPECT_EQ(Reported(), QStringList(3, QStringLiteral("After")));
    EXPECT_TRUE(Dialogs.Calls.empty());
    // Each reason once, however many scans it lasts.
    EXPECT_EQ(GlobalLogLines(),
              (QStringList{
                  QStringLiteral("Search item \"Large\" skipped: its search picture \"") + large +
                      QStringLiteral("\" (50 x 50) is larger than its scan area (20 x 20)."),
                  QStringLiteral("Search item \"No area\" skipped: its scan area (X = 0, Y = 0, Width = 0, "
                                 "Height = 0) is empty."),
                  QStringLiteral("Search item \"Off the desktop\" skipped: its scan area (X = 500, Y = 10, "
                                 "Width = 20, Height = 20) lies outside the desktop (200 x 150)."),
                  QStringLiteral("Search item \"Negative\" skipped: its scan area (X = 10, Y = 10, Width = "
                                 "-5, Height = 20) is empty.")}))
        << GlobalLogLines().join(u'\n').toStdString();

    // A test shows its box.
    Cycle->ScanScreen(true, List.SharedItem(0));
    Cycle->ScanScreen(true, List.SharedItem(1));
    ASSERT_EQ(Dialogs.Calls.size(), 2u);
    EXPECT_EQ(Dialogs.Calls[0].Text,
              QStringLiteral("Error search image is larger then scan region. Please specify "
                             "a smaller search image or a larger search region."));
    EXPECT_EQ(Dialogs.Calls[1].Text, GlobalLogLines()[1]);
    for (const TDialogCall& call : Dialogs.Calls) {
        EXPECT_EQ(call.Icon, miWarning);
        EXPECT_EQ(call.Buttons, mbCancel);
    }
}

TEST_F(ScanCycleTest, AChangeReferenceOfAnotherSizeThanItsAreaIsTakenAgain) {
    Add(QStringLiteral("Screen"), dtChange);
    // The area from 150,100 runs off the 200 x 150 desktop and is clipped to 50 x 50.
    Area(Add(QStringLiteral("Corner"), dtChange), 150, 100, 100, 100); // clipped to 50 x 50
    Add(QStringLiteral("After"), dtPicture).SearchPictureFileName =
        CutPicture(QStringLiteral("a.bmp"), 10, 10, 8, 8);
    Cycle->CreateDetectChangeBitmaps();
    // Gives a row's stored reference size, or an empty size when the row has none.
    const auto referenceSize = [&](int row) {
        const auto reference = Cycle->References().Find(List.SharedItem(row));
        return reference ? QSize(reference->Width, reference->Height) : QSize();
    };
    EXPECT_EQ(referenceSize(0), QSize(Width, Height));
    EXPECT_EQ(referenceSize(1), QSize(50, 50));

    // The desktop shrinks after switch-on: both references are larger than what is watched now.
    ShowDesktopPart(180, 120);
    Cycle->ScanScreen(false, nullptr);
    Cycle->ScanScreen(false, nullptr);
    EXPECT_EQ(Reported(), QStringList(2, QStringLiteral("After")));
    EXPECT_EQ(referenceSize(0), QSize(180, 120));
    EXPECT_EQ(referenceSize(1), QSize(30, 20));

    // They compare with the new ones.
    Sink.Reports.clear();
    // Paint rewrites the whole desktop, so the part is shown again; the 160,110 paint lies in the
    // clipped corner, which is reported at its origin 150x100.
    Paint(160, 110, 2, 2, 0xFF00FF00);
    ShowDesktopPart(180, 120);
    Cycle->ScanScreen(false, nullptr);
    ASSERT_EQ(Reported(),
              (QStringList{QStringLiteral("Screen"), QStringLiteral("Corner"), QStringLiteral("After")}));
    EXPECT_EQ(Sink.Reports[1].PositionText, QStringLiteral("Change found at position: 150x100\r\n"));
    EXPECT_TRUE(GlobalLog().isEmpty());
}

TEST_F(ScanCycleTest, AnAreaLargerThanTheDesktopHoldsOnlyTheDesktop) {
    Area(Add(QStringLiteral("Huge"), dtChange), 0, 0, 4096, 4096);
    Cycle->CreateDetectChangeBitmaps();
    const auto reference = Cycle->References().Find(List.SharedItem(0));
    ASSERT_NE(reference, nullptr);
    // The reference holds 200 x 150 pixels, not 4096 x 4096.
    EXPECT_EQ(reference->Pixels.size(), static_cast<size_t>(Width) * Height);
    Cycle->ScanScreen(false, nullptr);
    EXPECT_TRUE(Sink.Reports.empty());
    // The last pixel, 199,149, is the only one painted, so the change must be seen up to the
    // desktop's edge.
    Paint(199, 149, 1, 1, 0xFFFFFFFF);
    Cycle->ScanScreen(false, nullptr);
    ASSERT_EQ(Reported(), QStringList{QStringLiteral("Huge")});
    EXPECT_EQ(Sink.Reports[0].PositionText, QStringLiteral("Change found at position: 0x0\r\n"));
}

TEST_F(ScanCycleTest, APictureThatFailedIsReadAgainOnlyOnceItsFileChanges) {
    // One that cannot be read, one that no area of this desktop can hold.
    const QString broken = WriteFile(Root() + QStringLiteral("/broken.png"), "not a picture");
    const QString larger = Root() + QStringLiteral("/larger.bmp");
    // The picture is 201 pixels wide, one more than the desktop, so no area can hold it.
    WriteFile(larger, QByteArray::fromStdString(EncodeBmp32(Width + 1, 20, Noise(Width + 1, 20, 3))));
    Add(QStringLiteral("Broken"), dtPicture).SearchPictureFileName = broken;
    Add(QStringLiteral("Larger"), dtPicture).SearchPictureFileName = larger;
    TOpenCounter opens;
    ASSERT_TRUE(opens.Watch(broken) && opens.Watch(larger));

    Cycle->ScanScreen(false, nullptr);
    // The first scan must open both files; the next two must open neither, and each file gets one
    // log line.
    for (const auto& [name, count] : opens.Take())
        EXPECT_GT(count, 0) << name.toStdString();
    Cycle->ScanScreen(false, nullptr);
    Cycle->ScanScreen(false, nullptr);
    for (const auto& [name, count] : opens.Take())
        EXPECT_EQ(count, 0) << name.toStdString() << " was read again";
    EXPECT_EQ(GlobalLogLines().size(), 2) << GlobalLogLines().join(u'\n').toStdString();

    // Made readable (and small enough): read at the next scan, and found.
    CutPicture(QStringLiteral("broken.png"), 20, 20, 8, 8);
    Cycle->ScanScreen(false, nullptr);
    ASSERT_EQ(Reported(), QStringList{QStringLiteral("Broken")});
    EXPECT_EQ(Sink.Reports[0].PositionText, QStringLiteral("Found at position: 20x20 difference: 0\r\n"));
}

TEST_F(ScanCycleTest, APictureDeclaringMoreThanTheDesktopIsRefusedFromItsHeaderWithoutBeingDecoded) {
    // The program reads a picture's size through its own binding of FreeImage, as it does at start-up.
    ASSERT_TRUE(LoadFreeImage()) << "FreeImage is needed for PNG pictures (Debian package libfreeimage3)";
    // Unloads FreeImage when the test ends, even if an assertion returns early.
    struct TUnbind {
        ~TUnbind() { UnloadFreeImage(); }
    } unbind;
    // 16384 x 16384 is within the library's limit: it read all 8 MB and went on to decode a gigabyte of
    // pixels (this data cannot be inflated, so that failed with error code 3), at every scan.
    const QString huge = WriteFile(Root() + QStringLiteral("/huge.png"),
                                   QByteArray::fromStdString(PngDeclaring(16384, 16384, 8 << 20)));
    Add(QStringLiteral("Huge"), dtPicture).SearchPictureFileName = huge;
    Add(QStringLiteral("After"), dtPicture).SearchPictureFileName =
        CutPicture(QStringLiteral("after.bmp"), 40, 30, 6, 6);
    ASSERT_GT(BytesReadSoFar("/proc/self/io"), 0u) << "the kernel's I/O counts (/proc/self/io) are needed";
    // The bytes read by the whole scan must stay under 2 MiB (2 << 20), far below the 8 MB file.
    const uint64_t before = BytesReadSoFar("/proc/self/io");
    Cycle->ScanScreen(false, nullptr);
    EXPECT_LT(BytesReadSoFar("/proc/self/io") - before, uint64_t{2} << 20) << "the picture was read whole";

    // With no area, the picture is compared with the whole 200 x 150 desktop.
    EXPECT_EQ(GlobalLogLines(),
              QStringList{QStringLiteral("Search item \"Huge\" skipped: its search picture \"") + huge +
                          QStringLiteral("\" (16384 x 16384) is larger than its scan area (200 x 150).")})
        << GlobalLogLines().join(u'\n').toStdString();
    EXPECT_EQ(Reported(), QStringList{QStringLiteral("After")});
}

TEST_F(ScanCycleTest, PictureErrorsNameTheItemTheFileAndTheReason) {
    const QString folder = Root() + QStringLiteral("/folder.png");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Each case gives an item, its file and the reason expected in its log line.
    const struct {
        QString Item;
        QString File;
        QString Reason;
    } cases[] = {
        {QStringLiteral("Missing"), Root() + QStringLiteral("/gone.png"),
         QStringLiteral("the file does not exist")},
        {QStringLiteral("Folder"), folder, QStringLiteral("it is not a regular file")},
        {QStringLiteral("Empty"), WriteFile(Root() + QStringLiteral("/empty.png"), {}),
         QStringLiteral("the file is empty")},
        {QStringLiteral("Garbage"), WriteFile(Root() + QStringLiteral("/garbage.png"), "GIF89a garbage"),
         QStringLiteral("damaged or truncated GIF picture")},
    };
    QStringList expected;
    for (const auto& c : cases) {
        Add(c.Item, dtPicture).SearchPictureFileName = c.File;
        expected
            << QStringLiteral(
                   "Error creating search-for object, error code: 3, search item \"%1\", file \"%2\": %3")
                   .arg(c.Item, c.File, c.Reason);
    }
    // Two scans still give one log line per item.
    Cycle->ScanScreen(false, nullptr);
    Cycle->ScanScreen(false, nullptr);
    EXPECT_EQ(GlobalLogLines(), expected) << GlobalLogLines().join(u'\n').toStdString();
    EXPECT_TRUE(Sink.Reports.empty());

    // A file that appears, or is replaced, is searched with its new picture at the next scan.
    const QString picture = CutPicture(QStringLiteral("gone.png"), 5, 5, 8, 8);
    Cycle->ScanScreen(false, nullptr);
    ASSERT_EQ(Sink.Reports.size(), 1u);
    EXPECT_EQ(Sink.Reports[0].PositionText, QStringLiteral("Found at position: 5x5 difference: 0\r\n"));
    // Replaces gone.png with a cut from 120,70, so a find there proves the new picture was read.
    CutPicture(QStringLiteral("gone.png"), 120, 70, 8, 8);
    QFile replaced(picture);
    ASSERT_TRUE(replaced.open(QIODevice::ReadWrite));
    // A replacement within the same millisecond as the first write still counts as new.
    replaced.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    replaced.close();
    Cycle->ScanScreen(false, nullptr);
    ASSERT_EQ(Sink.Reports.size(), 2u);
    EXPECT_EQ(Sink.Reports[1].PositionText, QStringLiteral("Found at position: 120x70 difference: 0\r\n"));
}

TEST_F(ScanCycleTest, TestModeShowsTheOutcomeInsteadOfReporting) {
    // The item is added unchecked; it is still tested because it is passed directly.
    Add(QStringLiteral("Found"), dtPicture, false).SearchPictureFileName =
        CutPicture(QStringLiteral("f.bmp"), 30, 20, 12, 12);
    TSearchItemData& absent = Add(QStringLiteral("Absent"), dtPicture);
    absent.SearchPictureFileName = CutPicture(QStringLiteral("n.bmp"), 0, 0, 12, 12);
    absent.DynamicChange = true;
    // A failed test clears this flag, as the later check shows.
    absent.DynamicAlreadyDetected = true;
    Paint(0, 0, 12, 12, 0xFF808080);

    Cycle->ScanScreen(true, List.SharedItem(0)); // unchecked rows are tested too
    Cycle->ScanScreen(true, List.SharedItem(1));
    ASSERT_EQ(Dialogs.Calls.size(), 2u);
    EXPECT_TRUE(Dialogs.Calls[0].Text.startsWith(
        QStringLiteral("Successful detection, match count: 1\r\nProcessing time: ")));
    EXPECT_TRUE(
        Dialogs.Calls[0].Text.endsWith(QStringLiteral("\r\nFound at position: 30x20 difference: 0\r\n")));
    // A found picture is shown with the warning icon, and no find with the information icon.
    EXPECT_EQ(Dialogs.Calls[0].Icon, miWarning);
    EXPECT_EQ(Dialogs.Calls[1].Text, QStringLiteral("No detected images."));
    EXPECT_EQ(Dialogs.Calls[1].Icon, miInformation);
    EXPECT_FALSE(absent.DynamicAlreadyDetected);
    EXPECT_TRUE(Sink.Reports.empty());
    // A successful test counts: the after-scan program follows with no report text.
    EXPECT_EQ(Sink.AfterScan, QStringList{QString()});
    EXPECT_FALSE(Sink.Progress.empty());
}

TEST_F(ScanCycleTest, ScansAskedForWhileOneWaitsReturnAtOnceAndRemovedRowsWaitForItsEnd) {
    const QString picture = CutPicture(QStringLiteral("p.bmp"), 70, 70, 10, 10);
    Add(QStringLiteral("First"), dtPicture).SearchPictureFileName = picture;
    Add(QStringLiteral("Second"), dtPicture).SearchPictureFileName = picture;
    int nested = 0;
    // The nested counter keeps the inner scan's own reports, if any, from running this again.
    Sink.OnReport = [&] {
        if (nested++ > 0)
            return;
        EXPECT_TRUE(Cycle->ScanningScreenProcessing());
        // A scan asked for during a scan returns at once, so "First" is not reported twice.
        Cycle->ScanScreen(false, nullptr); // returns at once: no second report of "First"
        // Removal and clearing wait until the running scan ends, so both rows are still there;
        // afterwards the list is empty.
        List.Remove(1);                    // waits until the scan is over
        List.Clear();
        EXPECT_EQ(List.Count(), 2);
    };
    Cycle->ScanScreen(false, nullptr);
    EXPECT_EQ(Reported(), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    EXPECT_EQ(List.Count(), 0);
    EXPECT_FALSE(Cycle->ScanningScreenProcessing());
}

TEST_F(ScanCycleTest, TheWindowStaysServedDuringASearch) {
    // A large tolerance makes the search long enough for a timer to tick inside it.
    TSearchItemData& slow = Add(QStringLiteral("Slow"), dtPicture);
    slow.SearchPictureFileName = CutPicture(QStringLiteral("s.bmp"), 0, 0, 60, 60);
    // The large tolerance lengthens the search so the timer can fire inside it.
    slow.DifferenceTolerance = 1000;
    Paint(0, 0, 60, 60, 0xFF000000);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // A scan asked for from inside the running one returns through the guard instead of
        // starting again.
        Cycle->ScanScreen(false, nullptr); // nested: through the guard
    });
    timer.start(0);
    Cycle->ScanScreen(false, nullptr);
    timer.stop();
    EXPECT_GT(ticks, 0);
    EXPECT_FALSE(Cycle->ScanningScreenProcessing());
}

TEST(CheckToCropSerchScreenTest, AreasAreClippedToTheCapture) {
    TScanPicture capture;
    capture.Width = 3;
    capture.Height = 2;
    // The capture is a 3 x 2 picture holding rows {1, 2, 3} and {4, 5, 6}.
    capture.Pixels = {1, 2, 3, 4, 5, 6};
    TSearchItemData item;
    // With the crop off, no cropped picture is made.
    EXPECT_EQ(CheckToCropSerchScreen(capture, item), nullptr);
    item.CropSearchScreen = true;
    const auto area = [&](int left, int top, int width, int height) {
        item.SearchScreenLeft = left;
        item.SearchScreenTop = top;
        item.SearchScreenWidth = width;
        item.SearchScreenHeight = height;
        return CheckToCropSerchScreen(capture, item);
    };
    EXPECT_EQ(area(1, 0, 2, 2)->Pixels, (std::vector<uint32_t>{2, 3, 5, 6}));
    // Columns -1..2 clip to 0..1 and rows 1..3 clip to row 1, leaving {4, 5}.
    EXPECT_EQ(area(-1, 1, 3, 2)->Pixels, (std::vector<uint32_t>{4, 5}));
    // The right edge falls at -1, left of the capture, so nothing remains; edges far outside the
    // int range still clip.
    EXPECT_EQ(area(-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647)->Pixels.size(), 0u);
    // From 1,1 the huge extent clips to the capture's last row, leaving {5, 6}.
    EXPECT_EQ(area(1, 1, 2147483647, 2147483647)->Pixels, (std::vector<uint32_t>{5, 6}));
    // Nothing on the capture: an empty picture.
    EXPECT_EQ(area(5, 5, 1, 1)->Width, 0);
    EXPECT_EQ(area(0, 0, 0, 5)->Width, 0);
    EXPECT_EQ(area(0, 0, 3, -1)->Width, 0);
}

class ScanCycleX11Test : public TDataFolderTest {};

TEST_F(ScanCycleX11Test, FindsAWindowsPictureAtItsExactPlaceOnTheRealDisplay) {
    EnsureApplication();
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "no X display: run inside scripts/test-session (package xvfb)";
    TPictomatchBinding binding;
    ASSERT_TRUE(binding.Load(RealLibrary)) << binding.LastError();
    TSearchItemList list;
    TScriptedDialogs dialogs;
    TRecordingSink sink;
    const std::unique_ptr<TScreenCapture> capture = CreateX11ScreenCapture();
    // This cycle captures the real X display rather than a file.
    TScanCycle cycle(binding, list, dialogs, sink, *capture, 2);

    const struct {
        int16_t X, Y;
        uint16_t Width, Height;
    } windows[] = {{300, 200, 24, 24}, {517, 333, 40, 30}};
    for (const auto& w : windows) {
        // The pattern is seeded with the window's X, so the two windows show different pixels.
        const std::vector<uint32_t> pattern = TestPattern(w.Width, w.Height, static_cast<uint32_t>(w.X));
        TTestWindow window(display, w.X, w.Y, w.Width, w.Height);
        ASSERT_TRUE(window.Error().empty()) << window.Error();
        window.Show(pattern);
        std::vector<uint32_t> opaque;
        // The search picture is the shown pattern with its top byte forced to 0xFF.
        for (const uint32_t pixel : pattern)
            opaque.push_back(pixel | 0xFF000000u);
        const QString file = Root() + QStringLiteral("/window.bmp");
        WriteFile(file, QByteArray::fromStdString(EncodeBmp32(w.Width, w.Height, opaque)));
        // Each window gets a fresh list and report record, so only its own item can be reported.
        list.Clear();
        auto item = std::make_unique<TSearchItemData>();
        item->SearchItemName = QStringLiteral("Window");
        item->SearchPictureFileName = file;
        list.Append(std::move(item), true, iiReady, {}, {}, {});
        sink.Reports.clear();
        cycle.ScanScreen(false, nullptr);
        ASSERT_EQ(sink.Reports.size(), 1u);
        // The window's exact place on the display must come back as the found position.
        EXPECT_EQ(sink.Reports[0].PositionText,
                  QStringLiteral("Found at position: %1x%2 difference: 0\r\n").arg(w.X).arg(w.Y));
    }
}
