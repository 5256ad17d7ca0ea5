// What a detection sets off in the window: the sound, the tray icon's blinking and balloon, the e-mail,
// and the scan timer around the detection dialog.
#include "app/ui/FormMain.h"

#include "app/core/MailSender.h"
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
    if (FMailSender == nullptr) {
        FMailSender = new TMailSender(this);
        // Nobody may be there to answer a box: the sender has logged the failure, the balloon tells it.
        connect(FMailSender, &TMailSender::Failed, this,
                [this](const QString& itemName, const QString& reason) {
                    ShowBalloon(QStringLiteral("E-mail not sent: ") + itemName, reason);
                });
    }
    FMailSender->SendEMailNotification(FSMTPAccount, notice);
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
