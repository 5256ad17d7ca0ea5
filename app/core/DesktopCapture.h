// The capture the program uses: the backend that the environment chooses, the portal's session keeping
// its restore tokens in the settings folder.
#pragma once

#include "app/capture/ScreenCapture.h"
#include "app/capture/ScreenCastSession.h"

#include <QString>

#include <memory>

// When the choice is the portal, session is made on first need (with the monitors from monitorSource) and
// shared by every capture made with the same session pointer.
std::unique_ptr<TScreenCapture> CreateDesktopCapture(std::shared_ptr<TScreenCastSession>& session,
                                                     const TScreenCastSession::TMonitorSource& monitorSource);

// Where the restore tokens are kept: the settings folder's "screencast-tokens".
QString GetScreenCastTokenFileName();
