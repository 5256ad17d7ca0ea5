// The main window: the item list and its editor, the global options, the detection controls, menus.
// Split by topic: FormMain.cpp (creation, closing, shutdown), FormMainControls.cpp (the controls and
// menus), FormMainItems.cpp (the item list), FormMainSettings.cpp (settings file and SMTP account),
// FormMainDetector.cpp (switching the detector and the window commands), FormMainScan.cpp (the scan),
// FormMainReport.cpp (what a detection sets off), FormMainTray.cpp (the tray icon and its menu),
// FormMainEMail.cpp (the e-mail settings dialogs), FormMainEditor.cpp (the search item editor).
#pragma once

#include "app/core/AccountItemData.h"
#include "app/core/AppSettings.h"
#include "app/core/AutostartEntry.h"
#include "app/core/BroadcastSwitch.h"
#include "app/core/ClosestMatchReport.h"
#include "app/core/DetectionReport.h"
#include "app/core/Detector.h"
#include "app/core/Dialogs.h"
#include "app/core/PortalScreenCapture.h"
#include "app/core/ScanCycle.h"
#include "app/core/SearchItemEditor.h"
#include "app/core/SearchItems.h"
#include "app/core/TrayState.h"
#include "app/ui/FormAbout.h"
#include "app/ui/ItemEditorControls.h"
#include "app/ui/OwnWindows.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>

#include <exception>
#include <memory>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolBar;
class QTreeView;
class TFormEMail;
class TMailSender;
class TImageView;
class TLinkLabel;
class TZoomBar;
class TPictomatchBinding;
class TSoundPlayer;

class TFormMain : public QMainWindow, private TScanSink, private TReportActions {
    Q_OBJECT
public:
    // The start-up of the window: the message about a missing library, data folders, icons, items,
    // settings, SMTP account. startMinimized: the program was started with "-startminimized".
    TFormMain(TDialogs& dialogs, const TPictomatchBinding& pictomatch, bool startMinimized,
              QWidget* parent = nullptr);
    ~TFormMain() override;

    // Shows the window as the start-up asks (placement and state from the settings), or not at all in
    // start-minimised mode.
    void ShowAtStartup();

    TSearchItems& SearchItems() { return *FSearchItems; }
    TAccountItemData& SMTPAccount() { return FSMTPAccount; }
    TDetector& Detector() { return *FDetector; }
    TActiveStatus Status() const { return FDetector->Status(); }
    const QList<QIcon>& ImageListButtons() const { return FImageListButtons; }
    const QList<QIcon>& ImageListItems() const { return FImageListItems; }

    // Item list (FormMainItems.cpp).
    TItemEditorDefaults CurrentItemDefaults() const;
    void LoadIcons();
    void LoadSearchItems();
    void ToolButtonAddNewSearchItemClick();
    void ToolButtonDeleteSearchItemsClick();
    void ToolButtonClearListClick();
    void TrackBarDiffToleranceChange();
    void TrackBarTransparencyChange();
    void RadioButtonDetectPictureClick();
    // Space ticks the selected item, F2 renames it, Delete deletes it; true when the key was used.
    bool ListViewItemsKeyDown(int key);

    // The search item editor (FormMainEditor.cpp).
    void ListViewItemsSelectItem(const TSearchItemData* item, bool selected);
    void ToolButtonSaveItemClick();
    void ButtonSelectPictureClick();
    void Button2Click();
    void Button8Click();
    void ButtonSnapshotSearchForClick();
    // "New picture from screen...": the frozen desktop, a rectangle dragged on it, its pixels saved as the
    // selected item's picture (and, when asked, the area around them as the item's region).
    void ButtonPickFromScreenClick();
    void ButtonSnapshotRegionClick();
    void ButtonSearchImageCropClick();
    void ButtonSearchImageSaveClick();
    void Button4Click();
    void Button5Click();
    void LoadAndDisplaySearchPicture();
    TItemEditorValues CurrentEditorValues() const;

    // Settings file (FormMainSettings.cpp).
    TGlobalOptions CurrentGlobalOptions() const;
    TWindowPlacement CurrentWindowPlacement() const;
    void LoadSettings();
    void SaveSettings();
    // Selects the item that was selected when the settings were saved, or none.
    void LoadSelectedItem();
    void LoadSMTPSettings();
    void SaveSMTPSettings();
    void Button3Click();

    // Detector and window commands (FormMainDetector.cpp).
    void ButtonActivateClick();
    void ButtonTestClick();
    void UpdateStatusDisplay();
    void TimerScanTimer();
    void ButtonHideClick();
    void ButtonExitClick();
    void MenuFileExitClick();
    void MenuOnlineHelpClick();
    void MenuAboutClick();
    void LabelOpenLogFolderClick();
    void CheckBoxRunWithWindowsClick();
    void CheckBoxRunWithWindowsGet();
    // E-mail settings (FormMainEMail.cpp): the account dialog, the selected item's e-mail fields.
    void MenuEMailSettingsClick();
    void Button7Click();

