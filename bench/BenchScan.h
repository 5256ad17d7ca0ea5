// TBenchScan: the whole scan the scan benchmarks time, over whatever capture they measure: ten picture
// items of 64x64, the even ones meant to be shown on the screen, searched by the detector's scan cycle.
#pragma once

#include "app/core/PictomatchBinding.h"
#include "app/core/ScanCycle.h"
#include "app/core/SearchItemList.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TBenchScan {
public:
    struct TItem {
        int16_t X; // where it is shown on the screen
        int16_t Y;
        bool Shown;
        std::vector<uint32_t> Pixels; // opaque ARGB, 64x64
    };
    static constexpr uint16_t Side = 64;
    static constexpr int ShownCount = 5;
    // The first ten are where the scan benchmarks have always had them (a 1920x1080 screen); more go in
    // rows below them (a 3840x2160 screen holds thirty).
    static std::vector<TItem> Items(int count = 10);

    struct TOptions {
        int Count = 10;
        // Each item watches an area of 256x192 around its place instead of the whole desktop.
        bool Areas = false;
        // Done before every scan, outside the time measured (a video repainting part of the screen).
        std::function<void()> BeforeScan;
    };

    // Times whole scans over capture, after one untimed scan that decodes and keeps the pictures (as every
    // scan after the first finds them). The run fails unless every scan finds each shown item. folder:
    // where the items' picture files go.
    static void Time(benchmark::State& state, const QString& folder, TScreenCapture& capture,
                     const TOptions& options);
    static void Time(benchmark::State& state, const QString& folder, TScreenCapture& capture);

    TBenchScan(const QString& folder, TScreenCapture& capture, const TOptions& options);
    ~TBenchScan();
    const std::string& Error() const { return FError; }
    // One scan; false unless it found each shown item.
    bool Scan();
    uint64_t Searches() const { return FCycle->Searches(); }

private:
    int FShown = 0;

    class TCountingSink;
    class TNoDialogs;
    std::string FError;
    TPictomatchBinding FBinding;
    TSearchItemList FList;
    std::unique_ptr<TCountingSink> FSink;
    std::unique_ptr<TNoDialogs> FDialogs;
    std::unique_ptr<TScanCycle> FCycle;
};
