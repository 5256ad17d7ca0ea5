// TScanCycle: one scan captures the whole desktop, searches every active item in it and hands each
// detection on. The window's ScanScreen is this; the window only supplies the capture, the dialogs
// and what happens to a detection.
#pragma once

#include "app/core/DetectionLog.h"
#include "app/core/Dialogs.h"
#include "app/core/OwnWindowMask.h"
#include "app/core/ReferencePictures.h"
#include "app/core/ScanNotices.h"
#include "app/core/ScanResults.h"
#include "app/core/SearchForCache.h"
#include "app/core/SearchThread.h"
#include "pictomatch/PictomatchDefs.h"

#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class TPictomatchBinding;
class TScreenCapture;
class TSearchItemList;
struct TNothingFound;
struct TScanArea;

// What the scan tells its owner.
class TScanSink {
public:
    virtual ~TScanSink() = default;
    // The progress bar, 0..100.
    virtual void SetProgress(int position) = 0;
    // A detection in normal mode; capture is the whole desktop of this scan.
    virtual void ReportDetection(TSearchItemData& item, TDetectionKind kind, int32_t matchCount,
                                 int64_t elapsedMilliseconds, const QString& positionText,
                                 const TScanPicture& capture) = 0;
    // After a scan that counted a detection.
    virtual void RunAfterScan(const QString& lastReportText) = 0;
};

class TScanCycle {
public:
    static constexpr int32_t MatchMaximum = 250;
    static constexpr int32_t FilterThreshold = 5;

    TScanCycle(const TPictomatchBinding& pictomatch, TSearchItemList& items, TDialogs& dialogs,
               TScanSink& sink, TScreenCapture& capture, int processorCoreCount);

    // testMode: only testItem (when given), checked or not, with the outcome in a box instead of a report.
    // Returns at once while another scan runs, or without a bound library.
    void ScanScreen(bool testMode, const std::shared_ptr<TSearchItemData>& testItem);
    bool ScanningScreenProcessing() const { return FScanningScreenProcessing; }
    // Searches asked of the library so far; the others were results kept from unchanged pixels.
    uint64_t Searches() const { return FSearches; }
    // Those of them that searched only the part of an area over its changes.
    uint64_t PartSearches() const { return FPartSearches; }
    // Where the program's own windows are, so that no capture finds them; null (the default): nowhere.
    void SetOwnWindows(const TOwnWindows* ownWindows) { FOwnWindowMask.SetSource(ownWindows); }
    // In test mode a picture item that was not found goes here (the box of its closest place) instead
    // of the plain "No detected images.", while the scan's pictures are still alive.
    void SetNothingFound(std::function<void(const TNothingFound&)> handler) {
        FNothingFound = std::move(handler);
    }

    // Reference pictures of the checked change items, from one capture (switch-on, zero-interval hint).
    void CreateDetectChangeBitmaps();
    void FreeDetectChangeBitmaps() { FReferences.Clear(); }
    const TReferencePictures& References() const { return FReferences; }

private:
    // The library's object of the whole capture, made for the first item that searches it, and those of
    // parts of it (capture pixels: left, top, width, height), shared by the items that search the same.
    struct TScreenObject {
        TPMObjectOwner Object;
        std::optional<int32_t> Status;
        std::map<std::array<int32_t, 4>, TPMObjectOwner> Parts;
    };
    void ScanRow(int row, bool testMode, TScreenObject& screen);
    // A picture item whose area changed in part since its kept search: only the placements over the
    // changes are searched, the rest of the matches kept. False (nothing done) when a whole search is due.
    bool SearchChanges(const std::shared_ptr<TSearchItemData>& shared, const TScanArea& area,
                       const TPMObject& searchFor, const TScanResults::TEntry& kept, TSearchKey key,
                       const TOwnWindowRects& ownWindows, TScreenObject& screen);
    // What happens after a search (or a result kept from an earlier one) outside test mode. watched: the
    // pixels searched, needed only when a dynamic change item takes them as its new reference.
    void Conclude(const std::shared_ptr<TSearchItemData>& shared, int32_t left, int32_t top,
                  const TSearchOutcome& outcome, const TScanPicture* watched,
                  const TOwnWindowRects& ownWindows);
    bool Capture();
    int64_t ElapsedMilliseconds() const;
    // A row that cannot be searched: text goes to the global log (once while it lasts), and in test mode
    // into a box (boxText when given).
    void Notice(const std::shared_ptr<TSearchItemData>& item, const QString& text, bool testMode,
                const QString& boxText = {});
    int32_t Compare(const TPMObject& searchIn, const TPMObject& searchFor, TPMProcessParameters& parameters,
                    TPMResult& result, bool testMode);

    const TPictomatchBinding& FPictomatch;
    TSearchItemList& FItems;
    TDialogs& FDialogs;
    TScanSink& FSink;
    TScreenCapture& FCaptureSource;
    int FProcessorCoreCount;
    bool FScanningScreenProcessing = false;
    uint64_t FSearches = 0;
    uint64_t FPartSearches = 0;
    TReferencePictures FReferences;
    TScanNotices FNotices;
    TOwnWindowMask FOwnWindowMask;
    TSearchForCache FSearchForCache;
    TScanResults FResults;
    std::function<void(const TNothingFound&)> FNothingFound;
    TSearchThread FSearchThread; // last: it ends before what its searches read

    // Per scan.
    TScanPicture FCapture;
    std::chrono::steady_clock::time_point FStart;
    int32_t FDetectionCount = 0;
    QString FLastReportText;
};

// The part of the capture that an item watches, in capture pixels: its area clipped to the capture, or the
// whole capture for an entire-screen item. Empty when the area is empty or lies wholly off the capture.
struct TScanArea {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Empty() const { return Width <= 0 || Height <= 0; }
};
TScanArea ItemScanArea(const TScanPicture& capture, const TSearchItemData& item);

// The item's area of the capture (clipped to it), when the item has one (else nullptr); an empty picture
// when nothing of the area lies on the capture.
std::unique_ptr<TScanPicture> CheckToCropSerchScreen(const TScanPicture& capture,
                                                     const TSearchItemData& item);
