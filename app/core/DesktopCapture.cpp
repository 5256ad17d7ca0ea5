/*
 * Builds the program's screen capture, handing the backend chooser the shared portal session, the
 * token file in the settings folder and the monitor source.
 */
#include "app/core/DesktopCapture.h"

#include "app/capture/PortalScreenCapture.h"
#include "app/core/SettingsFolder.h"

std::unique_ptr<TScreenCapture>
CreateDesktopCapture(std::shared_ptr<TScreenCastSession>& session,
                     const TScreenCastSession::TMonitorSource& monitorSource) {
    const TPortalSetup portal{session, GetScreenCastTokenFileName(), monitorSource};
    return CreateScreenCapture(&portal);
}

QString GetScreenCastTokenFileName() {
    return GetSettingsFolder() + QStringLiteral("screencast-tokens");
}
