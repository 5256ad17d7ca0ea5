/*
 * Runs the detector's own TScanCycle over a capture filled with test items. The constructor binds
 * the library, writes each item as a BMP into folder and adds it to the list. A sink that only
 * counts detections and dialogs that answer nothing stand in place of the user interface. Each
 * scan's detections are checked against FShown, the number of even-indexed items. An error stored
 * in FError ends construction early and leaves FCycle null, so Time checks it before any scan.
 */
#include "bench/BenchScan.h"

#include "support/TestBmp.h"
#include "support/XTestDisplay.h"

#include <QFile>

class TBenchScan::TCountingSink : public TScanSink {
public:
    void SetProgress(int) override {}
    void ReportDetection(TSearchItemData&, TDetectionKind, int32_t, int64_t, const QString&,
                         const TScanPicture&) override {
        ++Detections;
    }
    void RunAfterScan(const QString&) override {}
    int Detections = 0;
};

class TBenchScan::TNoDialogs : public TDialogs {
public:
    // Every box gets OK, so a scan never waits for an answer.
    TMsgButton MessageBox(const QString&, TMsgIcon, TMsgButtons, TMsgButton = mbNone) override {
        return mbOK;
    }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    bool OpenFileDialog(const QString&, QString&) override { return false; }
    bool SaveFileDialog(const QString&, const QString&, QString&) override { return false; }
};

std::vector<TBenchScan::TItem> TBenchScan::Items(int count) {
    std::vector<TItem> items;
    for (int k = 0; k < count; ++k) {
        // The first ten items form a diagonal from (100,150), stepping 170 in x and 60 in y. Later
        // items fill rows of twenty starting at y 900, with rows 300 apart. For example, k 31
        // gives x = 100 + 170 * 1 = 270 and y = 900 + 300 * 1 = 1200.
        const int x = k < 10 ? 100 + 170 * k : 100 + 170 * ((k - 10) % 20);
        const int y = k < 10 ? 150 + 60 * k : 900 + 300 * ((k - 10) / 20);
        // Shown is true for even k, so ten items give five shown ones, matching ShownCount.
        TItem item{static_cast<int16_t>(x), static_cast<int16_t>(y), k % 2 == 0,
                   TestPattern(Side, Side, static_cast<uint32_t>(k + 1))};
        for (uint32_t& pixel : item.Pixels)
            pixel |= 0xFF000000u;
        items.push_back(std::move(item));
    }
    return items;
}

TBenchScan::TBenchScan(const QString& folder, TScreenCapture& capture, const TOptions& options)
    : FSink(std::make_unique<TCountingSink>()), FDialogs(std::make_unique<TNoDialogs>()) {
    if (!FBinding.Load(GW_LIBRARY)) {
        FError = "libpictomatch.so: " + FBinding.LastError();
        return;
    }
    const std::vector<TItem> items = Items(options.Count);
    for (size_t k = 0; k < items.size(); ++k) {
        const QString file = folder + QStringLiteral("/item%1.bmp").arg(k);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(QByteArray::fromStdString(EncodeBmp32(Side, Side, items[k].Pixels))) < 0) {
            FError = "cannot write " + file.toStdString();
            return;
        }
        auto item = std::make_unique<TSearchItemData>();
        item->SearchItemName = QStringLiteral("Item %1").arg(k);
        item->SearchPictureFileName = file;
        if (options.Areas) {
            item->CropSearchScreen = true;
            // The 256x192 area starts 96 to the left of the item and 64 above it, so the 64x64
            // picture lies inside it. An item at (100,150) gets an area spanning x 4 to 260 and y
            // 86 to 278.
            item->SearchScreenLeft = items[k].X - 96;
            item->SearchScreenTop = items[k].Y - 64;
            item->SearchScreenWidth = 256;
            item->SearchScreenHeight = 192;
        }
        FShown += items[k].Shown ? 1 : 0;
        FList.Append(std::move(item), true, iiReady, {}, {}, {});
    }
    FCycle = std::make_unique<TScanCycle>(FBinding, FList, *FDialogs, *FSink, capture, 2);
}

TBenchScan::~TBenchScan() = default;

void TBenchScan::Time(benchmark::State& state, const QString& folder, TScreenCapture& capture) {
    Time(state, folder, capture, TOptions{});
}

bool TBenchScan::Scan() {
    const int before = FSink->Detections;
    FCycle->ScanScreen(false, nullptr);
    return FSink->Detections - before == FShown;
}

void TBenchScan::Time(benchmark::State& state, const QString& folder, TScreenCapture& capture,
                      const TOptions& options) {
    TBenchScan scan(folder, capture, options);
    if (!scan.FError.empty()) {
        state.SkipWithError(scan.FError.c_str());
        return;
    }
    // This untimed scan decodes and keeps the pictures. Resetting Detections afterwards, and
    // taking the search counts as baselines here, means the checks after the loop see only the
    // timed scans.
    scan.FCycle->ScanScreen(false, nullptr);
    scan.FSink->Detections = 0;
    const uint64_t searches = scan.Searches();
    const uint64_t partSearches = scan.FCycle->PartSearches();
    for (auto _ : state) {
        if (options.BeforeScan) {
            state.PauseTiming();
            options.BeforeScan();
            state.ResumeTiming();
        }
        scan.FCycle->ScanScreen(false, nullptr);
    }
    if (scan.FSink->Detections != scan.FShown * static_cast<int>(state.iterations()))
        state.SkipWithError("the scan did not find the pictures shown on the screen");
    state.counters["searches_per_scan"] =
        static_cast<double>(scan.Searches() - searches) / static_cast<double>(state.iterations());
    // Of those, searches of only the placements over a change.
    state.counters["part_searches_per_scan"] =
        static_cast<double>(scan.FCycle->PartSearches() - partSearches) /
        static_cast<double>(state.iterations());
    state.SetLabel(std::to_string(options.Count) + " items, " + std::to_string(scan.FShown) +
                   " on the screen" + (options.Areas ? ", each in an area" : ""));
}
