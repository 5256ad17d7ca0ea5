#include "app/core/ScanCycle.h"

#include "app/core/ClosestMatchReport.h"
#include "app/core/NearMatchFilter.h"
#include "app/core/PictomatchBinding.h"
#include "app/core/SearchItemList.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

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
QString PositionText(int32_t left, int32_t top, const TPMResultMatches* matches, int32_t count) {
    QString text;
    for (int32_t k = 0; k < count; ++k)
        text += QStringLiteral("Found at position: %1x%2 difference: %3")
                    .arg(int64_t{left} + matches[k].Position.X)
                    .arg(int64_t{top} + matches[k].Position.Y)
                    .arg(matches[k].Difference) +
                LineBreak;
    return text;
}

QString ItemText(const TSearchItemData& item) {
    return QStringLiteral("search item \"") + item.SearchItemName + u'"';
}

QString SizeText(int32_t width, int32_t height) {
    return QStringLiteral("%1 x %2").arg(width).arg(height);
}

// The placements of about a 512 x 512 area: a search of so few takes well under a millisecond at
// difference tolerance 0.
constexpr int64_t PartPlacementsSearchedHere = int64_t{1} << 18;

// Tall areas are split among threads, one fewer than the physical cores; 1 is no split. Fewer than two would
// be no split at all (and a count of 0 would ask the library for one thread per processor). The library
// runs exactly this many (it bounds them by four per processor and by the rows, both more), so its bands
// of rows are known.
int32_t SearchWorkers(const TSearchItemData& item, int32_t inHeight, int32_t forHeight, int processorCores) {
    if (item.DetectType != dtPicture || forHeight <= 0 || inHeight <= 2 * forHeight)
        return 1;
    const int32_t count = std::min(std::max(inHeight / forHeight, 2), processorCores - 1);
    return count >= 2 ? count : 1;
}

// What the scan goes on with: the matches filtered as the library filters them, none on the program's
// own windows.
TSearchOutcome FilteredOutcome(const TMatchBands& bands, const TOwnWindowRects& ownWindows, bool picture) {
    std::vector<TPMResultMatches> matches = bands.Matches();
    FilterNearMatches(matches, TScanCycle::FilterThreshold, TScanCycle::FilterThreshold);
    if (picture && !matches.empty()) {
        TPMResult result{PM_TRUE, static_cast<int32_t>(matches.size()), matches.data()};
        DropOwnWindowMatches(result, ownWindows);
        matches.resize(static_cast<size_t>(result.MatchCount));
    }
    return {!matches.empty(), std::move(matches)};
}

} // namespace

TScanArea ItemScanArea(const TScanPicture& capture, const TSearchItemData& item) {
    if (!item.CropSearchScreen)
        return {0, 0, capture.Width, capture.Height};
    if (item.SearchScreenWidth <= 0 || item.SearchScreenHeight <= 0)
        return {};
    // Only the part on the desktop is watched: nothing off it can change or be found, and an area far
    // larger than the desktop would otherwise take its own size in memory at every scan.
    const int64_t left = std::max<int64_t>(item.SearchScreenLeft, 0);
    const int64_t top = std::max<int64_t>(item.SearchScreenTop, 0);
    const int64_t right =
        std::min<int64_t>(int64_t{item.SearchScreenLeft} + item.SearchScreenWidth, capture.Width);
    const int64_t bottom =
        std::min<int64_t>(int64_t{item.SearchScreenTop} + item.SearchScreenHeight, capture.Height);
    if (right <= left || bottom <= top)
        return {};
    return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
            static_cast<int32_t>(bottom - top)};
}

std::unique_ptr<TScanPicture> CheckToCropSerchScreen(const TScanPicture& capture,
                                                     const TSearchItemData& item) {
    if (!item.CropSearchScreen)
        return nullptr;
    auto crop = std::make_unique<TScanPicture>();
    const TScanArea area = ItemScanArea(capture, item);
    if (area.Empty())
        return crop;
    crop->Width = area.Width;
    crop->Height = area.Height;
    crop->Pixels.resize(static_cast<size_t>(area.Width) * static_cast<size_t>(area.Height));
    for (int32_t y = 0; y < area.Height; ++y) {
        const uint32_t* source =
            capture.Pixels.data() + static_cast<size_t>(area.Top + y) * capture.Width + area.Left;
        std::copy(source, source + area.Width, crop->Pixels.data() + static_cast<size_t>(y) * area.Width);
    }
    return crop;
}

