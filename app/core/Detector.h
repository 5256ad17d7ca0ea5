// TDetector: the detector's on/off state, its refusals and its scan timer. The one switch that the
// window's button, the tray, the broadcast messages and the start-minimised mode all go through.
#pragma once

#include "app/core/Dialogs.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class TPictomatchBinding;
class TSearchItemList;

enum TActiveStatus {
    asOff = 0,
    asOn = 1,
};

class TDetector : public QObject {
    Q_OBJECT
public:
    // What a switch does beyond the state and the timer, supplied by the owner (the application). Any hook
    // may be empty. They run in this order within a switch.
    struct THooks {
        std::function<void()> SaveSettings;            // on; an error is shown, the switch goes on
        std::function<void()> CreateReferencePictures; // on, and after the zero-interval hint
        std::function<void()> FreeReferencePictures;   // off, and before the re-creation after the hint
        std::function<void()> StopSound;               // off
        std::function<void()> AfterSwitch;             // both, before StatusChanged
    };

    TDetector(TDialogs& dialogs, const TPictomatchBinding& pictomatch, TSearchItemList& items,
              QObject* parent = nullptr);

    void SetHooks(THooks hooks) { FHooks = std::move(hooks); }
    TActiveStatus Status() const { return FStatus; }
    // Fires every interval while on; ScanRequested follows each tick. Only the detector starts and
    // stops it.
    const QTimer& TimerScan() const { return FTimerScan; }
    // Holds the ticks while a detection's box is open; resuming starts them again only while on.
    void PauseScanning() { FTimerScan.stop(); }
    void ResumeScanning();

    // Switches on when off (unless refused with its box) and off when on; intervalMs is the minutes and
    // seconds fields in milliseconds. Returns true when the status changed.
    bool Switch(int intervalMs);
    // The refusal without a library, naming the file that was sought.
    QString LibraryMissingText() const;

signals:
    void ScanRequested();
    void StatusChanged(TActiveStatus status);

private:
    void Run(const std::function<void()>& hook);
    // Whether switching on must be refused; shows the box that says why.
    bool Refused(int intervalMs);

    TDialogs& FDialogs;
    const TPictomatchBinding& FPictomatch;
    TSearchItemList& FItems;
    THooks FHooks;
    TActiveStatus FStatus = asOff;
    QTimer FTimerScan;
};
