// The scan's cost with the capture through the desktop portal, to set beside scan_bench's X11 figures.
// Run it inside the headless Wayland session with one output of scan_bench's Xvfb size:
//   tests/support/wayland-session --shim build/tests/libgw_test_wlr_shm_shim.so --output-size 1920x1080 --
//     build/bin/portal_scan_bench
// The output's background shows five of the ten items where scan_bench's windows stand. Beside one
// capture and one whole scan it measures what the open stream costs while nobody captures, with the
// screen changing once and four times a second (the portal sends frames only on a change; the session
// takes at most four a second), against the same changes without a stream.
#include "app/capture/PortalScreenCapture.h"
#include "app/core/DesktopCapture.h"
#include "app/ui/ScreenGeometry.h"
#include "bench/BenchScan.h"
#include "bench/RatioReporter.h"
#include "bench/SmokeRun.h"
#include "platform/MemoryPolicy.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;
// Two backgrounds that differ only in their plain colour, so that showing one after the other is a change.
constexpr uint32_t Backgrounds[] = {0xFF404850u, 0xFF404851u};

class TPortal {
public:
    TPortal() { qputenv("XDG_DATA_HOME", FFolder.path().toUtf8()); }

    const QString& Folder() const { return FFolderPath; }

    // Writes the two backgrounds with the shown items on them, before anything is measured.
    bool WriteBackgrounds(std::string& error) const {
        for (int k = 0; k < 2; ++k) {
            QImage image(ScreenWidth, ScreenHeight, QImage::Format_RGB32);
            image.fill(Backgrounds[k]);
            for (const TBenchScan::TItem& item : TBenchScan::Items())
                if (item.Shown)
                    for (int y = 0; y < TBenchScan::Side; ++y)
                        for (int x = 0; x < TBenchScan::Side; ++x)
                            image.setPixel(item.X + x, item.Y + y,
                                           item.Pixels[static_cast<size_t>(y) * TBenchScan::Side + x]);
            if (!image.save(BackgroundFile(k))) {
                error = "cannot write " + BackgroundFile(k).toStdString();
                return false;
            }
        }
        return true;
    }