TScanCycle::TScanCycle(const TPictomatchBinding& pictomatch, TSearchItemList& items, TDialogs& dialogs,
                       TScanSink& sink, TScreenCapture& capture, int processorCoreCount)
    : FPictomatch(pictomatch), FItems(items), FDialogs(dialogs), FSink(sink), FCaptureSource(capture),
      FProcessorCoreCount(processorCoreCount), FSearchForCache(pictomatch, FSearchThread) {}

int64_t TScanCycle::ElapsedMilliseconds() const {
    const auto elapsed = std::chrono::steady_clock::now() - FStart;
    return static_cast<int64_t>(std::llround(std::chrono::duration<double, std::milli>(elapsed).count()));
}

bool TScanCycle::Capture() {
    FOwnWindowMask.Take();
    std::string error;
    TScreenChanges changes;
    const bool captured = FCaptureSource.CaptureChanges(FCapture, changes, error);
    if (!changes.Notice.empty())
        LogGlobalError(Now() + u' ' + QString::fromStdString(changes.Notice));
    if (captured) {
        FResults.Forget(changes);
        return true;
    }
    FResults.Clear();
    LogGlobalError(Now() + QStringLiteral(" Error capturing the screen: ") + QString::fromStdString(error));
    return false;
}

void TScanCycle::Notice(const std::shared_ptr<TSearchItemData>& item, const QString& text, bool testMode,
                        const QString& boxText) {
    if (FNotices.Note(item, text))
        LogGlobalError(Now() + u' ' + text);
    if (testMode)
        FDialogs.MessageBox(boxText.isEmpty() ? text : boxText, miWarning, mbCancel);
}

