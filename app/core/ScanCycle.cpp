#include "app/core/ScanCycle.h"

#include "app/core/ClosestMatchReport.h"
#include "app/core/PictomatchBinding.h"
#include "app/core/SearchItemList.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Larger areas than this are refused rather than allocated (a damaged item file must not take the
// memory of the machine); a whole desktop of several 8K monitors stays far below it.
constexpr int64_t MaxCropPixels = int64_t{1} << 28;

const QString LineBreak = QStringLiteral("\r\n");

QString Now() {
    return LogTimeText(QDateTime::currentDateTime());
}

// Carries the progress of a search running on another thread to the main thread.
struct TProgressForward {
    QObject* Receiver = nullptr;
    TScanSink* Sink = nullptr;
};

int32_t ForwardProgress(double progress, int32_t, void* user) {
    auto* forward = static_cast<TProgressForward*>(user);
    const int position = static_cast<int>(std::lround(progress));
    TScanSink* sink = forward->Sink;
    QMetaObject::invokeMethod(
        forward->Receiver, [sink, position] { sink->SetProgress(position); }, Qt::QueuedConnection);
    return 0;
}

// Keeps the item list from losing rows and clears the guard on every way out of a scan.
class TScanGuard {
public:
    TScanGuard(bool& scanning, TSearchItemList& items, TSearchForCache& cache)
        : FScanning(scanning), FHold(items), FCache(cache) {
        FScanning = true;
    }
    ~TScanGuard() {
        FCache.DropUnused();
        FScanning = false;
    }
    TScanGuard(const TScanGuard&) = delete;
    TScanGuard& operator=(const TScanGuard&) = delete;

private:
    bool& FScanning;
    TSearchItemList::THold FHold;
    TSearchForCache& FCache;
};

TBitmapHandleRecord ReadOnlyHandle(const TScanPicture& picture) {
    // The library only reads through a bitmap handle.
    return {picture.Width, picture.Height, 32, picture.Stride(),
            const_cast<uint32_t*>(picture.Pixels.data())};
}

// One line per match, in capture pixels of the whole desktop.
QString PositionText(const TSearchItemData& item, const TPMResult& result) {
    QString text;
    for (int32_t k = 0; k < result.MatchCount; ++k)
        text += QStringLiteral("Found at position: %1x%2 difference: %3")
                    .arg(item.SearchScreenLeft + result.Matches[k].Position.X)
                    .arg(item.SearchScreenTop + result.Matches[k].Position.Y)
                    .arg(result.Matches[k].Difference) +
                LineBreak;
    return text;
}

} // namespace

std::unique_ptr<TScanPicture> CheckToCropSerchScreen(const TScanPicture& capture,
                                                     const TSearchItemData& item) {
    if (!item.CropSearchScreen)
        return nullptr;
    auto crop = std::make_unique<TScanPicture>();
    const int64_t width = item.SearchScreenWidth;
    const int64_t height = item.SearchScreenHeight;
    if (width <= 0 || height <= 0 || width * height > MaxCropPixels)
        return crop;
    crop->Width = static_cast<int32_t>(width);
    crop->Height = static_cast<int32_t>(height);
    crop->Pixels.assign(static_cast<size_t>(width * height), 0xFF000000u);
    // Only the part that lies on the capture is copied; the rest stays opaque black.
    const int64_t left = item.SearchScreenLeft;
    const int64_t top = item.SearchScreenTop;
    const int64_t fromX = std::max<int64_t>(left, 0);
    const int64_t toX = std::min<int64_t>(left + width, capture.Width);
    const int64_t fromY = std::max<int64_t>(top, 0);
    const int64_t toY = std::min<int64_t>(top + height, capture.Height);
    for (int64_t y = fromY; y < toY && fromX < toX; ++y) {
        const uint32_t* source = capture.Pixels.data() + y * capture.Width + fromX;
        std::copy(source, source + (toX - fromX), crop->Pixels.data() + (y - top) * width + (fromX - left));
    }
    return crop;
}

