// The desktop portal's sharing as a capture backend. Every capture made with the same session holder (the
// scans, the editor's snapshots) shares one portal session, so the user is asked once.
#pragma once

#include "app/capture/ScreenCapture.h"
#include "app/capture/ScreenCastSession.h"

#include <memory>

class TPortalScreenCapture final : public TScreenCapture {
public:
    explicit TPortalScreenCapture(std::shared_ptr<TScreenCastSession> session)
        : FSession(std::move(session)) {}
    bool Capture(TCapturedScreen& out, std::string& error) override { return FSession->Capture(out, error); }
    // Where the compositor sends per-frame damage, only the damaged rectangles are copied into the kept
    // picture; otherwise (and once that damage proved wrong) the new frame is compared with it tile by tile.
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
    TCastChanges FCastChanges;
    // Damage is not always right: each call compares one band of this share of the rows with the new
    // frame, so every row is checked once in as many calls. A difference ends the use of damage for good.
    int32_t FVerifyBands = 10;
    int32_t FVerifyBand = 0;
    bool FDamageUntrusted = false;
};

// What the portal's backend needs of its caller: the holder of the session that its captures share (made
// on first need), where the session keeps its restore tokens, and the monitors as the window system
// places them.
struct TPortalSetup {
    std::shared_ptr<TScreenCastSession>& Session;
    QString TokenFileName;
    TScreenCastSession::TMonitorSource Monitors;
};

std::unique_ptr<TScreenCapture> CreatePortalScreenCapture(const TPortalSetup& setup);
