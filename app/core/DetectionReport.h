// What a detection sets off, in its fixed order, and the program run after a scan that detected
// something.
#pragma once

#include "app/core/DetectionLog.h"
#include "app/core/Dialogs.h"
#include "app/core/ReferencePictures.h"

// One e-mail notification, as the item asks for it.
struct TEMailNotice {
    QString ItemName;
    QString Body;
    bool AttachScreenshot = false;
    const TScanPicture* BitmapScreenCapture = nullptr; // the scan's whole desktop, never a crop
    QString EmailFromName;
    QString EmailFromAddress;
    QString EmailTo;
    QString EmailCC;
    QString EmailSubject;
};

// What the actions of a detection need of the program around the logic: the sound player, the tray,
// the mail sender and the scan timer.
class TReportActions {
public:
    virtual ~TReportActions() = default;
    // Stops the sound started before, then plays the file (or the default sound); errors are ignored.
    virtual void PlaySound(const QString& audioFileName, bool loopAudio) = 0;
    virtual void StopSound() = 0;
    virtual void StartTrayBlinking() = 0;
    // The blinking stops; the icon keeps the picture of its last phase.
    virtual void StopTrayBlinking() = 0;
    virtual void ShowBalloon(const QString& title, const QString& text) = 0;
    // Hands the message to the background sender and returns at once; a failure is logged there.
    virtual void SendEMailNotification(const TEMailNotice& notice) = 0;
    virtual void StopScanTimer() = 0;
    virtual void StartScanTimer() = 0;
    virtual bool DetectorOn() const = 0;
};

class TDetectionReporter {
public:
    TDetectionReporter(TDialogs& dialogs, TReportActions& actions) : FDialogs(dialogs), FActions(actions) {}

    // The item's actions for one detection of the scan (normal mode), capture being the scan's whole
    // desktop: log, sound, command, tray, balloon, e-mail, dialog.
    void ReportDetection(TSearchItemData& item, TDetectionKind kind, int32_t matchCount,
                         int64_t elapsedMilliseconds, const QString& positionText,
                         const TScanPicture& capture);

private:
    TDialogs& FDialogs;
    TReportActions& FActions;
};

// The item's command line, started as ShellOpen starts it; with logFileAsParam the item's log path is one
// more argument. A command that cannot be started is a line in "Global log.txt"; an empty field, or one
// still holding its initial text, does nothing.
void RunItemCommand(const QString& command, bool logFileAsParam, const QString& itemName);

// The file a detection plays: the item's file when it exists, else the program's "Notification.wav"
// (beside the program, then where the package installs it, then in the current folder).
QString SoundFileToPlay(const QString& audioFileName, const QString& programFolder);

// When enabled and program is a command line that can be started (as ShellOpen starts it): appends the
// report text to "Logs/Global log.txt" and starts it with that log's path as one more argument. One that
// cannot be started is a line in "Global log.txt"; an empty field, or its initial text, does nothing.
void RunAfterScan(bool enabled, const QString& program, const QString& lastReportText);