TScanCycle::TScanCycle(const TPictomatchBinding& pictomatch, TSearchItemList& items, TDialogs& dialogs,
                       TScanSink& sink, TScreenCapture& capture, int processorCoreCount)
    : FPictomatch(pictomatch), FItems(items), FDialogs(dialogs), FSink(sink), FCaptureSource(capture),
      FProcessorCoreCount(processorCoreCount), FSearchForCache(pictomatch) {}

int64_t TScanCycle::ElapsedMilliseconds() const {
    const auto elapsed = std::chrono::steady_clock::now() - FStart;
    return static_cast<int64_t>(std::llround(std::chrono::duration<double, std::milli>(elapsed).count()));
}

bool TScanCycle::Capture() {
    std::string error;
    if (FCaptureSource.Capture(FCapture, error))
        return true;
    LogGlobalError(Now() + QStringLiteral(" Error capturing the screen: ") + QString::fromStdString(error));
    return false;
}

void TScanCycle::LogCreationError(bool screen, int32_t status, bool testMode) {
    const QString text = (screen ? QStringLiteral("Error creating screen object, error code: ")
                                 : QStringLiteral("Error creating search-for object, error code: ")) +
                         QString::number(status);
    LogGlobalError(Now() + u' ' + text);
    if (testMode)
        FDialogs.MessageBox(text, miWarning, mbCancel);
}

void TScanCycle::ScanScreen(bool testMode, int testIndex) {
    // The one door to the library's functions: without a complete binding it stays shut.
    if (!FPictomatch.Loaded() || FScanningScreenProcessing)
        return;
    QString lastReportText;
    bool detected = false;
    {
        const TScanGuard guard(FScanningScreenProcessing, FItems, FSearchForCache);
        FStart = std::chrono::steady_clock::now();
        FDetectionCount = 0;
        FLastReportText.clear();
        if (!Capture())
            return;
        // Rows without an area share one search-in object of the whole capture, made when first needed.
        TPMObjectOwner screenObject = FPictomatch.NewObject();
        std::optional<int32_t> screenStatus;
        for (int row = 0; row < FItems.Count(); ++row) {
            const bool chosen = testMode && testIndex >= 0 ? row == testIndex : FItems.Checked(row);
            const TSearchItemData& item = *FItems.Item(row);
            if (!chosen || (item.ReportOnlyOnce && item.AlreadyReported))
                continue;
            if (!item.CropSearchScreen && !screenStatus) {
                TBitmapHandleRecord handle = ReadOnlyHandle(FCapture);
                const TPMCreateObjectParameters create{};
                screenStatus = FPictomatch.Functions().CreateObjectFromBitmapHandle(
                    &handle, screenObject.Get(), &create);
            }
            if (ScanRow(row, testMode, *screenObject, screenStatus.value_or(PM_OK)) == TRowOutcome::roEndScan)
                return;
        }
        detected = FDetectionCount > 0;
        lastReportText = FLastReportText;
    }
    // The scan is over (guard cleared) before the after-scan program starts.
    if (detected)
        FSink.RunAfterScan(lastReportText);
}

int32_t TScanCycle::Compare(const TPMObject& searchIn, const TPMObject& searchFor,
                            TPMProcessParameters& parameters, TPMResult& result, bool testMode) {
    // The search runs on its own thread while this one keeps serving events (timer ticks, tray clicks,
    // menu commands; a nested scan returns through the guard). The library could serve only its own
    // message windows while it waits for its workers.
    QObject receiver;
    TProgressForward forward{&receiver, &FSink};
    if (testMode)
        parameters.StatusCallback = &ForwardProgress;
    const auto compare = FPictomatch.Functions().Compare;
    int32_t status = PM_ERROR_UNEXPECTED;
    FSearchThread.Run([&] {
        status = compare(&searchIn, &searchFor, &parameters, &result, testMode ? &forward : nullptr);
    });
    QCoreApplication::sendPostedEvents(&receiver);
    return status;
}

