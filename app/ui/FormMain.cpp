// Creation, closing and shutdown of the main window.
#include "app/ui/FormMain.h"

#include "app/ui/ScreenGeometry.h"

#include "app/capture/ScreenCapture.h"
#include "app/core/DetectionLog.h"
#include "app/core/PictomatchBinding.h"
#include "app/core/ProgramInfo.h"
#include "app/core/SettingsFolder.h"
#include "app/ui/FormAbout.h"
#include "app/ui/FormScaling.h"
#include "app/ui/ImageView.h"
#include "app/ui/SoundPlayer.h"
#include "platform/ProcessorInfo.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>

TFormMain::TFormMain(TDialogs& dialogs, const TPictomatchBinding& pictomatch, bool startMinimized,
                     QWidget* parent)
    : QMainWindow(parent), FDialogs(dialogs), FPictomatch(pictomatch), FStartMinimized(startMinimized) {
    setWindowTitle(QStringLiteral("Glintwatch"));
    // Destroyed with the window before the list view (children go in creation order); a view lets go
    // of a model that is destroyed, so the order is safe.
    FSearchItems = new TSearchItems(
        FDialogs, [this] { return CurrentItemDefaults(); }, this);
    FDetector = new TDetector(FDialogs, FPictomatch, FSearchItems->List(), this);
    FScreenCapture = CreateDesktopCapture(FScreenCastSession, &GetMonitorGeometry);
    if (FScreenCastSession) {
        // Asked at once, so the desktop's question comes when the program starts and frames are there when
        // the detector scans.
        connect(FScreenCastSession.get(), &TScreenCastSession::PermissionRefused, this,
                [this] { FDialogs.MessageBox(TScreenCastSession::RefusedText, miWarning, mbOK); });
        FScreenCastSession->Start();
    }
    TScanSink& sink = *this;
    FScanCycle = std::make_unique<TScanCycle>(FPictomatch, FSearchItems->List(), FDialogs, sink,
                                              *FScreenCapture, GetProcessorCoreCount());
    FScanCycle->SetOwnWindows(&FOwnWindows);
    FScanCycle->SetNothingFound([this](const TNothingFound& nothing) { TestFoundNothing(nothing); });
    FDetector->SetHooks(
        {.SaveSettings =
             [this] {
                 // The switch may come from a tool with nobody at the screen: no box.
                 try {
                     SaveSettings();
                 } catch (const std::exception& error) {
                     const QString reason = QString::fromUtf8(error.what());
                     LogGlobalError(LogTimeText(QDateTime::currentDateTime()) +
                                    QStringLiteral(" Settings not saved on switching on: ") + reason);
                     ShowBalloon(QStringLiteral("Glintwatch is on; its settings were not saved"), reason);
                 }
             },
         .CreateReferencePictures = [this] { FScanCycle->CreateDetectChangeBitmaps(); },
         .FreeReferencePictures = [this] { FScanCycle->FreeDetectChangeBitmaps(); },
         .StopSound = [this] { StopSound(); },
         .AfterSwitch =
             [this] {
                 // Switching on is also how a user who refused the screen sharing asks again.
                 if (FScreenCastSession && FDetector->Status() == asOn)
                     FScreenCastSession->Start();
                 TurnOffTrayBlinking();
                 UpdateStatusDisplay();
             }});
    CreateControls();
    CreateMenus();
    WireControls();
    resize(1000, 760);
    FormCreate(startMinimized);
}

TFormMain::~TFormMain() {
    FormDestroy();
}

void TFormMain::FormCreate(bool startMinimized) {
    if (ProgramScaling() != 96) {
        // A window that does not fit even unscaled is not made smaller than the desktop draws it.
        const int value = std::max(std::min(ProgramScaling(), 96), FitScaleToMonitor(this, ProgramScaling()));
        SetProgramScaling(value);
        ScaleWindowFont(this, value);
        resize(width() * value / 96, height() * value / 96);
    }
    if (!FPictomatch.Loaded()) {
        if (!FPictomatch.LastError().empty())
            std::fprintf(stderr, "glintwatch: %s\n", FPictomatch.LastError().c_str());
        FDialogs.MessageBox(LibraryMissingText(), miInformation, mbOK);
    }
    QDir().mkpath(GetSearchItemsFolder());
    QDir().mkpath(GetLogsFolder());
    ShowSplash();

    FSMTPAccount = TAccountItemData();
    FSearchItems->List().Clear();
    PageControlPictures->setCurrentIndex(0);

    LoadIcons();
    FSoundPlayer = new TSoundPlayer(this);
    CreateTrayIcon();
    RunHandler([this] { LoadSearchItems(); });
    RunHandler([this] { LoadSettings(); });
    RunHandler([this] { LoadSMTPSettings(); });
    RunHandler([this] { CheckBoxRunWithWindowsGet(); });
    TrackBarDiffToleranceChange();
    TrackBarTransparencyChange();
    UpdateStatusDisplay();

    ImgView321SearchFor->DisplayHintNote(QStringLiteral("Please select a search item."));
    ImgView321SearchScreen->DisplayHintNote(
        QStringLiteral("Click 'Take snapshot' and specify a region if needed and click 'Use selected region "
                       "when scanning'."));
    // After the hints, which a selected item's editor replaces.
    RunHandler([this] { LoadSelectedItem(); });

    if (startMinimized) {
        // No activation is coming: the splash closes a second from now.
        FFirstActivation = false;
        TimerSplash->start();
        RunHandler([this] { ButtonActivateClick(); });
    }

    // The switch tools reach every running detector of the session through the bus.
    FBroadcastSwitch = new TBroadcastSwitch([this] { return Status(); },
                                            [this] { RunHandler([this] { ButtonActivateClick(); }); }, this);
    if (const QString error = FBroadcastSwitch->Start(); !error.isEmpty())
        std::fprintf(stderr, "glintwatch: the switch tools cannot reach this program: %s\n",
                     qPrintable(error));
}

