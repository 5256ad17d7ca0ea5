// Scans that keep the results of unchanged areas against scans that capture and search everything, over
// random sequences of desktops: their logged detections and the items' run-time states must never differ.
#include "TestSupport.h"

#include "app/core/PictomatchBinding.h"
#include "app/core/ScanCycle.h"
#include "app/core/SearchItemList.h"
#include "support/TestBmp.h"
#include "support/XTestDisplay.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

namespace {

// Shared by every test through the fixture's SetUp; if it cannot be loaded, SetUp's assertion
// stops the test before any scan runs.
const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";

// The desktop as it truly is; both captures read it.
struct TDesktop {
    // Width and Height give the row-major size of Pixels, which always holds Width*Height values
    // once set up by a test.
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;
    std::vector<TScreenRect> Changed; // since the kept picture was last brought up to date

    // Writes the pixels that fall on the desktop and forces each one's top byte to 0xFF; pixels
    // must hold width*height values. The rectangle is recorded unclipped, so Paint(-20, 5, 30, 10)
    // writes only columns 0..9 but logs {-20,5,30,10}, and clipping is left to the capture.
    void Paint(int32_t left, int32_t top, int32_t width, int32_t height,
               const std::vector<uint32_t>& pixels) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (left + x >= 0 && left + x < Width && top + y >= 0 && top + y < Height)
                    Pixels[size_t(top + y) * size_t(Width) + size_t(left + x)] =
                        pixels[size_t(y) * size_t(width) + size_t(x)] | 0xFF000000u;
        Changed.push_back({left, top, width, height});
    }
};

// Reads only what changed into the picture it keeps, as the damage capture does.
class TChangesCapture final : public TScreenCapture {
public:
    // Keeps a reference, so the desktop must outlive the capture; this capture also drains the
    // desktop's Changed list.
    explicit TChangesCapture(TDesktop& desktop) : FDesktop(desktop) {}
    // A full copy of the desktop that never fails; also the fallback when the kept picture cannot
    // be reused.
    bool Capture(TCapturedScreen& out, std::string&) override {
        out.Width = FDesktop.Width;
        out.Height = FDesktop.Height;
        out.Pixels = FDesktop.Pixels;
        return true;
    }
    // Brings the kept picture up to date by copying only the changed rectangles, and reports them
    // with All false. The picture counts as kept only when the caller passes the same object as
    // last time and the desktop size is unchanged. Otherwise the whole desktop is copied and
    // changes stays value-initialised.
    bool CaptureChanges(TCapturedScreen& out, TScreenChanges& changes, std::string& error) override {
        changes = {};
        // A resize makes the sizes differ, so the next call copies everything even though nothing
        // was painted.
        const bool kept = FKept == &out && out.Width == FDesktop.Width && out.Height == FDesktop.Height;
        // Recorded before returning, so the call after a full copy into the same object can take
        // the partial path.
        FKept = &out;
        // The list is drained on both paths, so rectangles painted before a full copy never show
        // up as changes later. The clear() afterwards makes the moved-from vector certainly empty.
        std::vector<TScreenRect> changed = std::move(FDesktop.Changed);
        FDesktop.Changed.clear();
        if (!kept)
            return Capture(out, error);
        changes.All = false;
        for (TScreenRect r : changed) {
            // Clips to the picture. For {-20,5,30,10} on a 160-wide picture, right = min(10,160) =
            // 10, Left becomes 0, and the width becomes 10.
            const int32_t right = std::min(r.Left + r.Width, out.Width);
            const int32_t bottom = std::min(r.Top + r.Height, out.Height);
            r.Left = std::max(r.Left, 0);
            r.Top = std::max(r.Top, 0);
            // Rectangles wholly off the picture are dropped, such as the ones painted at a hidden
            // window's -1000,-1000 place (right = -992 <= 0).
            if (right <= r.Left || bottom <= r.Top)
                continue;
            r.Width = right - r.Left;
            r.Height = bottom - r.Top;
            // Desktop and picture have the same width here, so one offset addresses the same row
            // start in both buffers.
            for (int32_t y = r.Top; y < r.Top + r.Height; ++y) {
                const size_t at = size_t(y) * size_t(out.Width) + size_t(r.Left);
                std::copy_n(FDesktop.Pixels.begin() + std::ptrdiff_t(at), r.Width,
                            out.Pixels.begin() + std::ptrdiff_t(at));
            }
            // Only the clipped rectangle is reported, so every reported rectangle lies inside the
            // picture.
            changes.Rects.push_back(r);
        }
        return true;
    }
    std::string Description() const override { return "changes"; }

private:
    TDesktop& FDesktop;
    // Compared by address only and never dereferenced.
    const TCapturedScreen* FKept = nullptr;
};

