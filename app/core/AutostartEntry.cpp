#include "app/core/AutostartEntry.h"

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One argument in double quotes: inside them ", `, $ and \ take a backslash, and a literal % is doubled
// since launchers expand field codes before they split the arguments.
QString QuoteExecArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

// The escapes of every string value, applied over the quoting: so a backslash of the path ends up as
// four in the file.
QString EscapeStringValue(const QString& value) {
    QString escaped;
    for (const QChar c : value) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

QString AutostartEntryFileName() {
    return QString::fromStdString(XdgFolder(TXdgBase::xbConfig, "autostart/glintwatch.desktop"));
}

bool AutostartEntryExists() {
    return QFileInfo::exists(AutostartEntryFileName());
}

QString AutostartExecValue(const QString& programPath) {
    return EscapeStringValue(QuoteExecArgument(programPath) + QStringLiteral(" -startminimized"));
}

QByteArray AutostartEntryText(const QString& programPath) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Glintwatch\n"
                          "Comment=Screen monitor, switched on at session start\n"
                          "Exec=%1\n"
                          "Terminal=false\n")
        .arg(AutostartExecValue(programPath))
        .toUtf8();
}

QString SetAutostartEntry(bool enabled, const QString& programPath) {
    const QString fileName = AutostartEntryFileName();
    if (!enabled) {
        QFile file(fileName);
        if (!QFileInfo::exists(fileName) || file.remove())
            return {};
        return QStringLiteral("Cannot remove \"%1\": %2").arg(fileName, file.errorString());
    }
    if (programPath.isEmpty())
        return QStringLiteral("Cannot write to \"%1\": the program's path is unknown").arg(fileName);
    // A folder that cannot be made shows as the write's own error below.
    QDir().mkpath(QFileInfo(fileName).path());
    if (const int error = WriteFileAtomically(QFile::encodeName(fileName).toStdString(),
                                              AutostartEntryText(programPath).toStdString());
        error != 0)
        return QStringLiteral("Cannot write to \"%1\": %2")
            .arg(fileName, QString::fromLocal8Bit(ErrorText(error).c_str()));
    return {};
}
