// What a detection sets off, in its fixed order, and the program run after a scan that detected
// something.
#pragma once

#include "app/core/DetectionLog.h"
#include "app/core/ReferencePictures.h"

class TDetectionReporter {
public:
    // The item's actions for one detection of the scan (normal mode), capture being the scan's whole
    // desktop. The log entry comes first; the actions after it follow in their order.
    void ReportDetection(TSearchItemData& item, TDetectionKind kind, int32_t matchCount,
                         int64_t elapsedMilliseconds, const QString& positionText,
                         const TScanPicture& capture);
};

// When enabled and program names an existing file: appends the report text to "Logs/Global log.txt"
// and starts the program with that log's path as its one argument.
void RunAfterScan(bool enabled, const QString& program, const QString& lastReportText);
