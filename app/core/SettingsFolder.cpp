#include "app/core/SettingsFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

QString GetSettingsFolder() {
    // The XDG rule: an unset, empty or relative XDG_DATA_HOME means the default.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    while (base.endsWith(u'/') && base.size() > 1)
        base.chop(1);
    const QString folder = base + QStringLiteral("/Corvane/Glintwatch/");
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
    const QString mark =
        QStringLiteral("~") +
        QString::fromLatin1(
            QCryptographicHash::hash(stem.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    const qsizetype room = maxBytes - (mark + suffix).toUtf8().size();
    qsizetype length = 0;
    qsizetype bytes = 0;
    while (length < stem.size()) {
        // A surrogate pair is one character: never cut between its halves.
        const qsizetype step = stem[length].isHighSurrogate() && length + 1 < stem.size() ? 2 : 1;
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
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0)
            name.truncate(dot);
        return GetSettingsFolder() + name + QStringLiteral(".ini");
    } catch (...) {
        return {};
    }
}
