// One whole scan of the detector beside one capture, on the X server that DISPLAY names (run it on a
// 1920x1080 Xvfb): ten picture items of 64x64, five of them shown on the screen by windows of their own.
// The goal is a scan of at most five captures.
#include "app/core/PictomatchBinding.h"
#include "app/core/ScanCycle.h"
#include "app/core/SearchItemList.h"
#include "platform/MemoryPolicy.h"
#include "support/TestBmp.h"
#include "support/XTestDisplay.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class TCountingSink : public TScanSink {
public:
    void SetProgress(int) override {}
    void ReportDetection(TSearchItemData&, TDetectionKind, int32_t, int64_t, const QString&,
                         const TScanPicture&) override {
        ++Detections;
    }
    void RunAfterScan(const QString&) override {}
    int Detections = 0;
};

struct TScanSetup {
    QTemporaryDir Folder;
    std::vector<std::unique_ptr<TTestWindow>> Windows;
    TPictomatchBinding Binding;
    TSearchItemList List;
    TCountingSink Sink;
    std::string Error;

    TScanSetup() {
        qputenv("XDG_DATA_HOME", Folder.path().toUtf8());
        if (!Binding.Load(GW_LIBRARY)) {
            Error = "libpictomatch.so: " + Binding.LastError();
            return;
        }
        const char* display = std::getenv("DISPLAY");
        for (int k = 0; k < 10; ++k) {
            const auto x = static_cast<int16_t>(100 + 170 * k);
            const auto y = static_cast<int16_t>(150 + 60 * k);
            std::vector<uint32_t> pattern = TestPattern(64, 64, static_cast<uint32_t>(k + 1));
            for (uint32_t& pixel : pattern)
                pixel |= 0xFF000000u;
            if (k % 2 == 0) {
                auto window = std::make_unique<TTestWindow>(display ? display : "", x, y, 64, 64);
                if (!window->Error().empty()) {
                    Error = window->Error();
                    return;
                }
                window->Show(pattern);
                Windows.push_back(std::move(window));
            }
            const QString file = Folder.filePath(QStringLiteral("item%1.bmp").arg(k));
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly))
                return;
            out.write(QByteArray::fromStdString(EncodeBmp32(64, 64, pattern)));
            auto item = std::make_unique<TSearchItemData>();
            item->SearchItemName = QStringLiteral("Item %1").arg(k);
            item->SearchPictureFileName = file;
            List.Append(std::move(item), true, iiReady, {}, {}, {});
        }
    }
};

void Capture(benchmark::State& state) {
    const std::unique_ptr<TScreenCapture> capture = CreateX11ScreenCapture();
    TCapturedScreen screen;
    std::string error;
    if (!capture->Capture(screen, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        capture->Capture(screen, error);
        benchmark::DoNotOptimize(screen.Pixels.data());
    }
    state.SetLabel(std::to_string(screen.Width) + "x" + std::to_string(screen.Height));
}

void WholeScan(benchmark::State& state) {
    TScanSetup setup;
    if (!setup.Error.empty()) {
        state.SkipWithError(setup.Error.c_str());
        return;
    }
    const std::unique_ptr<TScreenCapture> capture = CreateX11ScreenCapture();
    class TNoDialogs : public TDialogs {
    public:
        TMsgButton MessageBox(const QString&, TMsgIcon, TMsgButtons, TMsgButton = mbNone) override {
            return mbOK;
        }
        bool InputQuery(const QString&, const QString&, QString&) override { return false; }
        bool OpenFileDialog(const QString&, QString&) override { return false; }
        bool SaveFileDialog(const QString&, const QString&, QString&) override { return false; }
    } dialogs;
    TScanCycle cycle(setup.Binding, setup.List, dialogs, setup.Sink, *capture, 2);
    cycle.ScanScreen(false, -1); // decodes and keeps the pictures, as every scan after the first finds them
    setup.Sink.Detections = 0;
    for (auto _ : state)
        cycle.ScanScreen(false, -1);
    if (setup.Sink.Detections != 5 * static_cast<int>(state.iterations()))
        state.SkipWithError("the scan did not find the five pictures on the screen");
    state.SetLabel("10 items, 5 on the screen");
}

BENCHMARK(Capture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WholeScan)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // As the program does.
    if (!qEnvironmentVariableIsSet("GW_BENCH_DEFAULT_HEAP"))
        KeepFreedMemoryForReuse();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