    // Shows background k (0 or 1).
    bool Show(int k, std::string& error) const {
        QProcess swaymsg;
        swaymsg.start(QStringLiteral("swaymsg"),
                      {QStringLiteral("output"), QStringLiteral("HEADLESS-1"), QStringLiteral("bg"),
                       BackgroundFile(k), QStringLiteral("stretch")});
        if (!swaymsg.waitForFinished(10000) || swaymsg.exitCode() != 0) {
            error = "swaymsg output HEADLESS-1 bg failed (run inside tests/support/wayland-session): " +
                    swaymsg.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }

    // The portal session, asked for on first need, with a capture that shows the items.
    TScreenCapture* Capture(std::string& error) {
        if (FCapture)
            return FCapture.get();
        const std::vector<TMonitorGeometry> monitors = GetMonitorGeometry();
        if (monitors.size() != 1 || monitors[0].Width != ScreenWidth || monitors[0].Height != ScreenHeight) {
            error = "wants one 1920x1080 screen: run inside tests/support/wayland-session --output-size "
                    "1920x1080";
            return nullptr;
        }
        FSession = std::make_shared<TScreenCastSession>(GetScreenCastTokenFileName(), &GetMonitorGeometry,
                                                        QStringLiteral("sway"));
        FSession->Start();
        if (!WaitFor([&] { return FSession->State() != TScreenCastSession::ssAsking; }, 30s) ||
            FSession->State() != TScreenCastSession::ssReady) {
            error = "the portal did not share the screen: " + FSession->ErrorText().toStdString();
            return nullptr;
        }
        auto capture = std::make_unique<TPortalScreenCapture>(FSession);
        if (!Show(0, error))
            return nullptr;
        TCapturedScreen screen;
        if (!WaitFor([&] { return capture->Capture(screen, error) && ShowsTheItems(screen); }, 15s)) {
            error = "no frame with the items on it: " + error;
            return nullptr;
        }
        FCapture = std::move(capture);
        return FCapture.get();
    }

    // Whether the captures come to show background k within a moment.
    bool CapturesShow(int k, std::string& error) {
        TCapturedScreen screen;
        return FCapture && WaitFor(
                               [&] {
                                   return FCapture->Capture(screen, error) && !screen.Pixels.empty() &&
                                          screen.Pixels[0] == Backgrounds[k];
                               },
                               2s);
    }

private:
    QString BackgroundFile(int k) const { return FFolderPath + QStringLiteral("/background%1.png").arg(k); }
    template <class TDone> static bool WaitFor(TDone done, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        return true;
    }
    static bool ShowsTheItems(const TCapturedScreen& screen) {
        if (screen.Width != ScreenWidth || screen.Height != ScreenHeight)
            return false;
        for (const TBenchScan::TItem& item : TBenchScan::Items())
            if (item.Shown &&
                screen.Pixels[static_cast<size_t>(item.Y) * ScreenWidth + item.X] != item.Pixels[0])
                return false;
        return true;
    }

    QTemporaryDir FFolder;
    QString FFolderPath = FFolder.path();
    std::shared_ptr<TScreenCastSession> FSession;
    std::unique_ptr<TScreenCapture> FCapture;
};

TPortal* Portal = nullptr;

void Capture(benchmark::State& state) {
    std::string error;
    TScreenCapture* capture = Portal->Capture(error);
    if (!capture) {
        state.SkipWithError(error.c_str());
        return;
    }
    TCapturedScreen screen;
    for (auto _ : state) {
        if (!capture->Capture(screen, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(screen.Pixels.data());
    }
    state.SetLabel(std::to_string(screen.Width) + "x" + std::to_string(screen.Height) +
                   ", composed from the newest frame");
}

void WholeScan(benchmark::State& state) {
    std::string error;
    TScreenCapture* capture = Portal->Capture(error);
    if (!capture) {
        state.SkipWithError(error.c_str());
        return;
    }
    TBenchScan::Time(state, Portal->Folder(), *capture);
}

// The process's processor time over 10 s in which the screen changes changesPerSecond times a second, as
// a percentage of one core. Without a stream it is what showing the backgrounds costs this process.
void Idle(benchmark::State& state, bool streamOpen, int changesPerSecond) {
    std::string error;
    if (streamOpen && !Portal->Capture(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double percent = 0;
    for (auto _ : state) {
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        // Ends on background 1, whatever the rate.
        const int changes = SmokeSeconds(10) * changesPerSecond;
        for (int change = 1; change <= changes; ++change) {
            if (!Portal->Show((changes - change + 1) % 2, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            std::this_thread::sleep_until(start + change * 1000ms / changesPerSecond);
        }
        const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        percent = 100 * cpu / wall.count();
    }
    // The frames did flow: the last change has arrived.
    if (streamOpen && !Portal->CapturesShow(1, error))
        state.SkipWithError(("the stream did not follow the screen's changes " + error).c_str());
    state.counters["cpu_percent_of_one_core"] = percent;
    state.SetLabel(std::string(streamOpen ? "stream open, " : "no stream, ") +
                   std::to_string(changesPerSecond) + " changes/s");
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    // As the program does.
    if (!qEnvironmentVariableIsSet("GW_BENCH_DEFAULT_HEAP"))
        KeepFreedMemoryForReuse();
    TPortal portal;
    Portal = &portal;
    std::string error;
    if (!portal.WriteBackgrounds(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The stream's idle cost first: the portal session, once open, stays open for the rest.
    // At once a second and at the most frames a second the session asks for.
    for (const bool streamOpen : {false, true})
        for (const int changesPerSecond : {1, 4})
            benchmark::RegisterBenchmark((std::string(streamOpen ? "Idle/stream-open" : "Idle/no-stream") +
                                          "/changes_per_s:" + std::to_string(changesPerSecond))
                                             .c_str(),
                                         Idle, streamOpen, changesPerSecond)
                ->Unit(benchmark::kSecond)
                ->Iterations(1);
    benchmark::RegisterBenchmark("Portal1920x1080/Capture", Capture)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Portal1920x1080/WholeScan", WholeScan)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter("/WholeScan", "/Capture", "whole scan / one capture");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
