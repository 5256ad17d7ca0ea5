// The log files of detections and of the scan's errors, and the texts written to them.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

enum TDetectionKind : uint8_t {
    dkPicture = 0, // the item's picture was found
    dkChange = 1,  // the item's area changed
};

// Appends text and CR LF to a UTF-16LE log file (made with a byte-order mark). Never fails towards the
// caller: an entry that cannot be written (folder missing, another writer holding the file, disk full)
// is lost.
void AppendLogLine(const QString& fileName, const QString& text);
// "Global log.txt" in the data folder: errors of the scan.
void LogGlobalError(const QString& text);
// "Logs/<valid name> log.txt".
QString ItemLogFileName(const QString& itemName);
// "Logs/Global log.txt": the last report text of a scan, for the after-scan program.
QString AfterScanLogFileName();
// hh:mm:ss.hh, hundredths truncated; hours grow past two digits.
QString FormatElapsedTime(int64_t milliseconds);
// The system's short date, a blank and its long time.
QString LogTimeText(const QDateTime& time);
// The item log's entry of one detection.
QString DetectionLogEntry(TDetectionKind kind, const QString& itemName, int32_t matchCount,
                          int64_t elapsedMilliseconds, const QString& positionText, const QDateTime& time);