void TFormMain::ShowSplash() {
    TimerStartup = new QTimer(this);
    TimerSplash = new QTimer(this);
    for (QTimer* timer : {TimerStartup, TimerSplash}) {
        timer->setSingleShot(true);
        timer->setInterval(1000);
    }
    connect(TimerStartup, &QTimer::timeout, this, &TFormMain::TimerStartupTimer);
    connect(TimerSplash, &QTimer::timeout, this, &TFormMain::TimerSplashTimer);
    // A window of its own, not one of the main window's: window managers keep a splash that belongs to
    // another window below it once that one is shown.
    FSplash = std::make_unique<TFormAbout>(TFormAbout::TAboutRole::arSplash);
    FSplash->ShowCentered();
    // Painted now: the rest of the start-up keeps the event loop away for a while.
    QDeadlineTimer mapped(500);
    while (FSplash->windowHandle() != nullptr && !FSplash->windowHandle()->isExposed() &&
           !mapped.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    FSplash->repaint();
    QCoreApplication::processEvents();
}

void TFormMain::FirstActivation() {
    if (!FFirstActivation)
        return;
    FFirstActivation = false;
    TimerStartup->start();
}

void TFormMain::TimerStartupTimer() {
    TimerStartup->stop();
    TimerSplash->start();
}

void TFormMain::TimerSplashTimer() {
    TimerSplash->stop();
    FSplash.reset();
    QCoreApplication::processEvents();
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The window manager tells the frame only after mapping: a window placed by its inside can have its
    // title bar above the screen, out of reach.
    QTimer::singleShot(250, this, [this] { KeepTitleBarOnScreen(); });
    // Without a window manager the window may never be activated; being shown counts too.
    FirstActivation();
}

void TFormMain::KeepTitleBarOnScreen() {
    if (!isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0 ||
        screen() == nullptr)
        return;
    const QRect area = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint place = frame.topLeft();
    place.setY(qMax(place.y(), area.top()));
    place.setX(qMax(place.x(), area.left()));
    if (place != frame.topLeft())
        move(place);
}

void TFormMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FirstActivation();
}

void TFormMain::ShowAtStartup() {
    if (!FStartMinimized) {
        show();
        return;
    }
    // Start-minimised keeps the window out of sight; without a tray to bring it back it waits minimised.
    if (!CanHideToTray())
        showMinimized();
}

void TFormMain::FormDestroy() {
    // The scan timer goes with the detector; nothing may tick into a window being destroyed.
    TimerScan->stop();
    TimerTrayIcon->stop();
    StopSound();
    if (FTrayIcon != nullptr)
        FTrayIcon->hide();
}

bool TFormMain::CanHideToTray() const {
    return FTrayIcon != nullptr && QSystemTrayIcon::isSystemTrayAvailable();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    RunHandler([this] { SaveSettings(); });
    if (CanHideToTray()) {
        // The program stays in the tray.
        hide();
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::exit(0);
}

QString TFormMain::LibraryMissingText() const {
    const QString fileName = QString::fromStdString(FPictomatch.SoughtFileName());
    QString text = QStringLiteral("Error loading %1").arg(fileName);
    if (!FPictomatch.LastError().empty())
        text += QStringLiteral("\r\n") + QString::fromStdString(FPictomatch.LastError());
    // A bare name is sought along the program's run path.
    if (!fileName.contains(u'/'))
        text +=
            QStringLiteral("\r\nLooked in ") +
            ProgramInfo::LibraryFolders(QCoreApplication::applicationDirPath()).join(QStringLiteral(" and "));
    return text;
}
