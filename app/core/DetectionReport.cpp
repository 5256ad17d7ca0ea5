/*
 * Carries out an item's actions when it is detected, starts its command, picks the sound file and
 * starts the program after a scan. ReportDetection goes through the item's flags in a fixed order.
 * It hands sound, tray, balloon, e-mail and scan timer to TReportActions and the message box to
 * TDialogs. Commands get their paths in Qt's file name encoding. A command that cannot be started
 * becomes a line in the global log via LogStartError, and a field that names no command is
 * skipped.
 */
#include "app/core/DetectionReport.h"

#include "platform/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {

const QString LineBreak = QStringLiteral("\r\n");

// The bytes Qt itself would open the file by.
std::string ToFileName(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

// A field still holding the text it starts with names no command: nothing to run, nothing to report.
bool NamesNoCommand(const QString& commandLine) {
    static const QString placeholders[] = {
        QStringLiteral("Specify an executable file..."),
        QStringLiteral("Specify an executable file, command with arguments or shell script..."),
        QStringLiteral("Specify an executable file, command with arguments or .bat file..."),
    };
    // Trimmed first, so blanks around a placeholder still count as no command.
    const QString trimmed = commandLine.trimmed();
    return trimmed.isEmpty() ||
           std::find(std::begin(placeholders), std::end(placeholders), trimmed) != std::end(placeholders);
}

void LogStartError(const QString& what, const std::string& error) {
    LogGlobalError(LogTimeText(QDateTime::currentDateTime()) + u' ' + what + QStringLiteral(": ") +
                   QString::fromLocal8Bit(error));
}

} // namespace

void TDetectionReporter::ReportDetection(TSearchItemData& item, TDetectionKind kind, int32_t matchCount,
                                         int64_t elapsedMilliseconds, const QString& positionText,
                                         const TScanPicture& capture) {
    const QString& name = item.SearchItemName;
    // Formatted once, for the balloon, the e-mail and the box.
    const QString count = QString::number(matchCount);
    // The log is written first, so the file already holds this entry when the item's command
    // receives its path below.
    if (item.Log)
        AppendLogLine(ItemLogFileName(name), DetectionLogEntry(kind, name, matchCount, elapsedMilliseconds,
                                                               positionText, QDateTime::currentDateTime()));
    if (item.PlaySound)
        FActions.PlaySound(item.AudioFileName, item.AudioLoop);
    if (item.RunCommand)
        RunItemCommand(item.RunCommandString, item.RunCommandLogFileNameAsParam, name);
    FActions.StartTrayBlinking();
    if (item.PopUpBalloon) {
        if (kind == dkPicture)
            FActions.ShowBalloon(QStringLiteral("Detected search image: ") + name,
                                 QStringLiteral("Match count: ") + count + LineBreak + positionText);
        else
            FActions.ShowBalloon(QStringLiteral("Detected change: ") + name, positionText);
    }
    // EMailAlreadySent is set only with SendEMailOnce, and TDetector::Switch clears it on each
    // switch-on, so such an item mails once per switch-on.
    if (item.SendEMail && !item.EMailAlreadySent) {
        TEMailNotice notice;
        notice.ItemName = name;
        const QString time = LogTimeText(QDateTime::currentDateTime());
        notice.Body =
            kind == dkPicture
                ? time + QStringLiteral(" Successful detection: ") + name + LineBreak +
                      QStringLiteral("Match count: ") + count + LineBreak + positionText
                : time + QStringLiteral(" Successful change detection: ") + name + LineBreak + positionText;
        notice.AttachScreenshot = item.AttachScreenshot;
        notice.BitmapScreenCapture = &capture;
        notice.EmailFromName = item.EmailFromName;
        notice.EmailFromAddress = item.EmailFromAddress;
        notice.EmailTo = item.EmailTo;
        notice.EmailCC = item.EmailCC;
        notice.EmailSubject = item.EmailSubject;
        FActions.SendEMailNotification(notice);
        if (item.SendEMailOnce)
            item.EMailAlreadySent = true;
    }
    if (item.PopUpDialog) {
        // Stopped so that no scan tick runs while the modal box is open.
        FActions.StopScanTimer();
        FDialogs.MessageBox(kind == dkPicture
                                ? QStringLiteral("Successful detection: ") + name + LineBreak +
                                      QStringLiteral("Match count: ") + count + LineBreak + positionText
                                : QStringLiteral("Successful change detection: ") + name + LineBreak +
                                      positionText,
                            miWarning, mbOK);
        // Closing the box ends the sound and the blinking this detection started.
        FActions.StopSound();
        FActions.StopTrayBlinking();
        // The user may have switched the detector off while the box was open.
        if (FActions.DetectorOn())
            FActions.StartScanTimer();
    }
}

void RunItemCommand(const QString& command, bool logFileAsParam, const QString& itemName) {
    if (NamesNoCommand(command))
        return;
    std::vector<std::string> arguments;
    // One argument whatever the path holds, so it needs no quotes.
    if (logFileAsParam)
        arguments.push_back(
            ToFileName(QDir::cleanPath(QFileInfo(ItemLogFileName(itemName)).absoluteFilePath())));
    std::string error;
    if (!ShellOpen(ToFileName(command), arguments, &error))
        LogStartError(QStringLiteral("Error running the command of ") + itemName, error);
}

QString SoundFileToPlay(const QString& audioFileName, const QString& programFolder) {
    // An empty name or a missing file falls through to the search for the default sound.
    if (!audioFileName.isEmpty() && QFileInfo(audioFileName).isFile())
        return audioFileName;
    const QString name = QStringLiteral("Notification.wav");
    for (const QString& folder :
         {programFolder, programFolder + QStringLiteral("/../share/glintwatch"), QDir::currentPath()}) {
        const QString candidate = QDir::cleanPath(folder + u'/' + name);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    // Reached when no candidate exists: a path in the current folder is still returned, so the
    // caller always gets a name.
    return QDir::current().absoluteFilePath(name);
}

void RunAfterScan(bool enabled, const QString& program, const QString& lastReportText) {
    if (!enabled || NamesNoCommand(program))
        return;
    // This one absolute path is both the file appended to and the program's argument.
    const QString logFile = QDir::cleanPath(QFileInfo(AfterScanLogFileName()).absoluteFilePath());
    TShellCommand command;
    std::string error;
    // The report is written only for a program that will read it.
    if (ResolveShellCommand(ToFileName(program), {ToFileName(logFile)}, command, error)) {
        AppendLogLine(logFile, lastReportText);
        // If starting fails after the append, the report text stays in the log and the failure is
        // logged as a resolving failure would be.
        if (StartShellCommand(command, error))
            return;
    }
    // Reached when either resolving or starting failed, with error as the shell helpers left it.
    LogStartError(QStringLiteral("Error running the program after scan"), error);
}