TScanCycle::TRowOutcome TScanCycle::ScanRow(int row, bool testMode, const TPMObject& screenObject,
                                            int32_t screenStatus) {
    const std::shared_ptr<TSearchItemData> shared = FItems.SharedItem(row);
    TSearchItemData& item = *shared;
    const TPictomatchFunctions& library = FPictomatch.Functions();
    const TPMCreateObjectParameters create{};

    const std::unique_ptr<TScanPicture> crop = CheckToCropSerchScreen(FCapture, item);
    TPMObjectOwner croppedObject = FPictomatch.NewObject();
    const TPMObject* searchIn = &screenObject;
    int32_t searchInStatus = screenStatus;
    if (crop) {
        TBitmapHandleRecord handle = ReadOnlyHandle(*crop);
        searchInStatus = library.CreateObjectFromBitmapHandle(&handle, croppedObject.Get(), &create);
        searchIn = croppedObject.Get();
    }
    if (searchInStatus != PM_OK)
        LogCreationError(true, searchInStatus, testMode);

    const TPMObject empty{};
    const TPMObject* searchFor = &empty;
    TPMObjectOwner referenceObject = FPictomatch.NewObject();
    if (item.DetectType == dtPicture) {
        const int32_t status = FSearchForCache.Get(item.SearchPictureFileName, searchFor);
        if (status != PM_OK) {
            searchFor = &empty;
            LogCreationError(false, status, testMode);
        }
    } else if (item.DetectType == dtChange) {
        const std::shared_ptr<const TScanPicture> reference = FReferences.Find(shared);
        if (!reference) {
            // Checked or added after switch-on: this scan's picture becomes the reference, nothing to
            // compare yet.
            FReferences.Store(shared, crop ? std::make_shared<TScanPicture>(*crop)
                                           : std::make_shared<TScanPicture>(FCapture));
            return TRowOutcome::roNext;
        }
        TBitmapHandleRecord handle = ReadOnlyHandle(*reference);
        if (const int32_t status =
                library.CreateObjectFromBitmapHandle(&handle, referenceObject.Get(), &create);
            status != PM_OK)
            LogCreationError(false, status, testMode);
        searchFor = referenceObject.Get();
    }

    FSink.SetProgress(0);
    if (searchFor->OriginalDimensions.Width > searchIn->OriginalDimensions.Width ||
        searchFor->OriginalDimensions.Height > searchIn->OriginalDimensions.Height) {
        if (testMode)
            FDialogs.MessageBox(
                QStringLiteral("Error search image is larger then scan region. Please specify a "
                               "smaller search image or a larger search region."),
                miWarning, mbCancel);
        return TRowOutcome::roEndScan;
    }

    TPMProcessParameters parameters{};
    parameters.CompareType = PM_COMPARE_ARGB_RELATIVE_ALPHA;
    parameters.ARGBATolerance = parameters.ARGBRTolerance = parameters.ARGBGTolerance =
        parameters.ARGBBTolerance = item.Transparency;
    parameters.DifferenceTolerance = item.DifferenceTolerance;
    parameters.MultipleMatchesMax = MatchMaximum;
    parameters.MultipleMatchesFilterTresholdX = FilterThreshold;
    parameters.MultipleMatchesFilterTresholdY = FilterThreshold;
    const int32_t inHeight = searchIn->OriginalDimensions.Height;
    const int32_t forHeight = searchFor->OriginalDimensions.Height;
    // Tall areas are split among threads, one fewer than the physical cores. Fewer than two would be no
    // split at all (and a count of 0 would ask the library for one thread per processor).
    if (item.DetectType == dtPicture && forHeight > 0 && inHeight > 2 * forHeight) {
        const int32_t count = std::min(std::max(inHeight / forHeight, 2), FProcessorCoreCount - 1);
        if (count >= 2) {
            parameters.MultiThreadedProcessing = PM_TRUE;
            parameters.MultiThreadCount = count;
        }
    }
    TPMResultOwner result = FPictomatch.NewResult();
    const int32_t status = Compare(*searchIn, *searchFor, parameters, *result.Get(), testMode);
    const int64_t elapsed = ElapsedMilliseconds();
    const bool success = result->Success != PM_FALSE;

    if (testMode) {
        if (success) {
            ++FDetectionCount;
            const QString positionText = PositionText(item, *result);
            FDialogs.MessageBox(QStringLiteral("Successful detection, match count: ") +
                                    QString::number(result->MatchCount) + LineBreak +
                                    QStringLiteral("Processing time: ") + FormatElapsedTime(elapsed) +
                                    LineBreak + positionText,
                                miWarning, mbOK);
        } else {
            if (item.DetectType == dtPicture && status == PM_OK && FNothingFound)
                FNothingFound({item, crop ? *crop : FCapture, crop ? item.SearchScreenLeft : 0,
                               crop ? item.SearchScreenTop : 0, *searchIn, *searchFor, parameters});
            else
                FDialogs.MessageBox(QStringLiteral("No detected images."), miInformation, mbOK);
            if (item.DynamicChange)
                item.DynamicAlreadyDetected = false;
        }
        return TRowOutcome::roNext;
    }

    if (item.DetectType == dtPicture) {
        if (!success) {
            if (item.DynamicChange)
                item.DynamicAlreadyDetected = false;
            return TRowOutcome::roNext;
        }
        ++FDetectionCount;
        const QString positionText = PositionText(item, *result);
        if (item.ReportOnlyOnce)
            item.AlreadyReported = true;
        if (item.DynamicAlreadyDetected)
            return TRowOutcome::roNext; // still in view since its last report
        FLastReportText = item.SearchItemName + LineBreak + positionText;
        FSink.ReportDetection(item, dkPicture, result->MatchCount, elapsed, positionText, FCapture);
        if (item.DynamicChange)
            item.DynamicAlreadyDetected = true;
        return TRowOutcome::roNext;
    }
    if (item.DetectType == dtChange && !success) {
        ++FDetectionCount;
        if (item.DynamicChange)
            FReferences.Store(shared, crop ? std::make_shared<TScanPicture>(*crop)
                                           : std::make_shared<TScanPicture>(FCapture));
        const QString positionText = QStringLiteral("Change found at position: %1x%2")
                                         .arg(item.SearchScreenLeft)
                                         .arg(item.SearchScreenTop) +
                                     LineBreak;
        if (item.ReportOnlyOnce)
            item.AlreadyReported = true;
        FLastReportText = item.SearchItemName + LineBreak + positionText;
        FSink.ReportDetection(item, dkChange, 0, elapsed, positionText, FCapture);
    }
    return TRowOutcome::roNext;
}

void TScanCycle::CreateDetectChangeBitmaps() {
    FReferences.Clear();
    if (FItems.Count() == 0)
        return;
    TScanPicture capture;
    std::string error;
    if (!FCaptureSource.Capture(capture, error)) {
        // The scans take their references on first use instead.
        LogGlobalError(Now() + QStringLiteral(" Error capturing the screen: ") +
                       QString::fromStdString(error));
        return;
    }
    for (int row = 0; row < FItems.Count(); ++row) {
        const std::shared_ptr<TSearchItemData> item = FItems.SharedItem(row);
        if (!FItems.Checked(row) || item->DetectType != dtChange)
            continue;
        // An entire-screen change item watches the whole capture.
        std::unique_ptr<TScanPicture> crop = CheckToCropSerchScreen(capture, *item);
        FReferences.Store(item, crop ? std::shared_ptr<const TScanPicture>(std::move(crop))
                                     : std::make_shared<const TScanPicture>(capture));
    }
}
