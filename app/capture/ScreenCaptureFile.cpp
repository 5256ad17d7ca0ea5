// The file backend: a Windows bitmap file stands in for the desktop.
#include <string>
#include <utility>

#include "app/capture/ScreenCapture.h"
#include "platform/BmpFile.h"
#include "platform/FileDescriptor.h"

namespace {

// The most pixels a stand-in desktop may have: as many as a picture the library accepts (eight 8K
// monitors fit).
constexpr uint64_t MaxDesktopPixels = uint64_t{1} << 28;

class TFileScreenCapture final : public TScreenCapture {
public:
    explicit TFileScreenCapture(std::string fileName) : FFileName(std::move(fileName)) {}

    bool Capture(TCapturedScreen& out, std::string& error) override {
        out.Width = out.Height = 0;
        out.Pixels.clear();
        int code = 0;
        // Only a regular file, so a FIFO or a device named by mistake cannot block the scan.
        const TFileDescriptor file = OpenRegularFile(FFileName, code);
        if (!file) {
            error = "cannot open the capture file " + FFileName + ": " + ErrorText(code);
            return false;
        }
        std::string bytes;
        switch (ReadAll(file.Get(), bytes, MaxBmpFileSize, code)) {
        case TReadResult::rrRead:
            break;
        case TReadResult::rrTooLarge:
            error = "the capture file " + FFileName + " is too large";
            return false;
        case TReadResult::rrFailed:
            error = "cannot read the capture file " + FFileName + ": " + ErrorText(code);
            return false;
        }
        TBmpImage image;
        if (!DecodeBmp(bytes.data(), bytes.size(), image, MaxDesktopPixels)) {
            error = "the capture file " + FFileName + " is not a readable Windows bitmap";
            return false;
        }
        // A screen has no transparency; 32-bit files may carry any alpha.
        for (uint32_t& pixel : image.Pixels)
            pixel |= 0xFF000000u;
        out.Width = image.Width;
        out.Height = image.Height;
        out.Pixels = std::move(image.Pixels);
        return true;
    }

    std::string Description() const override { return "file " + FFileName; }

private:
    std::string FFileName;
};

} // namespace

std::unique_ptr<TScreenCapture> CreateFileScreenCapture(const std::string& fileName) {
    return std::make_unique<TFileScreenCapture>(fileName);
}