void TScanCycle::ScanScreen(bool testMode, const std::shared_ptr<TSearchItemData>& testItem) {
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
        TScreenObject screen{FPictomatch.NewObject(), std::nullopt};
        for (int row = 0; row < FItems.Count(); ++row) {
            const bool chosen =
                testMode && testItem ? FItems.Item(row) == testItem.get() : FItems.Checked(row);
            const TSearchItemData& item = *FItems.Item(row);
            if (!chosen || (item.ReportOnlyOnce && item.AlreadyReported))
                continue;
            ScanRow(row, testMode, screen);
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
    ++FSearches;
    FSearchThread.Run([&] {
        status = compare(&searchIn, &searchFor, &parameters, &result, testMode ? &forward : nullptr);
    });
    QCoreApplication::sendPostedEvents(&receiver);
    return status;
}

void TScanCycle::ScanRow(int row, bool testMode, TScreenObject& screen) {
    const std::shared_ptr<TSearchItemData> shared = FItems.SharedItem(row);
    TSearchItemData& item = *shared;
    const TPictomatchFunctions& library = FPictomatch.Functions();
    const TPMCreateObjectParameters create{};

    // Each row that cannot be searched is passed over with its reason; the rows after it are still searched.
    const TScanArea area = ItemScanArea(FCapture, item);
    if (area.Empty()) {
        Notice(shared,
               QStringLiteral("Search item \"%1\" skipped: its scan area (%2) %3.")
                   .arg(item.SearchItemName, ScanAreaText(item),
                        item.SearchScreenWidth <= 0 || item.SearchScreenHeight <= 0
                            ? QStringLiteral("is empty")
                            : QStringLiteral("lies outside the desktop (%1)")
                                  .arg(SizeText(FCapture.Width, FCapture.Height))),
               testMode);
        return;
    }
    if (item.DetectType != dtPicture && item.DetectType != dtChange)
        return; // nothing to look for

    // The program's own windows in the searched picture, in its pixels.
    const TOwnWindowRects ownWindows = FOwnWindowMask.InArea(area.Left, area.Top, area.Width, area.Height);
    std::optional<TSearchForCache::TLoad> load;
    if (item.DetectType == dtPicture)
        load = FSearchForCache.Get(item.SearchPictureFileName, FCapture.Width, FCapture.Height);
    // Unchanged pixels searched for the same picture with the same settings: the last result holds.
    TSearchKey key{{area.Left, area.Top, area.Width, area.Height},
                   FCapture.Width,
                   FCapture.Height,
                   item.DetectType,
                   item.Transparency,
                   item.DifferenceTolerance,
                   load ? load->Serial : 0,
                   {},
                   ownWindows,
                   {}};
    bool keyed = !testMode;
    if (load) {
        keyed = keyed && load->Status == PM_OK && load->Object != nullptr;
    } else {
        const std::shared_ptr<const TScanPicture> reference = FReferences.Find(shared);
        keyed = keyed && reference && reference->Width == area.Width && reference->Height == area.Height;
        key.Reference = reference;
        key.ReferenceOwnWindows = FReferences.OwnWindows(shared);
    }
    if (const TScanResults::TEntry* kept = keyed ? FResults.Find(shared, key) : nullptr) {
        if (kept->Changed.empty() &&
            (item.DetectType == dtPicture || kept->Outcome.Success || !item.DynamicChange)) {
            const TSearchOutcome outcome = kept->Outcome;
            FSink.SetProgress(0);
            FNotices.Forget(shared);
            Conclude(shared, area.Left, area.Top, outcome, nullptr, ownWindows);
            return;
        }
        if (!kept->Changed.empty() && kept->Bands &&
            SearchChanges(shared, area, *load->Object, *kept, key, ownWindows, screen))
            return;
    }

    const std::unique_ptr<TScanPicture> crop = CheckToCropSerchScreen(FCapture, item);
    const TScanPicture& watched = crop ? *crop : FCapture;
    TPMObjectOwner croppedObject = FPictomatch.NewObject();
    if (!crop && !screen.Status) {
        TBitmapHandleRecord handle = ReadOnlyHandle(FCapture);
        screen.Status = library.CreateObjectFromBitmapHandle(&handle, screen.Object.Get(), &create);
    }
    const TPMObject* searchIn = screen.Object.Get();
    int32_t searchInStatus = screen.Status.value_or(PM_OK);
    if (crop) {
        TBitmapHandleRecord handle = ReadOnlyHandle(*crop);
        searchInStatus = library.CreateObjectFromBitmapHandle(&handle, croppedObject.Get(), &create);
        searchIn = croppedObject.Get();
    }
    const auto screenObjectFailed = [&](int32_t status) {
        const QString text = QStringLiteral("Error creating screen object, error code: %1").arg(status);
        Notice(shared,
               text + QStringLiteral(", ") + ItemText(item) + QStringLiteral(", scan area ") +
                   SizeText(area.Width, area.Height),
               testMode, text);
    };
    if (searchInStatus != PM_OK) {
        screenObjectFailed(searchInStatus);
        return;
    }
    const TPMObject* searchFor = nullptr;
    TPMObjectOwner referenceObject = FPictomatch.NewObject();
    TPMObjectOwner maskedObject = FPictomatch.NewObject();
    if (item.DetectType == dtPicture) {
        // A picture larger than the desktop is never kept: no area can hold it.
        if (load->Status != PM_OK) {
            const QString text =
                QStringLiteral("Error creating search-for object, error code: %1").arg(load->Status);
            QString detail = QStringLiteral(", ") + ItemText(item) + QStringLiteral(", file \"") +
                             item.SearchPictureFileName + u'"';
            if (!load->Reason.isEmpty())
                detail += QStringLiteral(": ") + load->Reason;
            Notice(shared, text + detail, testMode);
            // A picture that cannot be read is not on the screen.
            if (item.DynamicChange)
                item.DynamicAlreadyDetected = false;
            return;
        }
        searchFor = load->Object;
        const TPMDimensions size = load->Size;
        if (searchFor == nullptr || size.Width > searchIn->OriginalDimensions.Width ||
            size.Height > searchIn->OriginalDimensions.Height) {
            Notice(shared,
                   QStringLiteral("Search item \"%1\" skipped: its search picture \"%2\" (%3) is larger than "
                                  "its scan area (%4).")
                       .arg(item.SearchItemName, item.SearchPictureFileName,
                            SizeText(size.Width, size.Height), SizeText(area.Width, area.Height)),
                   testMode,
                   QStringLiteral("Error search image is larger then scan region. Please specify a "
                                  "smaller search image or a larger search region."));
            return;
        }
    } else {
        const std::shared_ptr<const TScanPicture> reference = FReferences.Find(shared);
        // Checked or added after switch-on, or the area's size changed (the desktop shrank or grew, the
        // area was edited): this scan's picture becomes the reference, nothing to compare yet.
        if (!reference || reference->Width != watched.Width || reference->Height != watched.Height) {
            FReferences.Store(shared, std::make_shared<TScanPicture>(watched), ownWindows);
            return;
        }
        // Pixels under the program's windows, now or when the reference was taken, are not compared.
        if (const std::unique_ptr<TScanPicture> masked =
                MaskChangeArea(watched, ownWindows, *reference, FReferences.OwnWindows(shared))) {
            TBitmapHandleRecord handle = ReadOnlyHandle(*masked);
            if (const int32_t status =
                    library.CreateObjectFromBitmapHandle(&handle, maskedObject.Get(), &create);
                status != PM_OK) {
                screenObjectFailed(status);
                return;
            }
            searchIn = maskedObject.Get();
        }
        TBitmapHandleRecord handle = ReadOnlyHandle(*reference);
        if (const int32_t status =
                library.CreateObjectFromBitmapHandle(&handle, referenceObject.Get(), &create);
            status != PM_OK) {
            const QString text =
                QStringLiteral("Error creating search-for object, error code: %1").arg(status);
            Notice(shared,
                   text + QStringLiteral(", ") + ItemText(item) + QStringLiteral(", reference picture ") +
                       SizeText(reference->Width, reference->Height),
                   testMode, text);
            return;
        }
        searchFor = referenceObject.Get();
    }

    FSink.SetProgress(0);
    TPMProcessParameters parameters{};
    parameters.CompareType = PM_COMPARE_ARGB_RELATIVE_ALPHA;
    parameters.ARGBATolerance = parameters.ARGBRTolerance = parameters.ARGBGTolerance =
        parameters.ARGBBTolerance = item.Transparency;
    parameters.DifferenceTolerance = item.DifferenceTolerance;
    parameters.MultipleMatchesMax = MatchMaximum;
    parameters.MultipleMatchesFilterTresholdX = FilterThreshold;
    parameters.MultipleMatchesFilterTresholdY = FilterThreshold;
    const int32_t inHeight = searchIn->OriginalDimensions.Height;
    const int32_t workers =
        SearchWorkers(item, inHeight, searchFor->OriginalDimensions.Height, FProcessorCoreCount);
    if (workers >= 2) {
        parameters.MultiThreadedProcessing = PM_TRUE;
        parameters.MultiThreadCount = workers;
    }
    // Outside test mode the matches are filtered here, so that they are kept unfiltered for a later scan
    // that searches only where the area changed.
    if (!testMode)
        parameters.MultipleMatchesFilterTresholdX = parameters.MultipleMatchesFilterTresholdY = 0;
    TPMResultOwner result = FPictomatch.NewResult();
    const int32_t status = Compare(*searchIn, *searchFor, parameters, *result.Get(), testMode);
    const int64_t elapsed = ElapsedMilliseconds();
    // A search that failed tells nothing about the screen: for a change item it is no change.
    if (status != PM_OK) {
        Notice(shared, QStringLiteral("Error searching, error code: %1, ").arg(status) + ItemText(item),
               testMode);
        return;
    }
    FNotices.Forget(shared);

    if (testMode) {
        if (item.DetectType == dtPicture)
            DropOwnWindowMatches(*result.Get(), ownWindows);
        const bool success = result->Success != PM_FALSE;
        if (success) {
            ++FDetectionCount;
            const QString positionText =
                PositionText(area.Left, area.Top, result->Matches, result->MatchCount);
            FDialogs.MessageBox(QStringLiteral("Successful detection, match count: ") +
                                    QString::number(result->MatchCount) + LineBreak +
                                    QStringLiteral("Processing time: ") + FormatElapsedTime(elapsed) +
                                    LineBreak + positionText,
                                miWarning, mbOK);
        } else {
            if (item.DetectType == dtPicture && FNothingFound) {
                // The program's own windows hold no place, not even the editor's preview.
                const std::unique_ptr<TScanPicture> hatched = HatchOwnWindows(watched, ownWindows);
                FNothingFound({item, hatched ? *hatched : watched, area.Left, area.Top,
                               hatched ? nullptr : searchIn, *searchFor, parameters});
            } else
                FDialogs.MessageBox(QStringLiteral("No detected images."), miInformation, mbOK);
            if (item.DynamicChange)
                item.DynamicAlreadyDetected = false;
        }
        return;
    }

    TMatchBands bands(workers, inHeight, MatchMaximum);
    bands.Assign(result->Matches, result->Success != PM_FALSE ? result->MatchCount : 0);
    TSearchOutcome outcome = FilteredOutcome(bands, ownWindows, item.DetectType == dtPicture);
    if (keyed) {
        std::optional<TMatchBands> kept;
        if (item.DetectType == dtPicture && !bands.Capped())
            kept = std::move(bands);
        FResults.Store(shared, std::move(key), outcome, std::move(kept));
    }
    Conclude(shared, area.Left, area.Top, outcome, &watched, ownWindows);
}

bool TScanCycle::SearchChanges(const std::shared_ptr<TSearchItemData>& shared, const TScanArea& area,
                               const TPMObject& searchFor, const TScanResults::TEntry& kept, TSearchKey key,
                               const TOwnWindowRects& ownWindows, TScreenObject& screen) {
    const TSearchItemData& item = *shared;
    const int32_t forWidth = searchFor.OriginalDimensions.Width;
    const int32_t forHeight = searchFor.OriginalDimensions.Height;
    if (forWidth > area.Width || forHeight > area.Height)
        return false;
    const int32_t workers = SearchWorkers(item, area.Height, forHeight, FProcessorCoreCount);
    TMatchBands bands = *kept.Bands;
    if (!bands.SameBands(workers, area.Height))
        return false;
    const std::vector<TScreenRect> parts =
        bands.ChangedPlacements(kept.Changed, area.Width, forWidth, forHeight);
    // Searching most of the placements in parts costs more than one whole search.
    int64_t partPlacements = 0;
    for (const TScreenRect& part : parts)
        partPlacements += int64_t{part.Width} * part.Height;
    if (2 * partPlacements > int64_t{area.Width - forWidth + 1} * (area.Height - forHeight + 1))
        return false;

    const TPictomatchFunctions& library = FPictomatch.Functions();
    const TPMCreateObjectParameters create{};
    TPMProcessParameters parameters{};
    parameters.CompareType = PM_COMPARE_ARGB_RELATIVE_ALPHA;
    parameters.ARGBATolerance = parameters.ARGBRTolerance = parameters.ARGBGTolerance =
        parameters.ARGBBTolerance = item.Transparency;
    parameters.DifferenceTolerance = item.DifferenceTolerance;
    // Each part alone, in one pass: a part that reaches the maximum holds more matches than its band
    // keeps before any placement it did not test.
    parameters.MultipleMatchesMax = MatchMaximum;
    // Parts this small cost less to search than waking the search thread does on a busy machine: they
    // run here, holding up the events no longer than that. Only without a difference tolerance, where a
    // placement is given up at its first differing pixel; one that must count differences can take long.
    const bool here = partPlacements <= PartPlacementsSearchedHere && item.DifferenceTolerance == 0;
    std::vector<TPMResultMatches> found;
    for (const TScreenRect& part : parts) {
        // The pixels under every placement of the part, read in place from the capture.
        const std::array<int32_t, 4> pixels{area.Left + part.Left, area.Top + part.Top,
                                            part.Width + forWidth - 1, part.Height + forHeight - 1};
        auto [at, made] = screen.Parts.try_emplace(pixels, FPictomatch.NewObject());
        if (made) {
            TBitmapHandleRecord handle{pixels[2], pixels[3], 32, FCapture.Stride(),
                                       const_cast<uint32_t*>(FCapture.Pixels.data()) +
                                           static_cast<size_t>(pixels[1]) * FCapture.Width + pixels[0]};
            if (library.CreateObjectFromBitmapHandle(&handle, at->second.Get(), &create) != PM_OK) {
                screen.Parts.erase(at);
                return false; // the whole search tells what failed
            }
        }
        TPMResultOwner result = FPictomatch.NewResult();
        ++FPartSearches;
        if (here) {
            ++FSearches;
            if (library.Compare(at->second.Get(), &searchFor, &parameters, result.Get(), nullptr) != PM_OK)
                return false;
        } else if (Compare(*at->second.Get(), searchFor, parameters, *result.Get(), false) != PM_OK)
            return false;
        for (int32_t k = 0; result->Success != PM_FALSE && k < result->MatchCount; ++k) {
            TPMResultMatches match = result->Matches[k];
            match.Position.X += part.Left;
            match.Position.Y += part.Top;
            found.push_back(match);
        }
    }
    bands.Replace(parts, std::move(found));
    const TSearchOutcome outcome = FilteredOutcome(bands, ownWindows, true);
    FSink.SetProgress(0);
    FNotices.Forget(shared);
    std::optional<TMatchBands> keep;
    if (!bands.Capped())
        keep = std::move(bands);
    FResults.Store(shared, std::move(key), outcome, std::move(keep));
    Conclude(shared, area.Left, area.Top, outcome, nullptr, ownWindows);
    return true;
}

void TScanCycle::Conclude(const std::shared_ptr<TSearchItemData>& shared, int32_t left, int32_t top,
                          const TSearchOutcome& outcome, const TScanPicture* watched,
                          const TOwnWindowRects& ownWindows) {
    TSearchItemData& item = *shared;
    const int64_t elapsed = ElapsedMilliseconds();
    const auto matchCount = static_cast<int32_t>(outcome.Matches.size());
    if (item.DetectType == dtPicture) {
        if (!outcome.Success) {
            if (item.DynamicChange)
                item.DynamicAlreadyDetected = false;
            return;
        }
        ++FDetectionCount;
        const QString positionText = PositionText(left, top, outcome.Matches.data(), matchCount);
        if (item.ReportOnlyOnce)
            item.AlreadyReported = true;
        if (item.DynamicAlreadyDetected)
            return; // still in view since its last report
        FLastReportText = item.SearchItemName + LineBreak + positionText;
        FSink.ReportDetection(item, dkPicture, matchCount, elapsed, positionText, FCapture);
        if (item.DynamicChange)
            item.DynamicAlreadyDetected = true;
        return;
    }
    if (!outcome.Success) {
        ++FDetectionCount;
        if (item.DynamicChange && watched != nullptr)
            FReferences.Store(shared, std::make_shared<TScanPicture>(*watched), ownWindows);
        // The origin of the area watched, not the place of the change.
        const QString positionText =
            QStringLiteral("Change found at position: %1x%2").arg(left).arg(top) + LineBreak;
        if (item.ReportOnlyOnce)
            item.AlreadyReported = true;
        FLastReportText = item.SearchItemName + LineBreak + positionText;
        FSink.ReportDetection(item, dkChange, 0, elapsed, positionText, FCapture);
    }
}

void TScanCycle::CreateDetectChangeBitmaps() {
    FReferences.Clear();
    // A switch-on: what could not be searched before is told again.
    FNotices.Clear();
    if (FItems.Count() == 0)
        return;
    TScanPicture capture;
    std::string error;
    FOwnWindowMask.Take();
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
        // An entire-screen change item watches the whole capture; an area off the desktop gets no
        // reference (its scans say why).
        if (ItemScanArea(capture, *item).Empty())
            continue;
        std::unique_ptr<TScanPicture> crop = CheckToCropSerchScreen(capture, *item);
        const TScanArea area = ItemScanArea(capture, *item);
        TOwnWindowRects ownWindows = FOwnWindowMask.InArea(area.Left, area.Top, area.Width, area.Height);
        FReferences.Store(item,
                          crop ? std::shared_ptr<const TScanPicture>(std::move(crop))
                               : std::make_shared<const TScanPicture>(capture),
                          std::move(ownWindows));
    }
}
