// What a detection shows on the desktop: the sound, the tray icon's blinking and balloon.
#include "app/ui/FormMain.h"

#include "app/core/DetectionReport.h"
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

// The file actually played is the one SoundFileToPlay derives from the given name and the
// program's folder.
void TFormMain::PlaySound(const QString& audioFileName, bool loopAudio) {
    FSoundPlayer->PlaySound(SoundFileToPlay(audioFileName, QCoreApplication::applicationDirPath()),
                            loopAudio);
}

void TFormMain::StopSound() {
    FSoundPlayer->Stop();
}

// Without a tray icon nothing is shown. The title is cut to 62 characters, the text to 254, and
// the balloon is asked to last 1000 ms.
void TFormMain::ShowBalloon(const QString& title, const QString& text) {
    if (FTrayIcon != nullptr)
        FTrayIcon->showMessage(title.left(62), text.left(254), QSystemTrayIcon::Information, 1000);
}
