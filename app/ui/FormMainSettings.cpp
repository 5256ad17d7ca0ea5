// The settings file: global options, window placement, the selected item.
#include "app/ui/FormMain.h"

#include "app/core/DetectionLog.h"
#include "app/core/SettingsFolder.h"
#include "platform/Profile.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>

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
    SetLogSizeLimit(LoadLogSizeLimit(profile));

    // The position is the frame's, the size the inside's: leave room for a title bar, which the window
    // manager only tells once the window is shown.
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    QList<QRect> screens;
    for (const QScreen* each : QGuiApplication::screens())
        screens << each->availableGeometry().adjusted(0, 0, 0, -titleBar);
    // The layouts raise the size to their minimum only when the window is shown; centre on that size.
    QSize screen = size().expandedTo(minimumSizeHint());
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->availableGeometry().adjusted(0, 0, 0, -titleBar).size();
    const QSize current = size().expandedTo(minimumSizeHint()).boundedTo(screen);
    const TWindowPlacement placement =
        LoadWindowPlacement(profile, current.width(), current.height(), screen.width(), screen.height());
    const QRect shown = FitWindowToScreens(placement, screens);
    move(shown.topLeft());
    resize(shown.size());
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
    TSelectedItem selected;
    // The settings file keeps the row as the list shows it.
    const TSearchItemPtr item = FSearchItems->SelectedItem();
    selected.Index = FSearchItems->List().RowOf(item.get());
    if (item != nullptr)
        selected.Name = item->SearchItemName;
    ::SaveSettings(profile, CurrentGlobalOptions(), CurrentWindowPlacement(), selected);
}

void TFormMain::LoadSelectedItem() {
    const std::optional<QString> name = LoadSelectedItemName(TProfile(GetSettingsFileName().toStdString()));
    FSearchItems->Select(name ? FSearchItems->FindSearchItem(*name).get() : nullptr);
}

void TFormMain::GlobalOptionsChanged() {
    FApp.SetGlobalOptions(CurrentGlobalOptions());
}

void TFormMain::Button3Click() {
    // The placeholder text is no file name to propose.
    QString fileName = EditRunAfterScan->text();
    if (fileName == TGlobalOptions().ProgramToRunAfterScan)
        fileName.clear();
    if (FDialogs.OpenFileDialog(QString::fromLatin1(ProgramFileFilter), fileName))
        EditRunAfterScan->setText(fileName);
}
