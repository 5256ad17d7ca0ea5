#include "app/core/PortalScreenCapture.h"

#include "app/core/SettingsFolder.h"

namespace {

struct TFactoryContext {
    std::shared_ptr<TScreenCastSession>* Session;
    const TScreenCastSession::TMonitorSource* Monitors;
};

std::unique_ptr<TScreenCapture> MakePortalCapture(void* user) {
    auto* context = static_cast<TFactoryContext*>(user);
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