    // Detection actions and the tray (FormMainReport.cpp).
    void PlaySound(const QString& audioFileName, bool loopAudio) override;
    void StopSound() override;
    void ShowBalloon(const QString& title, const QString& text) override;
    // The tray (FormMainTray.cpp).
    void TimerTrayIconTimer();
    void TurnOffTrayBlinking();
    void TakeSnapshotForSearchFor1Click();
    void NewPictureFromScreen1Click();
    void TakeSnapshotForSearchIn1Click();
    TSoundPlayer& SoundPlayer() { return *FSoundPlayer; }
    QSystemTrayIcon* TrayIcon() { return FTrayIcon; }
    const TTrayLook& TrayLook() const { return FTrayLook; }

    // Controls, named as in the window's design; owned by the window.
    QToolBar* ToolBar1 = nullptr;
    QAction* ToolButtonAddNewSearchItem = nullptr;
    QAction* ToolButtonDeleteSearchItems = nullptr;
    QAction* ToolButtonClearList = nullptr;
    QAction* ToolButtonSaveItem = nullptr;
    QTreeView* ListViewItems = nullptr;
    QTabWidget* PageControlPictures = nullptr;
    QRadioButton* RadioButtonDetectPicture = nullptr;
    QRadioButton* RadioButtonDetectChange = nullptr;
    QCheckBox* CheckBoxDynamic = nullptr;
    QLabel* LabelPictureFileName = nullptr;
    QLineEdit* EditSearchForPicture = nullptr;
    QPushButton* ButtonSelectPicture = nullptr;
    QLabel* Label8 = nullptr;
    TImageView* ImgView321SearchFor = nullptr;
    QPushButton* ButtonPickFromScreen = nullptr;
    QPushButton* ButtonSnapshotSearchFor = nullptr;
    QPushButton* ButtonSearchImageCrop = nullptr;
    QPushButton* ButtonSearchImageSave = nullptr;
    TImageView* ImgView321SearchScreen = nullptr;
    QPushButton* ButtonSnapshotRegion = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    TZoomBar* ZoomBarPictures = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QSlider* TrackBarDiffTolerance = nullptr;
    QLabel* Label14 = nullptr;
    QSlider* TrackBarTransparency = nullptr;
    QLabel* LabelTransparencyValue = nullptr;
    QCheckBox* CheckBoxLog = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QCheckBox* CheckBoxPlaySound = nullptr;
    QCheckBox* CheckBoxLoopAudio = nullptr;
    QLineEdit* EditNotificationAudioFileName = nullptr;
    QPushButton* Button2 = nullptr;
    QCheckBox* CheckBoxPopUpDialog = nullptr;
    QCheckBox* CheckBoxBalloon = nullptr;
    QCheckBox* CheckBoxSendEMail = nullptr;
    TLinkLabel* Label9 = nullptr;
    QCheckBox* CheckBoxEMailOnce = nullptr;
    QCheckBox* CheckBoxEmailAttachScreenshot = nullptr;
    QCheckBox* CheckBoxExecute = nullptr;
    QLineEdit* EditExecute = nullptr;
    QPushButton* Button8 = nullptr;
    QCheckBox* CheckBoxLogFileNameAsParam = nullptr;
    QCheckBox* CheckBoxReportOnlyOnce = nullptr;
    QGroupBox* GroupBoxGlobalOptions = nullptr;
    QSpinBox* SpinEditScanTimerMins = nullptr;
    QSpinBox* SpinEditScanTimerSecs = nullptr;
    QCheckBox* CheckBoxRunAfterScan = nullptr;
    QLineEdit* EditRunAfterScan = nullptr;
    QPushButton* Button3 = nullptr;
    QCheckBox* CheckBoxRunWithWindows = nullptr;
    QGroupBox* GroupBoxDetection = nullptr;
    QLabel* LabelStatus = nullptr;
    QPushButton* ButtonActivate = nullptr;
    QPushButton* ButtonTest = nullptr;
    QPushButton* ButtonHide = nullptr;
    QPushButton* ButtonExit = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    TLinkLabel* LabelOpenLogFolder = nullptr;
    QMenu* MenuFile = nullptr;
    QMenu* MenuOptions = nullptr;
    QMenu* MenuEMail = nullptr;
    QAction* MenuFileExit = nullptr;
    QAction* MenuOnlineHelp = nullptr;
    QAction* MenuAbout = nullptr;
    QAction* MenuEMailSettings = nullptr;
    QTimer* TimerScan = nullptr; // the detector's
    QTimer* TimerTrayIcon = nullptr;
    QMenu* PopupMenuTrayIcon = nullptr;
    QAction* DetectorEnabled1 = nullptr;
    QIcon TrayIconDefault;
    QIcon TrayIconNotification;
    QIcon TrayIconActive;

