#include "app/capture/PortalScreenCapture.h"

#include <utility>

std::string TPortalScreenCapture::Description() const {
    return "desktop portal screen cast (" + std::to_string(FSession->StreamCount()) + " streams)";
}

std::unique_ptr<TScreenCapture> CreatePortalScreenCapture(const TPortalSetup& setup) {
    if (!setup.Session)
        setup.Session = std::make_shared<TScreenCastSession>(setup.TokenFileName, setup.Monitors,
                                                             qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    return std::make_unique<TPortalScreenCapture>(setup.Session);
}

bool TPortalScreenCapture::CaptureChanges(TCapturedScreen& out, TScreenChanges& changes, std::string& error) {
    changes = {};
    const bool kept = FKept == &out && FKeptPixels == out.Pixels.data() && FKeptWidth == out.Width &&
                      FKeptHeight == out.Height;
    FKept = nullptr;
    if (!kept) {
        if (!FSession->Capture(out, error))
            return false;
    } else {
        if (!FSession->Capture(FFrame, error)) {
            out = {};
            return false;
        }
        if (FFrame.Width == out.Width && FFrame.Height == out.Height) {
            changes.All = false;
            CopyChangedTiles(FFrame, out, changes.Rects);
        } else {
            std::swap(out, FFrame);
        }
    }
    FKept = &out;
    FKeptPixels = out.Pixels.data();
    FKeptWidth = out.Width;
    FKeptHeight = out.Height;
    return true;
}
