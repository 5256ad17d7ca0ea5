/*
 * Fixed texts about the program and the places it looks for its library and its manual. The build
 * fills in the version and the library's relative folder, and compilation stops without them.
 */
#include "app/core/ProgramInfo.h"

#include <QDir>
#include <QFileInfo>

#if !defined(GW_VERSION) || !defined(GW_BIN_TO_LIB)
#error "GW_VERSION and GW_BIN_TO_LIB come from the build"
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

// The program's own folder first, then the build-given relative folder appended to it, both with .
// and .. collapsed.
QStringList LibraryFolders(const QString& programFolder) {
    return {QDir::cleanPath(programFolder),
            QDir::cleanPath(programFolder + QStringLiteral("/" GW_BIN_TO_LIB))};
}

QString ManualFileName(const QString& programFolder) {
    // There is no web page yet: the manual comes with the program.
    const QString manual =
        QDir::cleanPath(programFolder + QStringLiteral("/../share/glintwatch/manual.html"));
    // Only an existing regular file is returned, so an empty result tells callers there is no
    // manual to open.
    return QFileInfo(manual).isFile() ? manual : QString();
}
} // namespace ProgramInfo
