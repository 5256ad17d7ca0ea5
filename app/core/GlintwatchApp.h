// TGlintwatchApp: the application object. It owns the items, the detector, the capture, the scan cycle,
// the reporting of detections, the SMTP account, the mail sender and the broadcast switch, and wires
// them to each other; the window and the tray are views that subscribe to its parts and call its
// commands, and what needs the desktop goes through one TDesktop.
#pragma once

#include "app/core/AccountItemData.h"
#include "app/core/AppSettings.h"
#include "app/core/ClosestMatchReport.h"
#include "app/core/DesktopCapture.h"
#include "app/core/DetectionReport.h"
#include "app/core/Detector.h"
#include "app/core/Dialogs.h"
#include "app/core/ScanCycle.h"
#include "app/core/SearchItems.h"

#include <QObject>
#include <QString>

#include <exception>
#include <memory>

class TBroadcastSwitch;
class TDesktop;
class TMailSender;
class TOwnWindows;
class TPictomatchBinding;

class TGlintwatchApp : public QObject, private TScanSink, private TReportActions {
    Q_OBJECT
public:
    // monitors: where the monitors lie, for the desktop portal's capture on Wayland.
    TGlintwatchApp(TDialogs& dialogs, const TPictomatchBinding& pictomatch,
                   TScreenCastSession::TMonitorSource monitors, QObject* parent = nullptr);
    ~TGlintwatchApp() override;

    // The view's side; null (the default, and once the view is gone): nothing is shown or played.
    void SetDesktop(TDesktop* desktop) { FDesktop = desktop; }
    // The editor's current values, the defaults of items loaded and added; empty: the item's own.
    void SetItemDefaults(TSearchItems::TDefaultsSource defaults) { FItemDefaults = std::move(defaults); }
    // The program's windows, kept out of the scans; null: none.
    void SetOwnWindows(const TOwnWindows* ownWindows) { FScanCycle->SetOwnWindows(ownWindows); }
    // The global options as the window's fields hold them: the interval and the program after a scan.
    void SetGlobalOptions(const TGlobalOptions& options) { FGlobalOptions = options; }

    TDialogs& Dialogs() { return FDialogs; }
    const TPictomatchBinding& Pictomatch() const { return FPictomatch; }
    TSearchItems& SearchItems() { return FSearchItems; }
    TDetector& Detector() { return FDetector; }
    TActiveStatus Status() const { return FDetector.Status(); }
    TAccountItemData& SMTPAccount() { return FSMTPAccount; }
    // The one sender of e-mails in the background, detections' and the account dialog's test e-mail.
    TMailSender& MailSender();
    // The editor's own capture, apart from the scan's, so that a snapshot never disturbs what the scan
    // keeps of the last capture.
    TScreenCapture& SnapshotCapture();

    // Switches the detector with the interval of the global options, as the "Activate" button does.
    void SwitchDetector();
    // One scan; testMode: only testItem, with the outcome in a box.
    void ScanScreen(bool testMode, const TSearchItemPtr& testItem);
    // "Test": the selected item, a picture item with the picture the editor names, saved or not.
    void TestItem(const TSearchItemPtr& item, const QString& editorPicture);
    void LoadSMTPSettings();
    void SaveSMTPSettings();
    // From now the switch tools reach the detector through the session bus.
    void ListenToSwitchTools();

private:
    // The scan's sink.
    void SetProgress(int position) override;
    void ReportDetection(TSearchItemData& item, TDetectionKind kind, int32_t matchCount,
                         int64_t elapsedMilliseconds, const QString& positionText,
                         const TScanPicture& capture) override;
    void RunAfterScan(const QString& lastReportText) override;
    // The actions of a detection.
    void PlaySound(const QString& audioFileName, bool loopAudio) override;
    void StopSound() override;
    void StartTrayBlinking() override;
    void StopTrayBlinking() override;
    void ShowBalloon(const QString& title, const QString& text) override;
    void SendEMailNotification(const TEMailNotice& notice) override;
    void StopScanTimer() override;
    void StartScanTimer() override;
    bool DetectorOn() const override;

    void TestFoundNothing(const TNothingFound& nothing);
    void SaveSettingsOnSwitch();
    // A command that fails shows its error in a box, as the window's commands do.
    template <typename TCommand> void Guarded(TCommand&& command) {
        try {
            command();
        } catch (const std::exception& error) {
            FDialogs.MessageBox(QString::fromUtf8(error.what()), miError, mbOK);
        }
    }

    TDialogs& FDialogs;
    const TPictomatchBinding& FPictomatch;
    TScreenCastSession::TMonitorSource FMonitors;
    TDesktop* FDesktop = nullptr;
    TSearchItems::TDefaultsSource FItemDefaults;
    TSearchItems FSearchItems;
    TDetector FDetector;
    TAccountItemData FSMTPAccount;
    TGlobalOptions FGlobalOptions;
    std::shared_ptr<TScreenCastSession> FScreenCastSession; // the desktop portal's, on Wayland only
    std::unique_ptr<TScreenCapture> FScreenCapture;
    std::unique_ptr<TScreenCapture> FSnapshotCapture; // made on first use
    std::unique_ptr<TMailSender> FMailSender;         // made on first use
    std::unique_ptr<TBroadcastSwitch> FBroadcastSwitch;
    TDetectionReporter FDetectionReporter{FDialogs, *this};
    TClosestMatchReport FClosestMatchReport{FPictomatch, FDialogs};
    std::unique_ptr<TScanCycle> FScanCycle; // after what it uses, so it goes first
};