// Every pixel, every time.
class TWholeCapture final : public TScreenCapture {
public:
    // A const reference: this capture never touches the Changed list, so only the changes capture
    // consumes it.
    explicit TWholeCapture(const TDesktop& desktop) : FDesktop(desktop) {}
    bool Capture(TCapturedScreen& out, std::string&) override {
        out.Width = FDesktop.Width;
        out.Height = FDesktop.Height;
        out.Pixels = FDesktop.Pixels;
        return true;
    }
    std::string Description() const override { return "whole"; }

private:
    const TDesktop& FDesktop;
};

// Returns whatever the test last stored in Rects; both detectors are always given equal
// rectangles.
class TFixedOwnWindows final : public TOwnWindows {
public:
    TOwnWindowRects VisibleRects() const override { return Rects; }
    TOwnWindowRects Rects;
};

// Turns each detection into one text entry, made of the name, kind, match count, capture size and
// position text. The unnamed int64_t argument is left out. The two sinks' whole lists are
// compared, so any difference in order, count or content fails.
class TLogSink final : public TScanSink {
public:
    void SetProgress(int) override {}
    void ReportDetection(TSearchItemData& item, TDetectionKind kind, int32_t matchCount, int64_t,
                         const QString& positionText, const TScanPicture& capture) override {
        Entries << QStringLiteral("%1 %2 %3 %4x%5\n%6")
                       .arg(item.SearchItemName)
                       .arg(kind)
                       .arg(matchCount)
                       .arg(capture.Width)
                       .arg(capture.Height)
                       .arg(positionText);
    }
    // Logged as well, so the text each scan ends with must also match.
    void RunAfterScan(const QString& lastReportText) override { Entries << "after: " + lastReportText; }
    QStringList Entries;
};

// Answers mbOK to any message box and declines every input or file dialog, so a scan never waits
// on a user.
class TNoDialogs final : public TDialogs {
public:
    TMsgButton MessageBox(const QString&, TMsgIcon, TMsgButtons, TMsgButton = mbNone) override {
        return mbOK;
    }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    bool OpenFileDialog(const QString&, QString&) override { return false; }
    bool SaveFileDialog(const QString&, const QString&, QString&) override { return false; }
};

// One detector: its items, its capture and its scan.
struct TDetectorUnderTest {
    // Cycle is declared last, so List, Dialogs, Sink and OwnWindows are already constructed when
    // it takes them.
    TDetectorUnderTest(const TPictomatchBinding& binding, TScreenCapture& capture, int processorCores = 2)
        : Cycle(binding, List, Dialogs, Sink, capture, processorCores) {
        Cycle.SetOwnWindows(&OwnWindows);
    }
    TSearchItemList List;
    TNoDialogs Dialogs;
    TLogSink Sink;
    TFixedOwnWindows OwnWindows;
    TScanCycle Cycle;
};

// Opaque random colours, one per pixel, row-major. Each call draws from the shared generator, so
// the order of calls fixes every later pick for a seed.
std::vector<uint32_t> Noise(std::mt19937& random, int32_t width, int32_t height) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (uint32_t& pixel : pixels)
        pixel = 0xFF000000u | (random() & 0xFFFFFFu);
    return pixels;
}

class ScanReuseTest : public TDataFolderTest {
protected:
    // A failed load ends the test in SetUp, reporting the binding's last error.
    void SetUp() override {
        TDataFolderTest::SetUp();
        EnsureApplication();
        ASSERT_TRUE(Binding.Load(RealLibrary)) << Binding.LastError();
    }
    TPictomatchBinding Binding;
};

