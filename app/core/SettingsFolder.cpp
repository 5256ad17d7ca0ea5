/*
 * Builds the program's file paths from one per-user data folder. Every getter goes through
 * GetSettingsFolder, which creates that folder on each call. Item names are made file-safe by
 * replacing characters, and FitFileName cuts long names to a byte limit while a hash suffix keeps
 * them apart.
 */
#include "app/core/SettingsFolder.h"

#include "platform/XdgFolders.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

QString GetSettingsFolder() {
    QString base = QString::fromStdString(XdgFolder(TXdgBase::xbData, ProgramFolderName));
    // No home folder at all (neither HOME nor a password entry): beside Qt's idea of one, never the root.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share/") + QString::fromLatin1(ProgramFolderName);
    // The trailing slash lets callers append file and folder names directly.
    const QString folder = base + QStringLiteral("/");
    // The result of mkpath is not checked; the path is returned either way.
    QDir().mkpath(folder);
    return folder;
}

QString GetSearchItemsFolder() {
    return GetSettingsFolder() + QStringLiteral("Search items/");
}

QString GetLogsFolder() {
    return GetSettingsFolder() + QStringLiteral("Logs/");
}

QString MakeValidFileName(const QString& fileName) {
    QString result = fileName;
    for (const QChar c : QStringLiteral("*<>\"\\/:|?"))
        result.replace(c, u'_');
    return result;
}

QString FitFileName(const QString& stem, const QString& suffix, int maxBytes) {
    if ((stem + suffix).toUtf8().size() <= maxBytes)
        return stem + suffix;
    // "~" plus the first 8 hex digits of the stem's SHA-256: 9 ASCII bytes.
    const QString mark =
        QStringLiteral("~") +
        QString::fromLatin1(
            QCryptographicHash::hash(stem.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    // If the mark and the suffix already use up maxBytes, room is not positive, no stem character
    // is taken, and the result is the mark plus the suffix.
    const qsizetype room = maxBytes - (mark + suffix).toUtf8().size();
    qsizetype length = 0;
    qsizetype bytes = 0;
    while (length < stem.size()) {
        // A surrogate pair is one character: never cut between its halves.
        const qsizetype step = stem[length].isHighSurrogate() && length + 1 < stem.size() ? 2 : 1;
        // Measured per character in UTF-8. "é" costs 2 bytes, a surrogate pair 4.
        const qsizetype more = stem.mid(length, step).toUtf8().size();
        if (bytes + more > room)
            break;
        bytes += more;
        length += step;
    }
    return stem.left(length) + mark + suffix;
}

QString GetSearchItemFileName(const QString& itemName) {
    return GetSearchItemsFolder() + MakeValidFileName(itemName) + QStringLiteral(".gwsi");
}

QString GetSettingsFileName() {
    try {
        if (QCoreApplication::instance() == nullptr)
            return {};
        const QFileInfo program(QCoreApplication::applicationFilePath());
        if (program.fileName().isEmpty())
            return {};
        QString name = program.fileName();
        // dot > 0 keeps a name that starts with its only dot, such as ".x", whole.
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0)
            name.truncate(dot);
        return GetSettingsFolder() + name + QStringLiteral(".ini");
    } catch (...) {
        return {};
    }
}
