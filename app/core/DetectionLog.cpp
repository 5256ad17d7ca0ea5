#include "app/core/DetectionLog.h"

#include "app/core/SettingsFolder.h"
#include "platform/LogFile.h"

#include <QLocale>

void AppendLogLine(const QString& fileName, const QString& text) {
    const QString entry = text + QStringLiteral("\r\n");
    AppendUtf16LogText(fileName.toStdString(),
                       std::u16string_view(reinterpret_cast<const char16_t*>(entry.utf16()),
                                           static_cast<size_t>(entry.size())));
}

void LogGlobalError(const QString& text) {
    AppendLogLine(GetSettingsFolder() + QStringLiteral("Global log.txt"), text);
}

QString ItemLogFileName(const QString& itemName) {
    return GetLogsFolder() + MakeValidFileName(itemName) + QStringLiteral(" log.txt");
}

QString AfterScanLogFileName() {
    return GetLogsFolder() + QStringLiteral("Global log.txt");
}

QString FormatElapsedTime(int64_t milliseconds) {
    const int64_t hours = milliseconds / 3600000;
    const int64_t minutes = (milliseconds / 1000 - hours * 3600) / 60;
    const int64_t seconds = milliseconds / 1000 - hours * 3600 - minutes * 60;
    const int64_t rest = milliseconds - seconds * 1000 - hours * 3600000 - minutes * 60000;
    const auto twoDigits = [](int64_t value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds) + u'.' +
           QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0')).left(2);
}

QString LogTimeText(const QDateTime& time) {
    const QLocale locale = QLocale::system();
    return locale.toString(time.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(time.time(), QLocale::LongFormat);
}

QString DetectionLogEntry(TDetectionKind kind, const QString& itemName, int32_t matchCount,
                          int64_t elapsedMilliseconds, const QString& positionText, const QDateTime& time) {
    const QString lineBreak = QStringLiteral("\r\n");
    QString entry = LogTimeText(time);
    if (kind == dkPicture)
        entry += QStringLiteral(" Successful detection: ") + itemName + lineBreak +
                 QStringLiteral("Match count: ") + QString::number(matchCount) + lineBreak;
    else
        entry += QStringLiteral(" Successful change detection: ") + itemName + lineBreak;
    return entry + QStringLiteral("Processing time: ") + FormatElapsedTime(elapsedMilliseconds) + lineBreak +
           positionText;
}
