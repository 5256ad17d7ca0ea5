// The log files of detections and of the scan's errors, and the texts written to them.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

enum TDetectionKind : uint8_t {
    dkPicture = 0, // the item's picture was found
    dkChange = 1,  // the item's area changed
};

// Appends text and CR LF to a UTF-16LE log file (made with a byte-order mark), whole or not at all.
// A missing folder is made again; another writer's lock is waited for briefly; a file that would grow
// past LogSizeLimit() is first moved to its older file. Never fails towards the caller, but never
// silently: the first failure of a file for a cause is told in "Global log.txt" (on standard error when
// that is the file failing), and so is its return, with the number of entries lost.
void AppendLogLine(const QString& fileName, const QString& text);
// "Global log.txt" in the data folder: errors of the scan, of the e-mails and of the logs.
void LogGlobalError(const QString& text);
QString GlobalLogFileName();
// "Logs/<valid name> log.txt", the name shortened (and kept apart from other names) where the file
// system would refuse it.
QString ItemLogFileName(const QString& itemName);
// Where a full log is moved: "Door log.txt" to "Door log.old.txt".
QString OlderLogFileName(const QString& fileName);
// Logs are kept below this many bytes each ("Maximum log size KiB" of the settings).
inline constexpr int64_t DefaultLogSizeLimit = int64_t{64} << 20;
void SetLogSizeLimit(int64_t bytes);
int64_t LogSizeLimit();
// "Logs/Global log.txt": the last report text of a scan, for the after-scan program.
QString AfterScanLogFileName();
// hh:mm:ss.hh, hundredths truncated; hours grow past two digits.
QString FormatElapsedTime(int64_t milliseconds);
// The system's short date, a blank and its long time.
QString LogTimeText(const QDateTime& time);
// The item log's entry of one detection.
QString DetectionLogEntry(TDetectionKind kind, const QString& itemName, int32_t matchCount,
                          int64_t elapsedMilliseconds, const QString& positionText, const QDateTime& time);
