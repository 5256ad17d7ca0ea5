// TBenchScan: the whole scan the scan benchmarks time, over whatever capture they measure: ten picture
// items of 64x64, the even ones meant to be shown on the screen, searched by the detector's scan cycle.
#pragma once

#include "app/core/PictomatchBinding.h"
#include "app/core/ScanCycle.h"
#include "app/core/SearchItemList.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstdint>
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
    static std::vector<TItem> Items();

    // Times whole scans over capture, after one untimed scan that decodes and keeps the pictures (as every
    // scan after the first finds them). The run fails unless every scan finds each shown item. folder:
    // where the items' picture files go.
    static void Time(benchmark::State& state, const QString& folder, TScreenCapture& capture);

private:
    TBenchScan(const QString& folder, TScreenCapture& capture);
    ~TBenchScan();

    class TCountingSink;
    class TNoDialogs;
    std::string FError;
    TPictomatchBinding FBinding;
    TSearchItemList FList;
    std::unique_ptr<TCountingSink> FSink;
    std::unique_ptr<TNoDialogs> FDialogs;
    std::unique_ptr<TScanCycle> FCycle;
};