    // The splash: started on the first activation (or, start-minimised, at creation), one second each.
    QTimer* TimerStartup = nullptr;
    QTimer* TimerSplash = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override; // the item list's keys

private:
    void CreateControls(); // FormMainControls.cpp
    void CreateMenus();    // FormMainControls.cpp
    void WireEditor();     // FormMainEditor.cpp
    void ShowEditorValues(const TItemEditorValues& values);
    // Follows the list's selection: the row that lost it, then the row that gained it.
    void SelectionChanged();
    void ImgView321SearchScreenSelectionDragged();
    // The whole desktop into the view; false (after a box saying why) when it cannot be captured.
    bool TakeSnapshot(TImageView& view);
    // The desktop as the editor's own capture sees it; false with the reason when it cannot.
    bool CaptureDesktop(TCapturedScreen& screen, std::string& error);
    void WireControls(); // FormMainControls.cpp
    void FormCreate(bool startMinimized);
    void FormDestroy();
    void ShowSplash();
    void FirstActivation();
    void KeepTitleBarOnScreen();
    void TimerStartupTimer();
    void TimerSplashTimer();
    // Until the tray exists, a hidden window could not be brought back: hiding minimises instead.
    bool CanHideToTray() const;
    // The scan (FormMainScan.cpp): the core's scan cycle with this window as its sink.
    void ScanScreen(bool testMode, const TSearchItemPtr& testItem);
    void SetProgress(int position) override;
    void ReportDetection(TSearchItemData& item, TDetectionKind kind, int32_t matchCount,
                         int64_t elapsedMilliseconds, const QString& positionText,
                         const TScanPicture& capture) override;
    void RunAfterScan(const QString& lastReportText) override;
    // "Test" found nothing: the box of the closest place, whose buttons set the editor's sliders.
    void TestFoundNothing(const TNothingFound& nothing);
    // What a detection needs of the window (FormMainReport.cpp).
    void StartTrayBlinking() override;
    void StopTrayBlinking() override;
    void SendEMailNotification(const TEMailNotice& notice) override;
    void StopScanTimer() override;
    void StartScanTimer() override;
    bool DetectorOn() const override;
    void CreateTrayIcon();
    void UpdateTrayIcon(const TTrayLook& look);
    // The start-up message: the file sought, the loader's reason and where a bare name was looked for.
    QString LibraryMissingText() const;

    // The general error handling: an error escaping a command is shown in a box with its text.
    template <typename THandler> void RunHandler(THandler&& handler) {
        try {
            handler();
        } catch (const std::exception& error) {
            FDialogs.MessageBox(QString::fromUtf8(error.what()), miError, mbOK);
        }
    }
    template <typename TSender, typename TSignal>
    void Wire(TSender* sender, TSignal signal, void (TFormMain::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    }

    TDialogs& FDialogs;
    const TPictomatchBinding& FPictomatch;
    TSearchItems* FSearchItems = nullptr; // owned through the Qt parent
    TDetector* FDetector = nullptr;       // owned through the Qt parent
    TAccountItemData FSMTPAccount;
    bool FStartMinimized = false;
    bool FFirstActivation = true;
    std::unique_ptr<TFormAbout> FSplash;
    std::shared_ptr<TScreenCastSession> FScreenCastSession; // the desktop portal's, on Wayland only
    std::unique_ptr<TScreenCapture> FScreenCapture;
    std::unique_ptr<TScreenCapture> FSnapshotCapture; // the editor's own, apart from the scan's
    TSearchItemPtr FEditedItem;                       // the item the editor shows, null for none
    std::unique_ptr<TItemEditorControls> FEditorControls;
    bool FPickWatchAround = false;                // the last pick's "Also watch only around here"
    TBroadcastSwitch* FBroadcastSwitch = nullptr; // owned through the Qt parent
    TSoundPlayer* FSoundPlayer = nullptr;         // owned through the Qt parent
    TFormEMail* FFormEMail = nullptr;             // owned through the Qt parent; made on first use
    TMailSender* FMailSender = nullptr;           // owned through the Qt parent
    QSystemTrayIcon* FTrayIcon = nullptr;         // owned through the Qt parent; null without a tray
    TTrayBlink FTrayBlink;
    TTrayLook FTrayLook;
    TDetectionReporter FDetectionReporter{FDialogs, *this};
    TQtOwnWindows FOwnWindows; // kept out of the scans
    TClosestMatchReport FClosestMatchReport{FPictomatch, FDialogs};
    std::unique_ptr<TScanCycle> FScanCycle; // after what it uses, so it goes first
    QList<QIcon> FImageListButtons;
    QList<QIcon> FImageListItems;
};
