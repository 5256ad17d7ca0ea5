// The tray icon: its pictures and tip, its blinking after a detection, its clicks and its menu.
#include "app/ui/FormMain.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

void TFormMain::CreateTrayIcon() {
    TimerTrayIcon = new QTimer(this);
    // One tick per second; each tick takes the next look from FTrayBlink through
    // TimerTrayIconTimer. The timer is made here but not started here, and TurnOffTrayBlinking
    // stops it.
    TimerTrayIcon->setInterval(1000);
    Wire(TimerTrayIcon, &QTimer::timeout, &TFormMain::TimerTrayIconTimer);

    FTrayIcon = new QSystemTrayIcon(this);
    // A left click (Trigger) silences the sound and then runs the same handler as the Activate
    // button. A middle click calls ScanScreen(false, nullptr). Any other reason does nothing here,
    // and RunHandler wraps both cases.
    connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        RunHandler([this, reason] {
            if (reason == QSystemTrayIcon::Trigger) {
                StopSound();
                ButtonActivateClick();
            } else if (reason == QSystemTrayIcon::MiddleClick) {
                FApp.ScanScreen(false, nullptr);
            }
            // The context menu opens by itself.
        });
    });
    // Clicking a balloon message shows the window and stops the sound.
    connect(FTrayIcon, &QSystemTrayIcon::messageClicked, this, [this] {
        show();
        StopSound();
    });
    PopupMenuTrayIcon = new QMenu(this);
    DetectorEnabled1 = PopupMenuTrayIcon->addAction(QStringLiteral("Detector Enabled"));
    DetectorEnabled1->setCheckable(true);
    PopupMenuTrayIcon->addSeparator();
    QAction* showWindow = PopupMenuTrayIcon->addAction(QStringLiteral("Show Window..."));
    PopupMenuTrayIcon->addSeparator();
    QAction* pickFromScreen = PopupMenuTrayIcon->addAction(QStringLiteral("New Picture From Screen..."));
    QAction* snapshotSearchFor = PopupMenuTrayIcon->addAction(QStringLiteral("Take Snapshot For Search For"));
    QAction* snapshotSearchIn = PopupMenuTrayIcon->addAction(QStringLiteral("Take Snapshot For Search In"));
    PopupMenuTrayIcon->addSeparator();
    QAction* quit = PopupMenuTrayIcon->addAction(QStringLiteral("Quit"));
    // The check mark is set from the detector's status each time the menu opens, so it matches
    // that moment and not the last click on it.
    connect(PopupMenuTrayIcon, &QMenu::aboutToShow, this,
            [this] { DetectorEnabled1->setChecked(FApp.Status() == asOn); });
    // Triggering the checkable action flips its own mark before ButtonActivateClick runs. The next
    // aboutToShow overwrites that mark with the real status.
    Wire(DetectorEnabled1, &QAction::triggered, &TFormMain::ButtonActivateClick);
    // showNormal undoes minimising or hiding, and raise with activateWindow brings the window to
    // the front with the focus.
    connect(showWindow, &QAction::triggered, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    Wire(pickFromScreen, &QAction::triggered, &TFormMain::NewPictureFromScreen1Click);
    Wire(snapshotSearchFor, &QAction::triggered, &TFormMain::TakeSnapshotForSearchFor1Click);
    Wire(snapshotSearchIn, &QAction::triggered, &TFormMain::TakeSnapshotForSearchIn1Click);
    Wire(quit, &QAction::triggered, &TFormMain::MenuFileExitClick);
    FTrayIcon->setContextMenu(PopupMenuTrayIcon);

    // The first look is set only after the context menu exists, and the icon is shown last so it
    // never appears without a picture.
    UpdateTrayIcon(TrayLookForStatus(asOff));
    FTrayIcon->show();
}

// The look is recorded before the null check, so FTrayLook stays current even before
// CreateTrayIcon has made the icon. Each of the three icon kinds maps to its own picture, and the
// tip is set from the look.
void TFormMain::UpdateTrayIcon(const TTrayLook& look) {
    FTrayLook = look;
    if (FTrayIcon == nullptr)
        return;
    switch (look.Icon) {
    case tiDefault:
        FTrayIcon->setIcon(TrayIconDefault);
        break;
    case tiActive:
        FTrayIcon->setIcon(TrayIconActive);
        break;
    case tiNotification:
        FTrayIcon->setIcon(TrayIconNotification);
        break;
    }
    FTrayIcon->setToolTip(look.Tip);
}

void TFormMain::TimerTrayIconTimer() {
    UpdateTrayIcon(FTrayBlink.TimerTrayIconTimer());
}

// Stopping the timer first keeps a later tick from putting a blink look back over the status look
// that is set next.
void TFormMain::TurnOffTrayBlinking() {
    TimerTrayIcon->stop();
    UpdateTrayIcon(TrayLookForStatus(FApp.Status()));
}

// This and the two commands below click their window button only when that button is enabled and
// an item is selected. Otherwise they show a warning box asking for a selection first.
void TFormMain::TakeSnapshotForSearchFor1Click() {
    if (ButtonSnapshotSearchFor->isEnabled() && FSearchItems->SelectedItem() != nullptr)
        ButtonSnapshotSearchFor->click();
    else
        FDialogs.MessageBox(QStringLiteral("Please select a detect picture search item first!"), miWarning,
                            mbOK);
}

void TFormMain::TakeSnapshotForSearchIn1Click() {
    if (ButtonSnapshotRegion->isEnabled() && FSearchItems->SelectedItem() != nullptr)
        ButtonSnapshotRegion->click();
    else
        FDialogs.MessageBox(QStringLiteral("Please select a search item first!"), miWarning, mbOK);
}

void TFormMain::NewPictureFromScreen1Click() {
    if (ButtonPickFromScreen->isEnabled() && FSearchItems->SelectedItem() != nullptr)
        ButtonPickFromScreen->click();
    else
        FDialogs.MessageBox(QStringLiteral("Please select a detect picture search item first!"), miWarning,
                            mbOK);
}
