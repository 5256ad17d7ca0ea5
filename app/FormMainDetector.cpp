// Switching the detector, its status display, and the window's commands.
#include "app/FormMain.h"

#include "app/PictomatchBinding.h"
#include "app/SettingsFolder.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

namespace {

// The boxes of a refused switch: error icon, one Cancel button.
void Refuse(TDialogs& dialogs, const QString& text) {
    dialogs.MessageBox(text, miError, mbCancel);
}

} // namespace

void TFormMain::ButtonActivateClick() {
    // Without the library nothing can be searched: switching on is refused, so no scan ever starts.
    if (FStatus == asOff && !FPictomatch.Loaded()) {
        Refuse(
            FDialogs,
            QStringLiteral("Error: %1 is not loaded, the screen cannot be searched!").arg(LibraryFileName()));
        return;
    }
    const TSearchItemList& list = FSearchItems->List();
    if (list.Count() == 0) {
        Refuse(FDialogs, QStringLiteral("Error: search item list is empty!"));
        return;
    }
    bool anyChecked = false;
    for (int row = 0; row < list.Count() && !anyChecked; ++row)
        anyChecked = list.Checked(row);
    if (!anyChecked) {
        Refuse(FDialogs, QStringLiteral("Error: no item enabled in the search item list!"));
        return;
    }
    const int interval = SpinEditScanTimerMins->value() * 60000 + SpinEditScanTimerSecs->value() * 1000;
    if (interval < 1) {
        Refuse(FDialogs,
               QStringLiteral("Hint: scan interval is 0, use middle-mouse-button clicking on the tray icon "
                              "to scan the screen or please adjust scan interval to a non-zero value!"));
        return;
    }
    if (FStatus == asOff) {
        FStatus = asOn;
        // A settings file that cannot be written is reported but must not leave the detector half on.
        RunHandler([this] { SaveSettings(); });
        for (int row = 0; row < list.Count(); ++row) {
            TSearchItemData* item = list.Item(row);
            item->EMailAlreadySent = false;
            item->AlreadyReported = false;
            item->DynamicAlreadyDetected = false;
        }
        TimerScan->start(interval);
    } else {
        FStatus = asOff;
        TimerScan->stop();
    }
    UpdateStatusDisplay();
}

void TFormMain::UpdateStatusDisplay() {
    const bool on = FStatus == asOn;
    LabelStatus->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    QPalette colours = LabelStatus->palette();
    colours.setColor(QPalette::WindowText, on ? QColor(0x00, 0xff, 0x00) : QColor(0x00, 0x00, 0xff));
    LabelStatus->setPalette(colours);
    ButtonActivate->setText(on ? QStringLiteral("Stop") : QStringLiteral("Activate"));
}

void TFormMain::ButtonTestClick() {
    if (!FPictomatch.Loaded()) {
        Refuse(
            FDialogs,
            QStringLiteral("Error: %1 is not loaded, the screen cannot be searched!").arg(LibraryFileName()));
        return;
    }
    ScanScreen(true, FSearchItems->SelectedIndex());
}

void TFormMain::TimerScanTimer() {
    ScanScreen(false, -1);
}

void TFormMain::ScanScreen(bool testMode, int testIndex) {
    // The one door to the library's functions: without a complete binding it stays shut.
    if (!FPictomatch.Loaded() || FScanningScreenProcessing)
        return;
    static_cast<void>(testMode);
    static_cast<void>(testIndex);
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
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(OnlineHelpAddress)));
}

void TFormMain::MenuAboutClick() {
    FDialogs.MessageBox(QStringLiteral("Glintwatch %1\r\nScreen monitor\r\n\u00A9 Corvane")
                            .arg(QCoreApplication::applicationVersion()),
                        miInformation, mbOK);
}

void TFormMain::MenuEMailSettingsClick() {
    // The SMTP account dialog comes with e-mail notification.
}

void TFormMain::LabelOpenLogFolderClick() {
    const QString folder = GetLogsFolder();
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
