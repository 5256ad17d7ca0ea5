/*
 * Builds the program's capture with the portal session made on first need through a factory
 * callback. It turns the portal's whole-frame captures into change reports by comparing each new
 * frame with the picture the previous call filled.
 */
#include "app/core/PortalScreenCapture.h"

#include "app/core/SettingsFolder.h"

#include <utility>

namespace {

// Passed through the factory's void pointer; it points at the caller's session slot, so a session
// made here is written back and shared.
struct TFactoryContext {
    std::shared_ptr<TScreenCastSession>* Session;
    const TScreenCastSession::TMonitorSource* Monitors;
};

std::unique_ptr<TScreenCapture> MakePortalCapture(void* user) {
    auto* context = static_cast<TFactoryContext*>(user);
    // Only the first portal capture creates the session; later ones reuse the one stored in the
    // caller's shared pointer.
    if (!*context->Session)
        *context->Session = std::make_shared<TScreenCastSession>(
            GetScreenCastTokenFileName(), *context->Monitors, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    return std::make_unique<TPortalScreenCapture>(*context->Session);
}

} // namespace

std::string TPortalScreenCapture::Description() const {
    return "desktop portal screen cast (" + std::to_string(FSession->StreamCount()) + " streams)";
}

std::unique_ptr<TScreenCapture>
CreateDesktopCapture(std::shared_ptr<TScreenCastSession>& session,
                     const TScreenCastSession::TMonitorSource& monitorSource) {
    TFactoryContext context{&session, &monitorSource};
    return CreateScreenCapture(&MakePortalCapture, &context);
}

QString GetScreenCastTokenFileName() {
    return GetSettingsFolder() + QStringLiteral("screencast-tokens");
}

bool TPortalScreenCapture::CaptureChanges(TCapturedScreen& out, TScreenChanges& changes, std::string& error) {
    changes = {};
    // out counts as the kept picture only when it is the same object, with the same pixel buffer
    // and size, as the previous call left it; any other picture gets a plain full capture.
    const bool kept = FKept == &out && FKeptPixels == out.Pixels.data() && FKeptWidth == out.Width &&
                      FKeptHeight == out.Height;
    // Cleared first, so a failed capture leaves nothing kept and the next call captures in full.
    FKept = nullptr;
    if (!kept) {
        if (!FSession->Capture(out, error))
            return false;
    } else {
        if (!FSession->Capture(FFrame, error)) {
            out = {};
            return false;
        }
        // At the same size, only the tiles that differ are copied from the new frame into out and
        // listed; at a new size the whole frame is swapped in.
        if (FFrame.Width == out.Width && FFrame.Height == out.Height) {
            changes.All = false;
            CopyChangedTiles(FFrame, out, changes.Rects);
        } else {
            std::swap(out, FFrame);
        }
    }
    // Recorded after every success, since the swap or a resize can move out's pixel buffer.
    FKept = &out;
    FKeptPixels = out.Pixels.data();
    FKeptWidth = out.Width;
    FKeptHeight = out.Height;
    return true;
}
