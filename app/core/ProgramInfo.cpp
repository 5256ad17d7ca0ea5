#include "app/core/ProgramInfo.h"

#ifndef GW_VERSION
#error "GW_VERSION comes from the build"
#endif

namespace ProgramInfo {
QString Name() {
    return QStringLiteral("Glintwatch");
}

QString Version() {
    return QStringLiteral(GW_VERSION);
}

QString Description() {
    return QStringLiteral("Watches the screen for pictures and changes, and tells you when it sees them.");
}

QString CopyrightLine() {
    return QStringLiteral("Copyright \u00A9 2026 Corvane");
}

QString OnlineHelpAddress() {
    return QStringLiteral("https://corvane.example.com/glintwatch/help/");
}
} // namespace ProgramInfo
