// What a detection sets off in the window: the sound, the tray icon's blinking and balloon, the e-mail,
// and the scan timer around the detection dialog.
#include "app/ui/FormMain.h"

#include "app/ui/AppIcons.h"
#include "app/ui/SoundPlayer.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QTimer>

void TFormMain::CreateTrayIcon() {
    FSoundPlayer = new TSoundPlayer(this);
    TimerTrayIcon = new QTimer(this);
    TimerTrayIcon->setInterval(1000);
    Wire(TimerTrayIcon, &QTimer::timeout, &TFormMain::TimerTrayIconTimer);

    FTrayIcon = new QSystemTrayIcon(this);
    connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        RunHandler([this, reason] {
            if (reason == QSystemTrayIcon::Trigger) {
                StopSound();
                ButtonActivateClick();
            } else if (reason == QSystemTrayIcon::MiddleClick) {
                ScanScreen(false, -1);
            }
        });
    });
    connect(FTrayIcon, &QSystemTrayIcon::messageClicked, this, [this] {
        show();
        StopSound();
    });
    UpdateTrayIcon(TrayLookForStatus(asOff));
    FTrayIcon->show();
}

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

void TFormMain::TurnOffTrayBlinking() {
    TimerTrayIcon->stop();
    UpdateTrayIcon(TrayLookForStatus(FDetector->Status()));
}

void TFormMain::StartTrayBlinking() {
    TimerTrayIcon->start();
}

void TFormMain::StopTrayBlinking() {
    TimerTrayIcon->stop();
}

void TFormMain::PlaySound(const QString& audioFileName, bool loopAudio) {
    FSoundPlayer->PlaySound(SoundFileToPlay(audioFileName, QCoreApplication::applicationDirPath()),
                            loopAudio);
}

void TFormMain::StopSound() {
    FSoundPlayer->Stop();
}

void TFormMain::ShowBalloon(const QString& title, const QString& text) {
    if (FTrayIcon != nullptr)
        FTrayIcon->showMessage(title.left(62), text.left(254), QSystemTrayIcon::Information, 1000);
}

void TFormMain::SendEMailNotification(const TEMailNotice& notice) {
    static_cast<void>(notice);
}

void TFormMain::StopScanTimer() {
    TimerScan->stop();
}

void TFormMain::StartScanTimer() {
    TimerScan->start();
}

bool TFormMain::DetectorOn() const {
    return FDetector->Status() == asOn;
}
