// Switching the detector, its status display, and the window's commands.
#include "app/ui/FormMain.h"

#include "app/core/PictomatchBinding.h"
#include "app/core/ProgramInfo.h"
#include "app/core/SettingsFolder.h"
#include "app/ui/FormAbout.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

void TFormMain::ButtonActivateClick() {
    GlobalOptionsChanged();
    FApp.SwitchDetector();
}

void TFormMain::UpdateStatusDisplay() {
    const bool on = FApp.Status() == asOn;
    LabelStatus->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    QPalette colours = LabelStatus->palette();
    // A dark green: lime is barely readable on a light window.
    colours.setColor(QPalette::WindowText, on ? QColor(0x00, 0x80, 0x00) : QColor(0x00, 0x00, 0xff));
    LabelStatus->setPalette(colours);
    ButtonActivate->setText(on ? QStringLiteral("Stop") : QStringLiteral("Activate"));
}

void TFormMain::ButtonHideClick() {
    if (CanHideToTray())
        hide();
    else
        showMinimized();
}

void TFormMain::ButtonExitClick() {
    SaveSettings();
    QCoreApplication::exit(0);
}

void TFormMain::MenuFileExitClick() {
    // exit, not quit: quit closes the windows first, and closing the window saves the settings.
    QCoreApplication::exit(0);
}

void TFormMain::MenuOnlineHelpClick() {
    const QString manual = ProgramInfo::ManualFileName(QCoreApplication::applicationDirPath());
    if (manual.isEmpty()) {
        FDialogs.MessageBox(
            QStringLiteral("The manual is not installed. \"man glintwatch\" describes the program."),
            miInformation, mbOK);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(manual)))
        FDialogs.MessageBox(QStringLiteral("The manual %1 could not be opened.").arg(manual), miWarning,
                            mbOK);
}

void TFormMain::MenuAboutClick() {
    auto* about = new TFormAbout(TFormAbout::TAboutRole::arAboutBox, this); // deletes itself on close
    about->ShowCentered();
}

void TFormMain::LabelOpenLogFolderClick() {
    const QString folder = GetLogsFolder();
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void TFormMain::CheckBoxRunWithWindowsClick() {
    const QString error =
        SetAutostartEntry(CheckBoxRunWithWindows->isChecked(), QCoreApplication::applicationFilePath());
    if (!error.isEmpty())
        FDialogs.MessageBox(error, miError, mbOK);
}

void TFormMain::CheckBoxRunWithWindowsGet() {
    // Ticking runs the handler, which rewrites the entry with this program's path.
    if (AutostartEntryExists())
        CheckBoxRunWithWindows->setChecked(true);
}
