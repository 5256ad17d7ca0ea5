// Hostile picture files for the tests: tiny files whose headers claim gigabytes of pixels (fixtures), and
// FIFOs and device links named as pictures.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Fixtures of a few dozen bytes each (the PNG 32 KB) that FreeImage would decode into 0.5 to 17 GB:
// a run-length BMP of 30000 x 30000 at 4 bits, an OS/2 BMP header of 65535 x 65535 at 32 bits, a complete
// 1-bit PNG of 16384 x 16385 (one row more than PM_MAX_PICTURE_PIXELS allows), a cut JPEG of 21845 x 21845,
// a GIF and a TIFF of 65535 x 65535.
inline std::vector<std::string> OversizedPictureFixtures() {
    const std::string folder = GW_TEST_FIXTURES;
    return {folder + "/hostile-rle4-30000x30000.bmp", folder + "/hostile-core-65535x65535.bmp",
            folder + "/hostile-16384x16385.png",      folder + "/hostile-21845x21845.jpg",
            folder + "/hostile-65535x65535.gif",      folder + "/hostile-65535x65535.tif"};
}

// A file of size bytes that begins with head and is a hole after it (no disk space is taken): a reader that
// reads it whole reads size bytes of zeros.
inline void WriteSparseFile(const std::string& path, const std::string& head, uint64_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << head;
    std::filesystem::resize_file(path, size);
}

// A Windows bitmap header (info header of 40 bytes, 32 bits per pixel) declaring width x height, without
// pixels.
inline std::string BmpHeaderDeclaring(uint32_t width, uint32_t height) {
    std::string bytes = "BM";
    const auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>(value >> (8 * i)));
    };
    put(0, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(width, 4);
    put(height, 4);
    put(1, 2);
    put(32, 2);
    bytes.append(24, '\0');
    return bytes;
}

// A FIFO at path for the life of the object. Code under test must never open it for reading (which blocks
// until a writer comes): should it do so, a watchdog opens the writing end after WatchdogSeconds, again and
// again, and counts it in Unblocked, so the test ends and fails instead of hanging.
class TFifo {
public:
    static constexpr double WatchdogSeconds = 5;

    explicit TFifo(std::string path) : FPath(std::move(path)) {
        std::filesystem::remove(FPath);
        EXPECT_EQ(::mkfifo(FPath.c_str(), 0600), 0) << FPath;
        FWatchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(FLock);
            if (FDone.wait_for(lock, std::chrono::duration<double>(WatchdogSeconds),
                               [this] { return FStop; }))
                return;
            while (!FStop) {
                // Succeeds only while a reader waits; closing at once gives that reader an empty file.
                const int fd = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ++Unblocked;
                    ::close(fd);
                }
                FDone.wait_for(lock, std::chrono::milliseconds(20), [this] { return FStop; });
            }
        });
    }
    ~TFifo() {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FStop = true;
        }
        FDone.notify_all();
        FWatchdog.join();
        std::filesystem::remove(FPath);
    }
    TFifo(const TFifo&) = delete;
    TFifo& operator=(const TFifo&) = delete;

    const std::string& Path() const { return FPath; }
    // How often the watchdog had to let a blocked reader go (0 when nothing ever waited on the FIFO).
    std::atomic<int> Unblocked{0};

private:
    std::string FPath;
    std::mutex FLock;
    std::condition_variable FDone;
    bool FStop = false;
    std::thread FWatchdog;
};