// Six seeds, each with 120 random steps. After every step both detectors scan, and their logs and
// per-item states must match. The counters show how often the keeping detector avoided a search.
TEST_F(ScanReuseTest, KeptResultsLogExactlyWhatSearchingEverythingLogs) {
    uint64_t reused = 0;
    uint64_t searched = 0;
    size_t entries = 0;
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Both bounds are inclusive; a fresh distribution draws from the one generator, so results
        // depend only on the seed and the call order.
        const auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        TDesktop desktop;
        desktop.Width = 160;
        desktop.Height = 120;
        desktop.Pixels = Noise(random, desktop.Width, desktop.Height);
        // Both captures read the same desktop, but only the keeping detector gets the one that
        // returns changes.
        TChangesCapture changesCapture(desktop);
        TWholeCapture wholeCapture(desktop);
        TDetectorUnderTest keeping(Binding, changesCapture);
        TDetectorUnderTest searching(Binding, wholeCapture);

        // Pictures of a few sizes, shown as windows on the desktop; each file can be replaced.
        struct TPicture {
            QString File;
            int32_t Width;
            int32_t Height;
            std::vector<uint32_t> Pixels;
            int32_t X = -1000; // where its window is, off the desktop when hidden
            int32_t Y = -1000;
        };
        std::vector<TPicture> pictures;
        // Starts well in the past and moves 10 seconds forward per write, so no two versions of a
        // file share a modification time.
        int64_t fileTime = QDateTime::currentSecsSinceEpoch() - 100000;
        const auto writePicture = [&](TPicture& picture) {
            picture.Pixels = Noise(random, picture.Width, picture.Height);
            QFile file(picture.File);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray::fromStdString(EncodeBmp32(picture.Width, picture.Height, picture.Pixels)));
            // A time of its own for every version, as the picture cache tells versions by time and size.
            ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(fileTime += 10),
                                         QFileDevice::FileModificationTime));
        };
        // Sizes are 8x12, 12x10, 16x8 and 20x6, so each file differs from the others in size.
        for (int k = 0; k < 4; ++k) {
            pictures.push_back(
                {Root() + QStringLiteral("/picture%1-%2.bmp").arg(seed).arg(k), 8 + 4 * k, 12 - 2 * k, {}});
            writePicture(pictures.back());
        }
        // A hidden picture's old place is off the desktop, so its noise paint is recorded but
        // clipped away entirely by the capture.
        const auto showPicture = [&](TPicture& picture, int32_t x, int32_t y) {
            // The window leaves the desktop's own pixels behind, as an expose repaints them.
            desktop.Paint(picture.X, picture.Y, picture.Width, picture.Height,
                          Noise(random, picture.Width, picture.Height));
            picture.X = x;
            picture.Y = y;
            desktop.Paint(x, y, picture.Width, picture.Height, picture.Pixels);
        };

        int itemNumber = 0;
        // One item value is copied into both lists, so row numbers stay in step. Every pick is
        // drawn whatever the outcome: about one item in four detects change, and one in four has a
        // zero search width.
        const auto addItem = [&] {
            TSearchItemData item;
            item.SearchItemName = QStringLiteral("item %1").arg(++itemNumber);
            item.DetectType = pick(0, 3) == 0 ? dtChange : dtPicture;
            item.SearchPictureFileName = pictures[size_t(pick(0, 3))].File;
            item.CropSearchScreen = pick(0, 1) == 1;
            item.SearchScreenLeft = pick(-10, 120);
            item.SearchScreenTop = pick(-10, 90);
            item.SearchScreenWidth = pick(0, 3) == 0 ? 0 : pick(10, 120);
            item.SearchScreenHeight = pick(20, 90);
            item.DifferenceTolerance = pick(0, 2) == 0 ? 4 : 0;
            item.Transparency = pick(0, 2) == 0 ? 30 : 0;
            item.ReportOnlyOnce = pick(0, 5) == 0;
            item.DynamicChange = pick(0, 1) == 1;
            for (TDetectorUnderTest* detector : {&keeping, &searching})
                detector->List.Append(std::make_unique<TSearchItemData>(item), true, iiReady, {}, {}, {});
        };
        for (int k = 0; k < 8; ++k)
            addItem();

        // what runs 0..20. Values 0..5 change nothing, 6..8 paint noise, 9..11 move a window and
        // 12 hides one. 13 resizes and 14..19 edit items, files or references. When the list is
        // empty, 15, 17 and 18 fall through to the own-window branch.
        for (int step = 0; step < 120; ++step) {
            const int what = pick(0, 20);
            QString done;
            if (what <= 5) {
                done = "nothing changed";
            } else if (what <= 8) {
                const int32_t w = pick(1, 70);
                const int32_t h = pick(1, 50);
                // x and y may start past the right or bottom edge, giving rectangles the capture
                // drops whole.
                const int32_t x = pick(-20, desktop.Width);
                const int32_t y = pick(-20, desktop.Height);
                desktop.Paint(x, y, w, h, Noise(random, w, h));
                done = QStringLiteral("area %1,%2 %3x%4 painted").arg(x).arg(y).arg(w).arg(h);
            } else if (what <= 11) {
                TPicture& picture = pictures[size_t(pick(0, 3))];
                showPicture(picture, pick(-5, desktop.Width - 5), pick(-5, desktop.Height - 5));
                done = "window moved to " + QString::number(picture.X) + "," + QString::number(picture.Y);
            } else if (what == 12) {
                TPicture& picture = pictures[size_t(pick(0, 3))];
                showPicture(picture, -1000, -1000);
                done = "window hidden";
            } else if (what == 13) {
                // The overlap keeps the old pixels and the rest is noise. Nothing is added to
                // Changed: the size change alone makes the changes capture copy everything.
                const int32_t width = pick(100, 200);
                const int32_t height = pick(80, 150);
                std::vector<uint32_t> resized = Noise(random, width, height);
                for (int32_t y = 0; y < std::min(height, desktop.Height); ++y)
                    for (int32_t x = 0; x < std::min(width, desktop.Width); ++x)
                        resized[size_t(y) * size_t(width) + size_t(x)] =
                            desktop.Pixels[size_t(y) * size_t(desktop.Width) + size_t(x)];
                desktop.Width = width;
                desktop.Height = height;
                desktop.Pixels = std::move(resized);
                done = QStringLiteral("root resized to %1x%2").arg(width).arg(height);
            } else if (what == 14) {
                addItem();
                done = "item added";
            } else if (what == 15 && keeping.List.Count() > 0) {
                // The same row is removed from both lists, keeping them aligned.
                const int row = pick(0, keeping.List.Count() - 1);
                keeping.List.Remove(row);
                searching.List.Remove(row);
                done = "item removed";
            } else if (what == 16) {
                TPicture& picture = pictures[size_t(pick(0, 3))];
                writePicture(picture);
                done = "picture replaced on disk";
            } else if (what == 17 && keeping.List.Count() > 0) {
                const int row = pick(0, keeping.List.Count() - 1);
                // The new state is read from the keeping list only and applied to both, so the two
                // stay equal.
                const bool checked = !keeping.List.Checked(row);
                keeping.List.SetChecked(row, checked, false);
                searching.List.SetChecked(row, checked, false);
                done = "item checked or unchecked";
            } else if (what == 18 && keeping.List.Count() > 0) {
                const int row = pick(0, keeping.List.Count() - 1);
                // Either 0 or 6.
                const int32_t tolerance = pick(0, 1) * 6;
                keeping.List.Item(row)->DifferenceTolerance = tolerance;
                searching.List.Item(row)->DifferenceTolerance = tolerance;
                done = "tolerance edited";
            } else if (what == 19) {
                // A switch-on: change items take the desktop as it is now for their reference.
                keeping.Cycle.CreateDetectChangeBitmaps();
                searching.Cycle.CreateDetectChangeBitmaps();
                done = "references taken again";
            } else {
                // Either no own window or one rectangle placed on the original 160x120 area.
                TOwnWindowRects rects;
                if (pick(0, 1) == 1)
                    rects.push_back({pick(0, 150), pick(0, 100), pick(5, 60), pick(5, 40)});
                keeping.OwnWindows.Rects = searching.OwnWindows.Rects = rects;
                done = "own window moved";
            }
            SCOPED_TRACE("step " + std::to_string(step) + ": " + done.toStdString());
            // Searches are counted around this step's scan. If searching made 8 and keeping 3,
            // then 5 are counted as reused.
            const uint64_t before = keeping.Cycle.Searches();
            const uint64_t beforeSearching = searching.Cycle.Searches();
            keeping.Cycle.ScanScreen(false, nullptr);
            searching.Cycle.ScanScreen(false, nullptr);
            const uint64_t asked = searching.Cycle.Searches() - beforeSearching;
            searched += asked;
            reused += asked - (keeping.Cycle.Searches() - before);
            // The full accumulated logs are compared, so the first step at which they differ is
            // the one reported.
            ASSERT_EQ(keeping.Sink.Entries, searching.Sink.Entries);
            // Run-time flags must match row by row, not just the logged output.
            for (int row = 0; row < keeping.List.Count(); ++row) {
                const TSearchItemData& kept = *keeping.List.Item(row);
                const TSearchItemData& all = *searching.List.Item(row);
                ASSERT_EQ(kept.AlreadyReported, all.AlreadyReported) << "row " << row;
                ASSERT_EQ(kept.DynamicAlreadyDetected, all.DynamicAlreadyDetected) << "row " << row;
            }
        }
        // Counted per seed from the searching log, which has equalled the keeping log at every
        // step.
        entries += searching.Sink.Entries.size();
    }
    // Guards against seeds that detect so little that matching logs prove nothing.
    EXPECT_GT(entries, 100u) << "too few detections to tell anything";
    // Most scans of a desktop that hardly changes should need few searches.
    EXPECT_GT(reused * 2, searched) << reused << " of " << searched << " searches kept";
    // Printed whatever the outcome, so the reuse rate is visible in passing runs.
    std::printf("%llu of %llu searches kept, %zu entries logged\n", static_cast<unsigned long long>(reused),
                static_cast<unsigned long long>(searched), entries);
}

