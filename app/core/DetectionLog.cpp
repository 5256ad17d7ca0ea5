/*
 * Appends entries to the program's log files and builds the names and texts they use. Every append
 * goes through WriteLogEntry, which passes the CR LF-ended text, the current size limit and the
 * older file's name to AppendUtf16LogText, then records in Troubles, per file, whether that file
 * is failing. A change in that state is told once by TellTrouble, which writes to the global log
 * through WriteLogEntry again, so the two functions call each other. Troubles is shared by all
 * callers and guarded by TroubleLock.
 */
#include "app/core/DetectionLog.h"

#include "app/core/SettingsFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/LogFile.h"

#include <QLocale>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

// Read on every write and changed by SetLogSizeLimit; it is atomic, so neither needs TroubleLock.
std::atomic<int64_t> SizeLimit{DefaultLogSizeLimit};

// Files that failed, with the cause told and the entries lost since.
struct TLogTrouble {
    // The cause last told for this file: a failure with the same code is only counted, while a
    // different code is told again.
    int Error = 0;
    // Failed entries since the first failure, that one included: three failed writes followed by a
    // success report 3 lost.
    int64_t Lost = 0;
};
std::mutex TroubleLock;
std::map<QString, TLogTrouble> Troubles;

// EWOULDBLOCK and EINVAL get their own wording; any other code gets ErrorText's description.
QString Reason(int error) {
    switch (error) {
    case EWOULDBLOCK:
        return QStringLiteral("another program kept it locked");
    case EINVAL:
        return QStringLiteral("it is not a regular file");
    default:
        return QString::fromStdString(ErrorText(error));
    }
}

// Declared ahead because TellTrouble and WriteLogEntry call each other.
int WriteLogEntry(const QString& fileName, const QString& text);

// A change in a file's health, told where the user looks: the global log, or standard error when that
// is the file in trouble (it then gets the line too once it works again).
void TellTrouble(const QString& fileName, const QString& line, bool failing) {
    const QString stamped = LogTimeText(QDateTime::currentDateTime()) + u' ' + line;
    const bool global = fileName == GlobalLogFileName();
    // A failed write to the global log keeps its own trouble record and is told on its own, before
    // this line falls back to standard error.
    if (!global && WriteLogEntry(GlobalLogFileName(), stamped) == 0)
        return;
    std::fprintf(stderr, "glintwatch: %s\n", qPrintable(line));
    // While the global log is failing, the line goes only to standard error.
    if (global && !failing)
        WriteLogEntry(fileName, stamped);
}

int WriteLogEntry(const QString& fileName, const QString& text) {
    const QString entry = text + QStringLiteral("\r\n");
    TLogAppendOptions options;
    options.SizeLimit = static_cast<uint64_t>(LogSizeLimit());
    options.OlderFileName = OlderLogFileName(fileName).toStdString();
    const int error = AppendUtf16LogText(fileName.toStdString(),
                                         std::u16string_view(reinterpret_cast<const char16_t*>(entry.utf16()),
                                                             static_cast<size_t>(entry.size())),
                                         options);
    QString line;
    {
        const std::lock_guard lock(TroubleLock);
        const auto found = Troubles.find(fileName);
        if (error != 0) {
            // operator[] creates the record with Error 0 on a file's first failure, and error is
            // nonzero here, so the first failure is always told.
            TLogTrouble& trouble = Troubles[fileName];
            ++trouble.Lost;
            if (trouble.Error != error)
                line = QStringLiteral("Cannot write to the log \"%1\": %2. Its entries are lost until it can "
                                      "be written again.")
                           .arg(fileName, Reason(error));
            trouble.Error = error;
        } else if (found != Troubles.end()) {
            line = QStringLiteral("The log \"%1\" can be written again; %2 entries were lost.")
                       .arg(fileName)
                       .arg(found->second.Lost);
            Troubles.erase(found);
        }
    }
    // The lock is already released at this point. TellTrouble calls WriteLogEntry for the global
    // log, which locks the non-recursive mutex again.
    if (!line.isEmpty())
        TellTrouble(fileName, line, error != 0);
    return error;
}

} // namespace

void AppendLogLine(const QString& fileName, const QString& text) {
    WriteLogEntry(fileName, text);
}

QString GlobalLogFileName() {
    return GetSettingsFolder() + QStringLiteral("Global log.txt");
}

void LogGlobalError(const QString& text) {
    AppendLogLine(GlobalLogFileName(), text);
}

QString ItemLogFileName(const QString& itemName) {
    // Room for the older file's longer name.
    constexpr int olderExtra = 4;
    // The 4 reserved bytes match the ".old" that OlderLogFileName inserts, so the older file's
    // name fits as well.
    return GetLogsFolder() + FitFileName(MakeValidFileName(itemName), QStringLiteral(" log.txt"),
                                         MaxFileNameBytes - olderExtra);
}

QString OlderLogFileName(const QString& fileName) {
    if (fileName.endsWith(QStringLiteral(".txt")))
        return fileName.chopped(4) + QStringLiteral(".old.txt");
    // Example: "x.log" has no ".txt" ending, so it becomes "x.log.old".
    return fileName + QStringLiteral(".old");
}

void SetLogSizeLimit(int64_t bytes) {
    // A size of zero or less falls back to the default.
    SizeLimit = bytes > 0 ? bytes : DefaultLogSizeLimit;
}

int64_t LogSizeLimit() {
    return SizeLimit;
}

QString AfterScanLogFileName() {
    // Same file name as GlobalLogFileName, but in the logs folder rather than the settings folder.
    return GetLogsFolder() + QStringLiteral("Global log.txt");
}

QString FormatElapsedTime(int64_t milliseconds) {
    // Example: 3723456 ms gives hours 1, minutes (3723 - 3600) / 60 = 2, seconds 3723 - 3600 - 120
    // = 3 and rest 456.
    const int64_t hours = milliseconds / 3600000;
    const int64_t minutes = (milliseconds / 1000 - hours * 3600) / 60;
    const int64_t seconds = milliseconds / 1000 - hours * 3600 - minutes * 60;
    const int64_t rest = milliseconds - seconds * 1000 - hours * 3600000 - minutes * 60000;
    const auto twoDigits = [](int64_t value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    // The rest is padded to three digits before the third digit is cut, so 456 shows as "45" and 7
    // shows as "00"; the example above gives "01:02:03.45".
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
    // Only a picture detection gets a match count line. positionText follows the last CR LF
    // unchanged, and AppendLogLine adds the final break.
    if (kind == dkPicture)
        entry += QStringLiteral(" Successful detection: ") + itemName + lineBreak +
                 QStringLiteral("Match count: ") + QString::number(matchCount) + lineBreak;
    else
        entry += QStringLiteral(" Successful change detection: ") + itemName + lineBreak;
    return entry + QStringLiteral("Processing time: ") + FormatElapsedTime(elapsedMilliseconds) + lineBreak +
           positionText;
}
