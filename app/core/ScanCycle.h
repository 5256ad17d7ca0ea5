// TScanCycle: one scan captures the whole desktop, searches every active item in it and hands each
// detection on. The window's ScanScreen is this; the window only supplies the capture, the dialogs
// and what happens to a detection.
#pragma once

#include "app/core/DetectionLog.h"
#include "app/core/Dialogs.h"
#include "app/core/ReferencePictures.h"
#include "app/core/SearchForCache.h"
#include "app/core/SearchThread.h"
#include "common/PictomatchDefs.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class TPictomatchBinding;
class TScreenCapture;
class TSearchItemList;
struct TNothingFound;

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

    // testMode: only row testIndex, checked or not, with the outcome in a box instead of a report.
    // Returns at once while another scan runs, or without a bound library.
    void ScanScreen(bool testMode, int testIndex);
    bool ScanningScreenProcessing() const { return FScanningScreenProcessing; }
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
    enum class TRowOutcome { roNext, roEndScan };
    TRowOutcome ScanRow(int row, bool testMode, const TPMObject& screenObject, int32_t screenStatus);
    bool Capture();
    int64_t ElapsedMilliseconds() const;
    void LogCreationError(bool screen, int32_t status, bool testMode);
    int32_t Compare(const TPMObject& searchIn, const TPMObject& searchFor, TPMProcessParameters& parameters,
                    TPMResult& result, bool testMode);

    const TPictomatchBinding& FPictomatch;
    TSearchItemList& FItems;
    TDialogs& FDialogs;
    TScanSink& FSink;
    TScreenCapture& FCaptureSource;
    int FProcessorCoreCount;
    bool FScanningScreenProcessing = false;
    TReferencePictures FReferences;
    TSearchForCache FSearchForCache;
    std::function<void(const TNothingFound&)> FNothingFound;
    TSearchThread FSearchThread; // last: it ends before what its searches read

    // Per scan.
    TScanPicture FCapture;
    std::chrono::steady_clock::time_point FStart;
    int32_t FDetectionCount = 0;
    QString FLastReportText;
};

// The item's area of the capture, when the item has one (else nullptr). Pixels outside the capture are
// opaque black; an area too large to hold, or empty, gives an empty picture, which the library refuses.
std::unique_ptr<TScanPicture> CheckToCropSerchScreen(const TScanPicture& capture,
                                                     const TSearchItemData& item);
