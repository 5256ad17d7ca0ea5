#include "app/core/SettingsFolder.h"

#include <QCoreApplication>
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
