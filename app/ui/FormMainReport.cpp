// What a detection sets off in the window: the sound, the tray icon's blinking and balloon, the e-mail,
// and the scan timer around the detection dialog.
#include "app/ui/FormMain.h"

#include "app/core/EMailNotification.h"
#include "app/ui/SoundPlayer.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QTimer>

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
    ::SendEMailNotification(FDialogs, FSMTPAccount, notice);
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
