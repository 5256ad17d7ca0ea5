// The main window: the item list and its editor, the global options, the detection controls, menus.
// Split by topic: FormMain.cpp (creation, closing, shutdown), FormMainControls.cpp (the controls and
// menus), FormMainItems.cpp (the item list), FormMainSettings.cpp (settings file and SMTP account),
// FormMainDetector.cpp (switching the detector and the window commands), FormMainScan.cpp ("Test" and the
// progress bar), FormMainReport.cpp (what a detection shows), FormMainTray.cpp (the tray icon and its menu),
// FormMainEMail.cpp (the e-mail settings dialogs), FormMainEditor.cpp (the search item editor).
// A view of the application object: it shows its state and calls its commands, and is its desktop.
#pragma once

#include "app/core/AppSettings.h"
#include "app/core/AutostartEntry.h"
#include "app/core/Desktop.h"
#include "app/core/Dialogs.h"
#include "app/core/GlintwatchApp.h"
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
class TImageView;
class TLinkLabel;
class TZoomBar;
class TPictomatchBinding;
class TSoundPlayer;

class TFormMain : public QMainWindow, private TDesktop {
    Q_OBJECT
public:
    // The start-up of the window: the message about a missing library, data folders, icons, items,
    // settings, SMTP account. startMinimized: the program was started with "-startminimized".
    TFormMain(TGlintwatchApp& app, bool startMinimized, QWidget* parent = nullptr);
    ~TFormMain() override;

    // Shows the window as the start-up asks (placement and state from the settings), or not at all in
    // start-minimised mode.
    void ShowAtStartup();

    TGlintwatchApp& App() { return FApp; }
    TSearchItems& SearchItems() { return *FSearchItems; }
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
    void SaveSettings() override;
    // Selects the item that was selected when the settings were saved, or none.
    void LoadSelectedItem();
    void Button3Click();

    // Detector and window commands (FormMainDetector.cpp).
    void ButtonActivateClick();
    void ButtonTestClick();
    void UpdateStatusDisplay();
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

    // What a detection shows on the desktop (FormMainReport.cpp).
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

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override; // the item list's keys

private:
    // Controls, named as in the window's design and each with its member's name as its objectName (which
    // is how tests find them); owned by the window.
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
    QTimer* TimerTrayIcon = nullptr;
    QMenu* PopupMenuTrayIcon = nullptr;
    QAction* DetectorEnabled1 = nullptr;
    QIcon TrayIconDefault;
    QIcon TrayIconNotification;
    QIcon TrayIconActive;

    // The splash: started on the first activation (or, start-minimised, at creation), one second each.
    QTimer* TimerStartup = nullptr;
    QTimer* TimerSplash = nullptr;

    void CreateControls(); // FormMainControls.cpp
    // Gives every control its member's name as objectName.
    void NameControls(); // FormMainControls.cpp
    void CreateMenus();  // FormMainControls.cpp
    void WireEditor();   // FormMainEditor.cpp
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
    // The desktop's part of a scan (FormMainScan.cpp): the progress bar, and the closest place of a
    // picture that "Test" did not find, shown in the editor and put into its sliders.
    void SetProgress(int position) override;
    void ShowClosestDifferences(const TSearchItemData& tested, const TBitmap32& picture,
                                const TClosestMatchPlace& place) override;
    void UseClosestOutcome(const TSearchItemData& tested, const TClosestOutcome& outcome) override;
    // The tray's blinking after a detection (FormMainReport.cpp).
    void StartTrayBlinking() override;
    void StopTrayBlinking() override;
    // The global options' fields into the application object, whenever one changes.
    void GlobalOptionsChanged();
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

    TGlintwatchApp& FApp;
    TDialogs& FDialogs;
    const TPictomatchBinding& FPictomatch;
    TSearchItems* const FSearchItems; // the application's
    bool FStartMinimized = false;
    bool FFirstActivation = true;
    std::unique_ptr<TFormAbout> FSplash;
    TSearchItemPtr FEditedItem; // the item the editor shows, null for none
    std::unique_ptr<TItemEditorControls> FEditorControls;
    bool FPickWatchAround = false;        // the last pick's "Also watch only around here"
    TSoundPlayer* FSoundPlayer = nullptr; // owned through the Qt parent
    TFormEMail* FFormEMail = nullptr;     // owned through the Qt parent; made on first use
    QSystemTrayIcon* FTrayIcon = nullptr; // owned through the Qt parent; null without a tray
    TTrayBlink FTrayBlink;
    TTrayLook FTrayLook;
    TQtOwnWindows FOwnWindows; // kept out of the scans
    QList<QIcon> FImageListButtons;
    QList<QIcon> FImageListItems;
};
