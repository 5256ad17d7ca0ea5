// The capture the program uses: the backend that the environment chooses (platform/ScreenCapture), with
// the desktop portal's sharing as the Wayland one. Every capture of the program (the scans, the editor's
// snapshots) shares one portal session, so the user is asked once.
#pragma once

#include "app/core/ScreenCastSession.h"
#include "platform/ScreenCapture.h"

#include <memory>

class TPortalScreenCapture final : public TScreenCapture {
public:
    explicit TPortalScreenCapture(std::shared_ptr<TScreenCastSession> session)
        : FSession(std::move(session)) {}
    bool Capture(TCapturedScreen& out, std::string& error) override { return FSession->Capture(out, error); }
    // The streams tell no damage here: each frame is compared with the picture kept, tile by tile.
    bool CaptureChanges(TCapturedScreen& out, TScreenChanges& changes, std::string& error) override;
    std::string Description() const override;

private:
    std::shared_ptr<TScreenCastSession> FSession;
    TCapturedScreen FFrame; // the newest frame, compared with the kept picture
    // The picture CaptureChanges keeps, as it left it.
    const TCapturedScreen* FKept = nullptr;
    const uint32_t* FKeptPixels = nullptr;
    int32_t FKeptWidth = 0;
    int32_t FKeptHeight = 0;
};

// The program's capture. When the choice is the portal, session is made on first need (with the restore
// tokens in the settings folder and the monitors from monitorSource) and shared by every capture made
// with the same session pointer.
std::unique_ptr<TScreenCapture> CreateDesktopCapture(std::shared_ptr<TScreenCastSession>& session,
                                                     const TScreenCastSession::TMonitorSource& monitorSource);

// Where the restore tokens are kept: the settings folder's "screencast-tokens".
QString GetScreenCastTokenFileName();
