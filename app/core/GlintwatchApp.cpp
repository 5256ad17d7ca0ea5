#include "app/core/GlintwatchApp.h"

#include "app/core/BroadcastSwitch.h"
#include "app/core/Desktop.h"
#include "app/core/DetectionLog.h"
#include "app/core/MailSender.h"
#include "app/core/PictomatchBinding.h"
#include "app/core/SettingsFolder.h"
#include "platform/ProcessorInfo.h"
#include "platform/Profile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

TGlintwatchApp::TGlintwatchApp(TDialogs& dialogs, const TPictomatchBinding& pictomatch,
                               TScreenCastSession::TMonitorSource monitors, QObject* parent)
    : QObject(parent), FDialogs(dialogs), FPictomatch(pictomatch), FMonitors(std::move(monitors)),
      FSearchItems(FDialogs, [this] { return FItemDefaults ? FItemDefaults() : TItemEditorDefaults(); }),
      FDetector(FDialogs, FPictomatch, FSearchItems.List()) {
    FScreenCapture = CreateDesktopCapture(FScreenCastSession, FMonitors);
    if (FScreenCastSession) {
        // Asked at once, so the desktop's question comes when the program starts and frames are there when
        // the detector scans.
        connect(FScreenCastSession.get(), &TScreenCastSession::PermissionRefused, this,
                [this] { FDialogs.MessageBox(TScreenCastSession::RefusedText, miWarning, mbOK); });
        FScreenCastSession->Start();
    }
    TScanSink& sink = *this;
    FScanCycle = std::make_unique<TScanCycle>(FPictomatch, FSearchItems.List(), FDialogs, sink,
                                              *FScreenCapture, GetProcessorCoreCount());
    FScanCycle->SetNothingFound([this](const TNothingFound& nothing) { TestFoundNothing(nothing); });
    FDetector.SetHooks({.SaveSettings = [this] { SaveSettingsOnSwitch(); },
                        .CreateReferencePictures = [this] { FScanCycle->CreateDetectChangeBitmaps(); },
                        .FreeReferencePictures = [this] { FScanCycle->FreeDetectChangeBitmaps(); },
                        .StopSound = [this] { StopSound(); },
                        .AfterSwitch =
                            [this] {
                                // Switching on is also how a user who refused the screen sharing asks
                                // again.
                                if (FScreenCastSession && FDetector.Status() == asOn)
                                    FScreenCastSession->Start();
                            }});
    connect(&FDetector, &TDetector::ScanRequested, this,
            [this] { Guarded([this] { ScanScreen(false, nullptr); }); });
}

TGlintwatchApp::~TGlintwatchApp() = default;

TScreenCapture& TGlintwatchApp::SnapshotCapture() {
    if (!FSnapshotCapture)
        FSnapshotCapture = CreateDesktopCapture(FScreenCastSession, FMonitors);
    return *FSnapshotCapture;
}

void TGlintwatchApp::SwitchDetector() {
    FDetector.Switch(FGlobalOptions.ScanIntervalMinutes * 60000 + FGlobalOptions.ScanIntervalSeconds * 1000);
}

void TGlintwatchApp::ScanScreen(bool testMode, const TSearchItemPtr& testItem) {
    FScanCycle->ScanScreen(testMode, testItem);
}

void TGlintwatchApp::TestItem(const TSearchItemPtr& item, const QString& editorPicture) {
    if (!FPictomatch.Loaded()) {
        FDialogs.MessageBox(FDetector.LibraryMissingText(), miError, mbCancel);
        return;
    }
    if (item == nullptr)
        return;
    if (item->DetectType != dtPicture) {
        ScanScreen(true, item);
        return;
    }
    if (!QFileInfo(editorPicture).isFile()) {
        FDialogs.MessageBox(QStringLiteral("Error: search for picture does not exists!"), miError, mbCancel);
        return;
    }
    FSearchItems.TestWithPicture(item, editorPicture, [this, item] { ScanScreen(true, item); });
}

void TGlintwatchApp::LoadSMTPSettings() {
    bool unreadable = false;
    ::LoadSMTPSettings(TProfile(GetSettingsFileName().toStdString()), FSMTPAccount, &unreadable);
    // Told once start-up is over, so that a box never holds up a start that switches the detector on.
    if (unreadable)
        QTimer::singleShot(0, this, [this] {
            FDialogs.MessageBox(
                QStringLiteral("The stored SMTP password could not be read: the key that protects it is "
                               "missing or has changed (a new keyring, a deleted key file, or settings "
                               "from another user or computer). The password must be entered again; "
                               "until then no e-mail can be sent."),
                miWarning, mbOK);
        });
}

