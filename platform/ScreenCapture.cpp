#include "platform/ScreenCapture.h"

#include <cstdlib>
#include <string_view>

namespace {

// Stands in for a backend that a wrong setting made impossible, so the caller meets the problem where it
// meets every other capture failure.
class TMisconfiguredScreenCapture final : public TScreenCapture {
public:
    explicit TMisconfiguredScreenCapture(std::string error) : FError(std::move(error)) {}

    bool Capture(TCapturedScreen& out, std::string& error) override {
        out.Width = out.Height = 0;
        out.Pixels.clear();
        error = FError;
        return false;
    }
    std::string Description() const override { return "no capture (" + FError + ")"; }

private:
    std::string FError;
};

} // namespace

TCaptureChoice ChooseCaptureBackend(const char* captureVariable, const char* fileVariable) {
    const std::string_view backend = captureVariable ? captureVariable : "";
    const std::string fileName = fileVariable ? fileVariable : "";
    TCaptureChoice choice;
    if (backend == "x11") {
        choice.Backend = TCaptureBackend::cbX11;
    } else if (backend == "file" || (backend.empty() && !fileName.empty())) {
        choice.Backend = TCaptureBackend::cbFile;
        choice.FileName = fileName;
        if (fileName.empty()) {
            choice.Backend = TCaptureBackend::cbInvalid;
            choice.Error = "GLINTWATCH_CAPTURE=file needs the picture's file name in GLINTWATCH_CAPTURE_FILE";
        }
    } else if (!backend.empty()) {
        choice.Backend = TCaptureBackend::cbInvalid;
        choice.Error =
            "GLINTWATCH_CAPTURE=" + std::string(backend) + " names no capture backend (x11 or file)";
    }
    // Unset: X11. A Wayland session would be recognised here and given the desktop portal's backend.
    return choice;
}

std::unique_ptr<TScreenCapture> CreateScreenCapture() {
    const TCaptureChoice choice =
        ChooseCaptureBackend(std::getenv("GLINTWATCH_CAPTURE"), std::getenv("GLINTWATCH_CAPTURE_FILE"));
    switch (choice.Backend) {
    case TCaptureBackend::cbX11:
        return CreateX11ScreenCapture();
    case TCaptureBackend::cbFile:
        return CreateFileScreenCapture(choice.FileName);
    case TCaptureBackend::cbInvalid:
        break;
    }
    return std::make_unique<TMisconfiguredScreenCapture>(choice.Error);
}