// Whole-desktop items over a desktop that changes in small rectangles: the pictures' copies painted over at
// their edges, new copies, patches of one colour where a flat picture matches at hundreds of placements (so
// bands reach the match maximum), with one worker and with three (their bands split the rows).
TEST_F(ScanReuseTest, MatchesKeptOutsideSmallChangesLogExactlyWhatSearchingEverythingLogs) {
    // Opaque, so Paint's forced top byte leaves it unchanged and a patch matches the flat picture
    // exactly.
    constexpr uint32_t Flat = 0xFF336699u;
    uint64_t parts = 0;
    size_t entries = 0;
    for (const uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        TDesktop desktop;
        desktop.Width = 200;
        desktop.Height = 150;
        desktop.Pixels = Noise(random, desktop.Width, desktop.Height);
        TChangesCapture changesCapture(desktop);
        TWholeCapture wholeCapture(desktop);
        // Even seeds use 4 cores and odd seeds 2; both detectors in a seed get the same count.
        const int cores = seed % 2 == 0 ? 4 : 2;
        TDetectorUnderTest keeping(Binding, changesCapture, cores);
        TDetectorUnderTest searching(Binding, wholeCapture, cores);

        struct TPicture {
            QString File;
            int32_t Width;
            int32_t Height;
            std::vector<uint32_t> Pixels;
        };
        // Picture 0 is the flat 3x3; the other three are noise. Each file is written only once in
        // this test.
        std::vector<TPicture> pictures = {{{}, 3, 3, std::vector<uint32_t>(9, Flat)},
                                          {{}, 8, 8, Noise(random, 8, 8)},
                                          {{}, 12, 6, Noise(random, 12, 6)},
                                          {{}, 5, 9, Noise(random, 5, 9)}};
        for (size_t k = 0; k < pictures.size(); ++k) {
            TPicture& picture = pictures[k];
            picture.File = Root() + QStringLiteral("/small%1-%2.bmp").arg(seed).arg(k);
            QFile file(picture.File);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray::fromStdString(EncodeBmp32(picture.Width, picture.Height, picture.Pixels)));
        }
        struct TCopy {
            int32_t X;
            int32_t Y;
            const TPicture* Picture;
        };
        std::vector<TCopy> copies;
        // Only pictures 1..3 are placed, never the flat one. Copies may hang off the top or left
        // edge by up to 4 pixels. The stored pointers stay valid because pictures is never resized
        // after this point.
        const auto placeCopy = [&] {
            const TPicture& picture = pictures[size_t(pick(1, 3))];
            const int32_t x = pick(-4, desktop.Width - 4);
            const int32_t y = pick(-4, desktop.Height - 4);
            desktop.Paint(x, y, picture.Width, picture.Height, picture.Pixels);
            copies.push_back({x, y, &picture});
        };
        for (int k = 0; k < 6; ++k)
            placeCopy();

        // Items 1 and 5 use the flat picture. Item 7 is the only change item, using picture 2.
        // Item 6 alone crops, yet every item still draws its area picks, keeping the sequence
        // fixed.
        for (int k = 0; k < 7; ++k) {
            TSearchItemData item;
            item.SearchItemName = QStringLiteral("item %1").arg(k + 1);
            item.DetectType = k == 6 ? dtChange : dtPicture;
            item.SearchPictureFileName = pictures[size_t(k % 4)].File;
            // Mostly the whole desktop; some areas, which the changes cross too.
            item.CropSearchScreen = k == 5;
            item.SearchScreenLeft = pick(0, 60);
            item.SearchScreenTop = pick(0, 40);
            item.SearchScreenWidth = pick(60, 140);
            item.SearchScreenHeight = pick(40, 110);
            item.DifferenceTolerance = pick(0, 1) * 5;
            item.Transparency = pick(0, 2) == 0 ? 40 : 0;
            item.DynamicChange = pick(0, 1) == 1;
            for (TDetectorUnderTest* detector : {&keeping, &searching})
                detector->List.Append(std::make_unique<TSearchItemData>(item), true, iiReady, {}, {}, {});
        }

        // what runs 0..12: 0..4 paint across a copy's edge, 5..6 add a copy and 7..8 paint a flat
        // patch. 9..10 paint noise, 11 changes nothing and 12 moves the own window. Copies are
        // never empty, since six are placed first.
        for (int step = 0; step < 90; ++step) {
            const int what = pick(0, 12);
            QString done;
            if (what <= 4 && !copies.empty()) {
                // A few pixels across a copy's edge.
                const TCopy& copy = copies[size_t(pick(0, int(copies.size()) - 1))];
                const int32_t w = pick(1, 6);
                const int32_t h = pick(1, 6);
                // The rectangle either ends at the copy's left column or starts at its right
                // column, then shifts by up to one pixel. For a copy at X=50, 8 wide, and w=3, the
                // left choice gives x in 47..49 and the right choice gives x in 56..58.
                const int32_t x = copy.X + (pick(0, 1) == 0 ? -w + 1 : copy.Picture->Width - 1) + pick(-1, 1);
                // y runs from h above the copy to its bottom row, so the rectangle can sit just
                // above, across or at the bottom of the copy.
                const int32_t y = copy.Y + pick(-h, copy.Picture->Height);
                desktop.Paint(x, y, w, h, Noise(random, w, h));
                done = QStringLiteral("edge %1,%2 %3x%4 painted").arg(x).arg(y).arg(w).arg(h);
            } else if (what <= 6) {
                placeCopy();
                done = QStringLiteral("copy at %1,%2").arg(copies.back().X).arg(copies.back().Y);
            } else if (what <= 8) {
                // The flat picture matches all over such a patch: near, at or past the maximum.
                const int32_t side = pick(3, 22);
                const int32_t x = pick(-5, desktop.Width - 5);
                const int32_t y = pick(-5, desktop.Height - 5);
                // The height is side-2..side+2, and the buffer holds side*(side+2) values, enough
                // for any height drawn. With side 22 and height 24, the 3x3 flat picture fits at
                // 20*22 = 440 placements.
                desktop.Paint(x, y, side, side + pick(-2, 2),
                              std::vector<uint32_t>(size_t(side * (side + 2)), Flat));
                done = QStringLiteral("flat patch at %1,%2 side %3").arg(x).arg(y).arg(side);
            } else if (what <= 10) {
                const int32_t w = pick(1, 14);
                const int32_t h = pick(1, 14);
                const int32_t x = pick(-5, desktop.Width);
                const int32_t y = pick(-5, desktop.Height);
                desktop.Paint(x, y, w, h, Noise(random, w, h));
                done = QStringLiteral("area %1,%2 %3x%4 painted").arg(x).arg(y).arg(w).arg(h);
            } else if (what == 11) {
                done = "nothing changed";
            } else {
                TOwnWindowRects rects;
                if (pick(0, 1) == 1)
                    rects.push_back({pick(0, 180), pick(0, 130), pick(5, 40), pick(5, 30)});
                keeping.OwnWindows.Rects = searching.OwnWindows.Rects = rects;
                done = "own window moved";
            }
            SCOPED_TRACE("step " + std::to_string(step) + ": " + done.toStdString());
            // Same order as in the first test: the keeping detector scans first, then the
            // searching one, each from its own capture of the same desktop.
            keeping.Cycle.ScanScreen(false, nullptr);
            searching.Cycle.ScanScreen(false, nullptr);
            ASSERT_EQ(keeping.Sink.Entries, searching.Sink.Entries);
            for (int row = 0; row < keeping.List.Count(); ++row)
                ASSERT_EQ(keeping.List.Item(row)->DynamicAlreadyDetected,
                          searching.List.Item(row)->DynamicAlreadyDetected)
                    << "row " << row;
        }
        // The detector fed whole captures must never search parts.
        EXPECT_EQ(searching.Cycle.PartSearches(), 0u);
        parts += keeping.Cycle.PartSearches();
        entries += searching.Sink.Entries.size();
    }
    EXPECT_GT(entries, 200u) << "too few detections to tell anything";
    // Ensures the keeping detector actually searched parts rather than whole areas, so the
    // equality above covered part searches.
    EXPECT_GT(parts, 300u) << "the changes were searched whole, not in parts";
    std::printf("%llu parts searched, %zu entries logged\n", static_cast<unsigned long long>(parts), entries);
}

} // namespace