void TGlintwatchApp::SaveSMTPSettings() {
    TProfile profile(GetSettingsFileName().toStdString());
    ::SaveSMTPSettings(profile, FSMTPAccount);
}

void TGlintwatchApp::ListenToSwitchTools() {
    if (FBroadcastSwitch)
        return;
    FBroadcastSwitch = std::make_unique<TBroadcastSwitch>([this] { return Status(); },
                                                          [this] { Guarded([this] { SwitchDetector(); }); });
    if (const QString error = FBroadcastSwitch->Start(); !error.isEmpty())
        std::fprintf(stderr, "glintwatch: the switch tools cannot reach this program: %s\n",
                     qPrintable(error));
}

void TGlintwatchApp::SaveSettingsOnSwitch() {
    if (FDesktop == nullptr)
        return;
    // The switch may come from a tool with nobody at the screen: no box.
    try {
        FDesktop->SaveSettings();
    } catch (const std::exception& error) {
        const QString reason = QString::fromUtf8(error.what());
        LogGlobalError(LogTimeText(QDateTime::currentDateTime()) +
                       QStringLiteral(" Settings not saved on switching on: ") + reason);
        ShowBalloon(QStringLiteral("Glintwatch is on; its settings were not saved"), reason);
    }
}

void TGlintwatchApp::SetProgress(int position) {
    if (FDesktop != nullptr)
        FDesktop->SetProgress(position);
}

void TGlintwatchApp::ReportDetection(TSearchItemData& item, TDetectionKind kind, int32_t matchCount,
                                     int64_t elapsedMilliseconds, const QString& positionText,
                                     const TScanPicture& capture) {
    FDetectionReporter.ReportDetection(item, kind, matchCount, elapsedMilliseconds, positionText, capture);
}

void TGlintwatchApp::RunAfterScan(const QString& lastReportText) {
    ::RunAfterScan(FGlobalOptions.RunAfterScan, FGlobalOptions.ProgramToRunAfterScan, lastReportText);
}

void TGlintwatchApp::TestFoundNothing(const TNothingFound& nothing) {
    const TSearchItemData& tested = nothing.Item;
    TClosestMatchReport::TActions actions;
    actions.Progress = [this](int position) { SetProgress(position); };
    actions.ShowDifferences = [this, &tested](const TBitmap32& picture, const TClosestMatchPlace& place) {
        if (FDesktop != nullptr)
            FDesktop->ShowClosestDifferences(tested, picture, place);
    };
    const TClosestOutcome outcome = FClosestMatchReport.Run(nothing, actions);
    if (FDesktop != nullptr)
        FDesktop->UseClosestOutcome(tested, outcome);
}

void TGlintwatchApp::PlaySound(const QString& audioFileName, bool loopAudio) {
    if (FDesktop != nullptr)
        FDesktop->PlaySound(audioFileName, loopAudio);
}

void TGlintwatchApp::StopSound() {
    if (FDesktop != nullptr)
        FDesktop->StopSound();
}

void TGlintwatchApp::StartTrayBlinking() {
    if (FDesktop != nullptr)
        FDesktop->StartTrayBlinking();
}

void TGlintwatchApp::StopTrayBlinking() {
    if (FDesktop != nullptr)
        FDesktop->StopTrayBlinking();
}

void TGlintwatchApp::ShowBalloon(const QString& title, const QString& text) {
    if (FDesktop != nullptr)
        FDesktop->ShowBalloon(title, text);
}

TMailSender& TGlintwatchApp::MailSender() {
    if (!FMailSender) {
        FMailSender = std::make_unique<TMailSender>();
        // Nobody may be there to answer a box: the sender has logged the failure, the balloon tells it.
        connect(FMailSender.get(), &TMailSender::Failed, this,
                [this](const QString& itemName, const QString& reason) {
                    ShowBalloon(QStringLiteral("E-mail not sent: ") + itemName, reason);
                });
    }
    return *FMailSender;
}

void TGlintwatchApp::SendEMailNotification(const TEMailNotice& notice) {
    MailSender().SendEMailNotification(FSMTPAccount, notice);
}

void TGlintwatchApp::StopScanTimer() {
    FDetector.PauseScanning();
}

void TGlintwatchApp::StartScanTimer() {
    FDetector.ResumeScanning();
}

bool TGlintwatchApp::DetectorOn() const {
    return FDetector.Status() == asOn;
}
