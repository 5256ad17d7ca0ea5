#include "app/core/DetectionReport.h"

#include "platform/Shell.h"

#include <QFileInfo>

void TDetectionReporter::ReportDetection(TSearchItemData& item, TDetectionKind kind, int32_t matchCount,
                                         int64_t elapsedMilliseconds, const QString& positionText,
                                         const TScanPicture& capture) {
    static_cast<void>(capture);
    if (item.Log)
        AppendLogLine(ItemLogFileName(item.SearchItemName),
                      DetectionLogEntry(kind, item.SearchItemName, matchCount, elapsedMilliseconds,
                                        positionText, QDateTime::currentDateTime()));
}

void RunAfterScan(bool enabled, const QString& program, const QString& lastReportText) {
    if (!enabled || !QFileInfo(program).isFile())
        return;
    const QString logFile = AfterScanLogFileName();
    AppendLogLine(logFile, lastReportText);
    // The path travels as one argument, so no quoting is needed whatever it holds.
    ShellOpen(program.toStdString(), {logFile.toStdString()});
}
