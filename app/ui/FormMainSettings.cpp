// The settings file: global options, window placement, the SMTP account.
#include "app/ui/FormMain.h"

#include "app/core/SettingsFolder.h"
#include "platform/Profile.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>

TGlobalOptions TFormMain::CurrentGlobalOptions() const {
    TGlobalOptions options;
    options.ScanIntervalMinutes = SpinEditScanTimerMins->value();
    options.ScanIntervalSeconds = SpinEditScanTimerSecs->value();
    options.RunAfterScan = CheckBoxRunAfterScan->isChecked();
    options.ProgramToRunAfterScan = EditRunAfterScan->text();
    return options;
}

TWindowPlacement TFormMain::CurrentWindowPlacement() const {
    TWindowPlacement placement;
    placement.X = pos().x();
    placement.Y = pos().y();
    placement.Width = width();
    placement.Height = height();
    if (isMaximized())
        placement.State = wsMaximized;
    else if (isMinimized())
        placement.State = wsMinimized;
    return placement;
}

void TFormMain::LoadSettings() {
    const TProfile profile(GetSettingsFileName().toStdString());
    const TGlobalOptions options = LoadGlobalOptions(profile, CurrentGlobalOptions());
    SpinEditScanTimerMins->setValue(options.ScanIntervalMinutes);
    SpinEditScanTimerSecs->setValue(options.ScanIntervalSeconds);
    CheckBoxRunAfterScan->setChecked(options.RunAfterScan);
    EditRunAfterScan->setText(options.ProgramToRunAfterScan);

    QSize screen(width(), height());
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->geometry().size();
    const TWindowPlacement placement =
        LoadWindowPlacement(profile, width(), height(), screen.width(), screen.height());
    move(placement.X, placement.Y);
    resize(placement.Width, placement.Height);
    switch (placement.State) {
    case wsMaximized:
        setWindowState(Qt::WindowMaximized);
        break;
    case wsMinimized:
        setWindowState(Qt::WindowMinimized);
        break;
    default:
        setWindowState(Qt::WindowNoState);
        break;
    }
}

void TFormMain::SaveSettings() {
    TProfile profile(GetSettingsFileName().toStdString());
    ::SaveSettings(profile, CurrentGlobalOptions(), CurrentWindowPlacement(), FSearchItems->SelectedIndex());
}

void TFormMain::LoadSMTPSettings() {
    bool unreadable = false;
    ::LoadSMTPSettings(TProfile(GetSettingsFileName().toStdString()), FSMTPAccount, &unreadable);
    // Told once start-up is over, so that a box never holds up a start that switches the detector on.
    if (unreadable)
        QTimer::singleShot(0, this, [this] {
            FDialogs.MessageBox(
                QStringLiteral("The stored SMTP login could not be read on this computer, please enter "
                               "it again (\"E-mail\", \"Settings...\")."),
                miWarning, mbOK);
        });
}

void TFormMain::SaveSMTPSettings() {
    TProfile profile(GetSettingsFileName().toStdString());
    ::SaveSMTPSettings(profile, FSMTPAccount);
}

void TFormMain::Button3Click() {
    QString fileName = EditRunAfterScan->text();
    if (FDialogs.OpenFileDialog(QStringLiteral("Executables (*.exe,*.bat)|*.exe;*.bat"), fileName))
        EditRunAfterScan->setText(fileName);
}
