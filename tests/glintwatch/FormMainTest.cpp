/*
 * Drives the program's main window through Google Test and Qt. Each test builds the form with
 * MakeForm, which loads a library into the fixture's binding before the program is made, then
 * works the form's controls, menus and keys. It then checks captions, values, window placement,
 * files on disk and the boxes TScriptedDialogs recorded instead of showing. Controls are found by
 * their object names, so renaming one in the form breaks these tests. Tests that need the event
 * loop run it through RunUntilQuit or through processEvents loops bounded by deadlines, so a hang
 * ends in a failure rather than a stuck run.
 */
#include "TestProgram.h"
#include "TestSupport.h"

#include "app/core/PictomatchBinding.h"
#include "app/core/ProgramInfo.h"
#include "app/core/SettingsFolder.h"
#include "app/ui/FormAbout.h"
#include "app/ui/FormMain.h"
#include "app/ui/FormScaling.h"
#include "app/ui/ImageView.h"
#include "app/ui/LinkLabel.h"
#include "platform/Broadcast.h"
#include "platform/Profile.h"
#include "support/PrivateSessionBus.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <cmath>

namespace {

// Built from the GW_BINARY_DIR macro, so it names the library the same build produced. The absent
// and incomplete library tests pass other paths through MakeForm instead.
const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";

// The caption a control shows: a button's or a label's text, a field's text, a group's title.
QString Caption(const QObject& window, const char* name) {
    // findChild yields nullptr when no object has this name, and qobject_cast of nullptr is
    // nullptr, so a missing control falls through every cast below to the fallback text.
    const QObject* control = window.findChild<QObject*>(QLatin1String(name));
    // QAbstractButton comes first and covers push buttons, check boxes and radio buttons alike.
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    // The fallback text can never equal an expected caption. A misspelt or missing control
    // therefore fails the comparison with its name shown, rather than dereferencing null.
    return QStringLiteral("(no control with a caption named %1)").arg(QLatin1String(name));
}

// Fixture shared by all tests. It holds the scripted dialogs the form reports through, and the
// library binding every form built in a test is given.
class FormMainTest : public TDataFolderTest {
protected:
    // Runs before each test body, so every MakeForm call comes after both steps.
    void SetUp() override {
        TDataFolderTest::SetUp();
        EnsureApplication();
    }
    // Load comes first so the form is built against the library's loaded or failed state. A failed
    // load does not stop the build: the absent and incomplete library tests still get a form and
    // read the error from Dialogs. One binding is reloaded on each call, so tests that build
    // several forms reuse it.
    std::shared_ptr<TFormMain> MakeForm(const std::string& library, bool startMinimized = false) {
        FBinding.Load(library);
        return MakeProgram(Dialogs, FBinding, startMinimized);
    }
    // Runs the event loop until the program ends, with action run inside it.
    template <typename TAction> static void RunUntilQuit(TAction action) {
        // A zero timeout queues the action, so it runs only once exec below has started the loop.
        QTimer::singleShot(0, action);
        QTimer failsafe;
        failsafe.setSingleShot(true);
        bool timedOut = false;
        // The failsafe marks the run as timed out and quits the loop, so an action that never ends
        // the program fails the test instead of blocking it forever.
        QObject::connect(&failsafe, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::quit();
        });
        // Sixty seconds, far beyond any normal exit path.
        failsafe.start(60000);
        QApplication::exec();
        EXPECT_FALSE(timedOut) << "the program did not end";
    }

    // Stands in for every message and file box the form opens. Each box becomes an entry in Calls
    // (text, icon, buttons, kind, filter, proposed value). FileAnswers supplies open-file results
    // in order, where std::nullopt acts as a cancelled dialog.
    TScriptedDialogs Dialogs;

private:
    // Private, and reached only through MakeForm, so a form never gets a binding that has not had
    // Load called for the current library.
    TPictomatchBinding FBinding;
};

TEST_F(FormMainTest, ControlsStartWithTheirCaptionsRangesAndValues) {
    const auto form = MakeForm(RealLibrary);
    // The streamed message is only built when the assertion fails, when Calls is not empty, so
    // front() is never called on an empty list.
    ASSERT_TRUE(Dialogs.Calls.empty()) << Dialogs.Calls.front().Text.toStdString();
    TFormMain& f = *form;

    EXPECT_EQ(f.windowTitle(), QStringLiteral("Glintwatch"));
    const QList<QAction*> tools = Control<QToolBar>(f, "ToolBar1")->actions();
    // Five actions: four buttons and the separator checked at index 3.
    ASSERT_EQ(tools.size(), 5);
    EXPECT_EQ(tools[0]->text(), QStringLiteral(" Add new search item "));
    EXPECT_EQ(tools[1]->text(), QStringLiteral(" Delete selected search item "));
    EXPECT_EQ(tools[2]->text(), QStringLiteral(" Clear the list "));
    EXPECT_TRUE(tools[3]->isSeparator());
    EXPECT_EQ(tools[4]->text(), QStringLiteral(" Save current search item's settings "));
    for (QAction* tool : {tools[0], tools[1], tools[2], tools[4]})
        EXPECT_FALSE(tool->icon().isNull());
    // Four button pictures and three item state pictures.
    EXPECT_EQ(f.ImageListButtons().size(), 4);
    EXPECT_EQ(f.ImageListItems().size(), 3);

    EXPECT_TRUE(Control<QTreeView>(f, "ListViewItems")->isHeaderHidden());
    EXPECT_EQ(Control<QTreeView>(f, "ListViewItems")->columnWidth(icCheck), 38);
    EXPECT_EQ(Control<QTreeView>(f, "ListViewItems")->columnWidth(icName), 250);
    EXPECT_EQ(Control<QTreeView>(f, "ListViewItems")->columnWidth(icDetectType), 100);
    EXPECT_EQ(Control<QTreeView>(f, "ListViewItems")->selectionMode(), QAbstractItemView::SingleSelection);
    // The header is hidden, but the model still gives column 1 its title, with two leading spaces.
    EXPECT_EQ(Control<QTreeView>(f, "ListViewItems")->model()->headerData(1, Qt::Horizontal).toString(),
              QStringLiteral("  Search item name"));

    // The picture editor starts disabled while no item is selected; selecting one enables it, as
    // the selection restore test shows.
    EXPECT_FALSE(Control<QTabWidget>(f, "PageControlPictures")->isEnabled());
    ASSERT_EQ(Control<QTabWidget>(f, "PageControlPictures")->count(), 2);
    EXPECT_EQ(Control<QTabWidget>(f, "PageControlPictures")->tabText(0),
              QStringLiteral("Define picture to detect"));
    EXPECT_EQ(Control<QTabWidget>(f, "PageControlPictures")->tabText(1),
              QStringLiteral("Specify screen part to monitor"));
    EXPECT_EQ(Control<QTabWidget>(f, "PageControlPictures")->currentIndex(), 0);
    EXPECT_TRUE(Control<QRadioButton>(f, "RadioButtonDetectPicture")->isChecked());
    // Every caption, by control.
    const std::pair<const char*, QString> captions[] = {
        {"RadioButtonDetectChange", QStringLiteral("Detect any change")},
        {"LabelPictureFileName", QStringLiteral("Select a picture file:")},
        {"EditSearchForPicture", QStringLiteral("Select a picture to search for...")},
        {"ButtonSelectPicture", QStringLiteral("...")},
        {"ButtonSnapshotSearchFor", QStringLiteral("Take snapshot")},
        {"ButtonSearchImageCrop", QStringLiteral("Crop to marked selection")},
        {"ButtonSearchImageSave", QStringLiteral("Save current image as the search image...")},
        {"Button4", QStringLiteral("Use selected region when scanning")},
        {"Button5", QStringLiteral("Use entire screen when scanning")},
        {"GroupBox3", QStringLiteral(" Search item options: ")},
        {"Label14", QStringLiteral("0 pixels")},
        {"LabelTransparencyValue", QStringLiteral("0 values")},
        {"GroupBox4", QStringLiteral(" When the image is detected: ")},
        {"CheckBoxEMailOnce", QStringLiteral("Send the e-mail only once (on first detection)")},
        {"CheckBoxExecute", QStringLiteral("Run/execute a program/script")},
        {"EditNotificationAudioFileName",
         QStringLiteral("Select an audio file else the default sound will be played...")},
        {"EditExecute",
         QStringLiteral("Specify an executable file, command with arguments or shell script...")},
        {"Label9", QStringLiteral("settings...")},
        {"EditRunAfterScan", QStringLiteral("Specify an executable file...")},
        {"CheckBoxRunWithWindows", QStringLiteral("Run automatically Glintwatch on session startup")},
        {"LabelStatus", QStringLiteral("OFF")},
        {"ButtonActivate", QStringLiteral("Activate")},
        {"ButtonHide", QStringLiteral("Hide")},
        {"ButtonExit", QStringLiteral("Exit")},
        {"LabelOpenLogFolder", QStringLiteral("open log folder...")},
    };
    // The control's name is streamed with each failure, so one broken caption does not hide the
    // others.
    for (const auto& [name, caption] : captions)
        EXPECT_EQ(Caption(f, name), caption) << name;
    EXPECT_FALSE(Control<QCheckBox>(f, "CheckBoxDynamic")->isChecked());
    EXPECT_FALSE(Control<TImageView>(f, "ImgView321SearchFor")->Image().isNull()); // the hint notes
    EXPECT_FALSE(Control<TImageView>(f, "ImgView321SearchScreen")->Image().isNull());

    EXPECT_FALSE(Control<QGroupBox>(f, "GroupBox3")->isEnabled());
    // Tolerance runs 0 to 1000 with a tick every 100. Transparency stops at 254, with a tick every
    // 10.
    EXPECT_EQ(Control<QSlider>(f, "TrackBarDiffTolerance")->minimum(), 0);
    EXPECT_EQ(Control<QSlider>(f, "TrackBarDiffTolerance")->maximum(), 1000);
    EXPECT_EQ(Control<QSlider>(f, "TrackBarDiffTolerance")->tickInterval(), 100);
    EXPECT_EQ(Control<QSlider>(f, "TrackBarDiffTolerance")->value(), 0);
    EXPECT_EQ(Control<QSlider>(f, "TrackBarTransparency")->maximum(), 254);
    EXPECT_EQ(Control<QSlider>(f, "TrackBarTransparency")->tickInterval(), 10);
    EXPECT_EQ(Control<QSlider>(f, "TrackBarTransparency")->value(), 0);
    EXPECT_TRUE(Control<QCheckBox>(f, "CheckBoxLog")->isChecked());

    EXPECT_FALSE(Control<QGroupBox>(f, "GroupBox4")->isEnabled());
    // Each pair is a box and the state it must start in. A failure prints the box's own text.
    const std::pair<QCheckBox*, bool> boxes[] = {
        {Control<QCheckBox>(f, "CheckBoxPlaySound"), true},
        {Control<QCheckBox>(f, "CheckBoxLoopAudio"), false},
        {Control<QCheckBox>(f, "CheckBoxPopUpDialog"), true},
        {Control<QCheckBox>(f, "CheckBoxBalloon"), true},
        {Control<QCheckBox>(f, "CheckBoxSendEMail"), false},
        {Control<QCheckBox>(f, "CheckBoxEMailOnce"), true},
        {Control<QCheckBox>(f, "CheckBoxEmailAttachScreenshot"), false},
        {Control<QCheckBox>(f, "CheckBoxExecute"), false},
        {Control<QCheckBox>(f, "CheckBoxLogFileNameAsParam"), false},
        {Control<QCheckBox>(f, "CheckBoxReportOnlyOnce"), false},
        {Control<QCheckBox>(f, "CheckBoxRunAfterScan"), false},
        {Control<QCheckBox>(f, "CheckBoxRunWithWindows"), false},
    };
    for (const auto& [box, checked] : boxes)
        EXPECT_EQ(box->isChecked(), checked) << box->text().toStdString();
    // Label9 starts underlined and LabelOpenLogFolder (checked further down) does not.
    EXPECT_TRUE(Control<TLinkLabel>(f, "Label9")->font().underline());

    // The scan interval starts at 1 minute 1 second. Seconds run 1 to 59, while minutes may be 0.
    EXPECT_EQ(Control<QSpinBox>(f, "SpinEditScanTimerMins")->minimum(), 0);
    EXPECT_EQ(Control<QSpinBox>(f, "SpinEditScanTimerMins")->maximum(), 60);
    EXPECT_EQ(Control<QSpinBox>(f, "SpinEditScanTimerMins")->value(), 1);
    EXPECT_EQ(Control<QSpinBox>(f, "SpinEditScanTimerSecs")->minimum(), 1);
    EXPECT_EQ(Control<QSpinBox>(f, "SpinEditScanTimerSecs")->maximum(), 59);
    EXPECT_EQ(Control<QSpinBox>(f, "SpinEditScanTimerSecs")->value(), 1);

    EXPECT_FALSE(Control<QPushButton>(f, "ButtonTest")->isEnabled());
    EXPECT_EQ(f.App().Status(), asOff);
    EXPECT_EQ(Control<QProgressBar>(f, "ProgressBar1")->minimum(), 0);
    EXPECT_EQ(Control<QProgressBar>(f, "ProgressBar1")->maximum(), 100);
    EXPECT_FALSE(Control<TLinkLabel>(f, "LabelOpenLogFolder")->font().underline());

    // Only the top-level menu titles are collected. The entries below them are found by name next.
    QStringList menus;
    for (QAction* menu : f.menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus,
              (QStringList{QStringLiteral("File"), QStringLiteral("Options"), QStringLiteral("E-mail")}));
    EXPECT_EQ(Control<QAction>(f, "MenuFileExit")->text(), QStringLiteral("Exit"));
    EXPECT_EQ(Control<QAction>(f, "MenuOnlineHelp")->text(), QStringLiteral("Online Help... (F1)"));
    EXPECT_EQ(Control<QAction>(f, "MenuAbout")->text(), QStringLiteral("About..."));
    EXPECT_EQ(Control<QAction>(f, "MenuEMailSettings")->text(), QStringLiteral("Settings..."));

    // The start-up made the data folders.
    EXPECT_TRUE(QFileInfo(GetSearchItemsFolder()).isDir());
    EXPECT_TRUE(QFileInfo(GetLogsFolder()).isDir());
}

TEST_F(FormMainTest, ItemsLoadedAtStartupTakeTheEditorsInitialValuesAsDefaults) {
    // An empty item file. Every field it lacks must come from the editor's controls.
    WriteFile(ItemsFolder() + QStringLiteral("bare.gwsi"), "");
    const auto form = MakeForm(RealLibrary);
    TSearchItemList& list = form->SearchItems().List();
    ASSERT_EQ(list.Count(), 1);
    const TSearchItemData& item = *list.Item(0);
    // The name falls back to a fixed default. The audio and command fields below take the edit
    // boxes' placeholder texts, because those are the boxes' values at start-up.
    EXPECT_EQ(item.SearchItemName, QStringLiteral("Unnamed search item"));
    EXPECT_FALSE(list.Checked(0));
    EXPECT_EQ(list.ImageIndex(0), iiNotReady);
    EXPECT_EQ(item.DifferenceTolerance, 0);
    EXPECT_TRUE(item.Log);
    EXPECT_TRUE(item.PlaySound);
    EXPECT_EQ(item.AudioFileName,
              QStringLiteral("Select an audio file else the default sound will be played..."));
    EXPECT_FALSE(item.AudioLoop);
    EXPECT_TRUE(item.PopUpDialog);
    EXPECT_TRUE(item.PopUpBalloon);
    EXPECT_FALSE(item.SendEMail);
    EXPECT_FALSE(item.RunCommand);
    EXPECT_FALSE(item.RunCommandLogFileNameAsParam);
    EXPECT_EQ(item.RunCommandString,
              QStringLiteral("Specify an executable file, command with arguments or shell script..."));
    EXPECT_TRUE(list.data(list.index(0, icCheck), Qt::DecorationRole).isValid()); // the row image

    // Later loads and new items follow the controls as they are then.
    Control<QSlider>(*form, "TrackBarDiffTolerance")->setValue(300);
    Control<QCheckBox>(*form, "CheckBoxLog")->setChecked(false);
    Control<QLineEdit>(*form, "EditExecute")->setText(QStringLiteral("/usr/bin/logger"));
    // Loading a file already in the list adds a second entry at index 1 rather than replacing the
    // first.
    form->SearchItems().LoadSearchItem(ItemsFolder() + QStringLiteral("bare.gwsi"));
    EXPECT_EQ(list.Item(1)->DifferenceTolerance, 300);
    EXPECT_FALSE(list.Item(1)->Log);
    EXPECT_EQ(list.Item(1)->RunCommandString, QStringLiteral("/usr/bin/logger"));
    // The tolerance label follows the slider: 300 gives "300 pixels".
    EXPECT_EQ(Control<QLabel>(*form, "Label14")->text(), QStringLiteral("300 pixels"));
}

TEST_F(FormMainTest, MissingLibraryIsReportedByTheFileSoughtAndTheDetectorStaysOff) {
    // A path under the test's root folder where no library exists, so loading it fails.
    const std::string absent = (Root() + QStringLiteral("/libpictomatch.so")).toStdString();
    const auto form = MakeForm(absent);
    ASSERT_FALSE(Dialogs.Calls.empty());
    EXPECT_EQ(Dialogs.Calls[0].Icon, miInformation);
    EXPECT_EQ(Dialogs.Calls[0].Buttons, mbOK);
    // The box begins with "Error loading " and the full path, then carries the loader's own
    // reason, checked on the next line.
    EXPECT_TRUE(
        Dialogs.Calls[0].Text.startsWith(QStringLiteral("Error loading ") + QString::fromStdString(absent)))
        << Dialogs.Calls[0].Text.toStdString();
    EXPECT_TRUE(Dialogs.Calls[0].Text.contains(QStringLiteral("cannot open shared object file")))
        << Dialogs.Calls[0].Text.toStdString();
    // Exactly one box, and the data folders still get made: a missing library does not end
    // start-up.
    EXPECT_EQ(Dialogs.Calls.size(), 1u); // start-up goes on
    EXPECT_TRUE(QFileInfo(GetSearchItemsFolder()).isDir());

    // Switching on, with items ready, is refused: nothing could search.
    ASSERT_TRUE(form->SearchItems().AddNewSearchItem(QStringLiteral("One")));
    form->SearchItems().List().SetChecked(0, true);
    // With one checked item the list checks pass, so the refusal here comes from the library
    // alone. It is an error box that names the path.
    Control<QPushButton>(*form, "ButtonActivate")->click();
    ASSERT_EQ(Dialogs.Calls.size(), 2u);
    EXPECT_EQ(Dialogs.Calls[1].Icon, miError);
    EXPECT_TRUE(Dialogs.Calls[1].Text.contains(QString::fromStdString(absent)));
    EXPECT_EQ(form->App().Status(), asOff);
    EXPECT_EQ(Control<QLabel>(*form, "LabelStatus")->text(), QStringLiteral("OFF"));
}

// A bare name is sought along the run path: the box names those folders, the library folder beside bin/
// as installed (Debian's multiarch folder), not a folder the loader never looks in.
TEST_F(FormMainTest, MissingLibraryByBareNameNamesTheRunPathFolders) {
    // A name without a folder, so the message lists the folders searched rather than one path.
    const auto form = MakeForm("libpictomatch-absent.so.1");
    ASSERT_FALSE(Dialogs.Calls.empty());
    const QString folder = QCoreApplication::applicationDirPath();
    // The message ends with a CR LF line break, then both folders. The second is cleaned, so for a
    // relative suffix such as "../lib" the bin folder "/opt/gw/bin" becomes "/opt/gw/lib", as the
    // next check shows with fixed input.
    EXPECT_TRUE(Dialogs.Calls[0].Text.endsWith(QStringLiteral("\r\nLooked in ") + folder +
                                               QStringLiteral(" and ") +
                                               QDir::cleanPath(folder + QStringLiteral("/" GW_BIN_TO_LIB))))
        << Dialogs.Calls[0].Text.toStdString();
    EXPECT_EQ(ProgramInfo::LibraryFolders(QStringLiteral("/opt/gw/bin")),
              (QStringList{QStringLiteral("/opt/gw/bin"),
                           QDir::cleanPath(QStringLiteral("/opt/gw/bin/" GW_BIN_TO_LIB))}));
}

// Help opens the manual that comes with the program, never a web address that does not exist.
TEST_F(FormMainTest, HelpOpensTheInstalledManual) {
    // The manual is expected at share/glintwatch/manual.html, beside the bin folder passed in.
    const QString manual = ProgramInfo::ManualFileName(QStringLiteral(GW_BINARY_DIR "/bin"));
    EXPECT_EQ(manual, QStringLiteral(GW_BINARY_DIR "/share/glintwatch/manual.html"));
    EXPECT_TRUE(ReadFile(manual).contains("<title>Glintwatch " GW_PROJECT_VERSION " manual</title>"));
    // A folder with no manual beside it yields an empty name, which is what makes the menu below
    // show a box instead of opening a file.
    EXPECT_EQ(ProgramInfo::ManualFileName(Root()), QString());

    // The test program has no manual beside it: the menu says where to look instead of opening anything.
    const auto form = MakeForm(RealLibrary);
    // Start-up boxes are dropped, so the count below covers only the help entry.
    Dialogs.Calls.clear();
    Control<QAction>(*form, "MenuOnlineHelp")->trigger();
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_TRUE(Dialogs.Calls[0].Text.contains(QStringLiteral("man glintwatch")));
    // The about box's last line is where the manual is named; it must hold no web address.
    const QString about = TFormAbout(TFormAbout::TAboutRole::arAboutBox).Lines().last()->text();
    EXPECT_FALSE(about.contains(QStringLiteral("http"))) << about.toStdString();
}

TEST_F(FormMainTest, IncompleteLibraryIsReportedWithTheMissingFunction) {
    // A library built without one of the functions the binding needs. The message names that
    // function.
    const auto form = MakeForm(GW_INCOMPLETE_LIBRARY);
    ASSERT_FALSE(Dialogs.Calls.empty());
    EXPECT_TRUE(Dialogs.Calls[0].Text.startsWith(QStringLiteral("Error loading ")));
    EXPECT_TRUE(Dialogs.Calls[0].Text.contains(QStringLiteral("missing function Pictomatch_AbortLoadQueue")))
        << Dialogs.Calls[0].Text.toStdString();
}

TEST_F(FormMainTest, SwitchingRefusesAnEmptyOrUncheckedListAndTogglesOtherwise) {
    const auto form = MakeForm(RealLibrary);
    // Empty list: an error box with a Cancel button and nothing switched on.
    Control<QPushButton>(*form, "ButtonActivate")->click();
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("Error: search item list is empty!"));
    EXPECT_EQ(Dialogs.Calls[0].Icon, miError);
    EXPECT_EQ(Dialogs.Calls[0].Buttons, mbCancel);

    // One item, unchecked, gives the second message. An item has to be both present and checked.
    ASSERT_TRUE(form->SearchItems().AddNewSearchItem(QStringLiteral("One")));
    Control<QPushButton>(*form, "ButtonActivate")->click();
    ASSERT_EQ(Dialogs.Calls.size(), 2u);
    EXPECT_EQ(Dialogs.Calls[1].Text, QStringLiteral("Error: no item enabled in the search item list!"));

    form->SearchItems().List().SetChecked(0, true);
    // The flag is set beforehand so the check below shows that switching on clears it.
    form->SearchItems().List().Item(0)->AlreadyReported = true;
    Control<QPushButton>(*form, "ButtonActivate")->click();
    // The count stays at 2: a successful switch shows no box.
    EXPECT_EQ(Dialogs.Calls.size(), 2u);
    EXPECT_EQ(form->App().Status(), asOn);
    EXPECT_EQ(Control<QLabel>(*form, "LabelStatus")->text(), QStringLiteral("ON"));
    EXPECT_EQ(Control<QPushButton>(*form, "ButtonActivate")->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(form->SearchItems().List().Item(0)->AlreadyReported);
    // The settings file is written as part of switching on, with no save called by the test.
    EXPECT_TRUE(QFileInfo(GetSettingsFileName()).isFile()); // switching on saves the settings

    // A second click on the same button switches off and puts back the "Activate" caption.
    Control<QPushButton>(*form, "ButtonActivate")->click();
    EXPECT_EQ(form->App().Status(), asOff);
    EXPECT_EQ(Control<QPushButton>(*form, "ButtonActivate")->text(), QStringLiteral("Activate"));
}

TEST_F(FormMainTest, SettingsAreAppliedAtStartupAndAMaximisedWindowSavesOnlyItsState) {
    // State=0 is the normal window state. The window values must be applied exactly as stored.
    WriteFile(GetSettingsFileName(), "[Settings]\nScan interval minutes=5\nScan interval seconds=30\n"
                                     "Run a program after scan=1\nProgram to run after scan=/bin/sync\n"
                                     "[Window]\nX=40\nY=50\nWidth=900\nHeight=650\nState=0\n");
    const auto form = MakeForm(RealLibrary);
    EXPECT_EQ(Control<QSpinBox>(*form, "SpinEditScanTimerMins")->value(), 5);
    EXPECT_EQ(Control<QSpinBox>(*form, "SpinEditScanTimerSecs")->value(), 30);
    EXPECT_TRUE(Control<QCheckBox>(*form, "CheckBoxRunAfterScan")->isChecked());
    EXPECT_EQ(Control<QLineEdit>(*form, "EditRunAfterScan")->text(), QStringLiteral("/bin/sync"));
    EXPECT_EQ(form->pos(), QPoint(40, 50));
    EXPECT_EQ(form->size(), QSize(900, 650));

    // After maximising, the save writes State 2 but keeps X 40 and Width 900, the unmaximised
    // placement, so the next start can restore the normal size.
    form->setWindowState(Qt::WindowMaximized);
    Control<QSpinBox>(*form, "SpinEditScanTimerSecs")->setValue(9);
    form->SaveSettings();
    const TProfile profile(GetSettingsFileName().toStdString());
    EXPECT_EQ(profile.ReadInteger("Window", "State", -1), 2);
    EXPECT_EQ(profile.ReadInteger("Window", "X", -1), 40);
    EXPECT_EQ(profile.ReadInteger("Window", "Width", -1), 900);
    EXPECT_EQ(profile.ReadInteger("Settings", "Scan interval seconds", -1), 9);
    // With no items nothing is selected, which is saved as -1. The default 0 given to ReadInteger
    // means a missing key would fail the check.
    EXPECT_EQ(profile.ReadInteger("Settings", "Selected item index", 0), -1);
}

TEST_F(FormMainTest, WithoutSettingsTheWindowIsCentredOnThePrimaryScreen) {
    const auto form = MakeForm(RealLibrary);
    // Comparing after show uses the size the layouts produced.
    form->show(); // centred on the size it is shown with, not the size before the layouts ran
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // Horizontal centring is exact. For a 1366 wide screen and a 1000 wide window the x would be
    // 183.
    EXPECT_EQ(form->pos().x(), (screen.width() - form->width()) / 2);
    // The frame is centred: the title bar's height is known only to the window manager.
    EXPECT_NEAR(form->pos().y(), (screen.height() - form->height()) / 2, 40);
    // Whatever the frame adds on top, the window's bottom edge stays on the screen.
    EXPECT_LE(form->pos().y() + form->height(), screen.height());
}

TEST_F(FormMainTest, RunAfterScanPickerReplacesTheProgramOnlyWhenChosen) {
    const auto form = MakeForm(RealLibrary);
    // Three answers for three clicks: cancel, a chosen script, cancel again.
    Dialogs.FileAnswers = {std::nullopt, QStringLiteral("/usr/local/bin/after-scan.sh"), std::nullopt};
    Control<QPushButton>(*form, "Button3")->click();
    // A cancelled pick leaves the placeholder text as it was.
    EXPECT_EQ(Control<QLineEdit>(*form, "EditRunAfterScan")->text(),
              QStringLiteral("Specify an executable file..."));
    Control<QPushButton>(*form, "Button3")->click();
    EXPECT_EQ(Control<QLineEdit>(*form, "EditRunAfterScan")->text(),
              QStringLiteral("/usr/local/bin/after-scan.sh"));
    // The third click is cancelled, so the chosen script stays in the field.
    Control<QPushButton>(*form, "Button3")->click();
    ASSERT_EQ(Dialogs.Calls.size(), 3u);
    EXPECT_EQ(Dialogs.Calls[0].Kind, TDialogCall::dkOpenFile);
    // Linux programs have no extension; the placeholder is no name to propose.
    EXPECT_EQ(Dialogs.Calls[0].Filter,
              QStringLiteral("Programs and scripts|<executable>;*.sh|Shell scripts|*.sh"));
    // The placeholder is not passed as the proposed name. Once a real path is in the field, that
    // path is proposed, as entry 2 shows.
    EXPECT_EQ(Dialogs.Calls[0].Value, QString());
    EXPECT_EQ(Dialogs.Calls[2].Value, QStringLiteral("/usr/local/bin/after-scan.sh"));
}

TEST_F(FormMainTest, ExitButtonSavesTheSettingsAndEndsTheProgram) {
    const auto form = MakeForm(RealLibrary);
    form->show();
    // The click runs inside the loop, and the test passes the failsafe only if the program quits.
    RunUntilQuit([&] { Control<QPushButton>(*form, "ButtonExit")->click(); });
    EXPECT_TRUE(QFileInfo(GetSettingsFileName()).isFile());
}

TEST_F(FormMainTest, FileExitEndsTheProgramWithoutSaving) {
    const auto form = MakeForm(RealLibrary);
    form->show();
    RunUntilQuit([&] { Control<QAction>(*form, "MenuFileExit")->trigger(); });
    // The menu exit quits without saving, unlike the Exit button: no settings file is ever
    // written.
    EXPECT_FALSE(QFileInfo::exists(GetSettingsFileName()));
}

TEST_F(FormMainTest, ErrorsOfACommandAreShownInABoxNamingTheFile) {
    const auto form = MakeForm(RealLibrary);
    // A folder in the place of the settings file refuses every write.
    QDir().mkpath(GetSettingsFileName());
    Control<QPushButton>(*form, "ButtonExit")->click();
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Icon, miError);
    // The box names the settings file by its test name, glintwatch_tests.ini.
    EXPECT_TRUE(Dialogs.Calls[0].Text.contains(QStringLiteral("glintwatch_tests.ini")))
        << Dialogs.Calls[0].Text.toStdString();
}

// Switching on may come from a switch tool with nobody at the screen: settings that cannot be saved are
// logged, the detector runs, and no box waits for a click.
TEST_F(FormMainTest, SwitchingOnWithSettingsThatCannotBeSavedLogsItAndRunsWithoutABox) {
    const auto form = MakeForm(RealLibrary);
    ASSERT_TRUE(form->SearchItems().AddNewSearchItem(QStringLiteral("One")));
    form->SearchItems().List().SetChecked(0, true);
    QDir().mkpath(GetSettingsFileName()); // a folder in its place refuses every write
    // Called directly, as a switch from outside the window would be, not through a button click.
    form->ButtonActivateClick();
    // front() runs only when the expectation fails, when Calls has at least one entry.
    EXPECT_TRUE(Dialogs.Calls.empty()) << Dialogs.Calls.front().Text.toStdString();
    EXPECT_EQ(form->App().Status(), asOn);
    // The scan timer running shows the detector really started despite the failed save.
    EXPECT_TRUE(form->App().Detector().TimerScan().isActive());
    // The global log is read as UTF-16 text. The failure line and the file name must both be in
    // it.
    const QString log = Utf16LogText(GetSettingsFolder() + QStringLiteral("Global log.txt"));
    EXPECT_TRUE(log.contains(QStringLiteral(" Settings not saved on switching on: ")) &&
                log.contains(QStringLiteral("glintwatch_tests.ini")))
        << log.toStdString();
}

// Whether a widget can be seen or scrolled to: inside the window, unless a scroll area holds it.
bool Reachable(const QWidget* window, const QWidget* widget) {
    // Climbs from the widget's parent to the window. The first scroll area met is judged in the
    // widget's place, since anything inside it can be scrolled into view; the recursion then
    // checks that area against its own ancestors.
    for (const QWidget* up = widget->parentWidget(); up != nullptr && up != window; up = up->parentWidget())
        if (qobject_cast<const QScrollArea*>(up) != nullptr)
            return Reachable(window, up);
    // The widget's rectangle in window coordinates must lie wholly inside the window. Its height
    // must also be at least its minimum size hint, so a squashed control counts as unreachable.
    const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return window->rect().contains(inWindow) && widget->height() >= widget->minimumSizeHint().height();
}

TEST_F(FormMainTest, WindowFitsASmallLaptopScreenAndThePicturesTakeTheExtraHeight) {
    const auto form = MakeForm(RealLibrary);
    // 1366 x 768 less a panel and the title bar.
    const QSize workArea(1366, 720 - 32);
    form->show();
    EXPECT_LE(form->minimumSizeHint().width(), workArea.width());
    EXPECT_LE(form->minimumSizeHint().height(), workArea.height());
    form->resize(workArea);
    QCoreApplication::processEvents();
    // An assertion, because the reach checks below mean nothing if the window manager kept another
    // size.
    ASSERT_EQ(form->size(), workArea);
    for (QWidget* control : form->findChildren<QWidget*>()) {
        // Skipped: hidden controls, scroll bars, the tool bar's own children, and the parts inside
        // spin boxes, which move with their spin box.
        if (!control->isVisibleTo(form.get()) || control->inherits("QScrollBar") ||
            control->parentWidget()->inherits("QToolBar") ||
            control->parentWidget()->inherits("QAbstractSpinBox"))
            continue;
        // Only controls a user reads or operates are checked; containers and frames are not.
        if (control->inherits("QAbstractButton") || control->inherits("QLineEdit") ||
            control->inherits("QAbstractSlider") || control->inherits("QAbstractSpinBox") ||
            control->inherits("QLabel") || control->inherits("QTreeView")) {
            EXPECT_TRUE(Reachable(form.get(), control))
                << control->metaObject()->className() << " " << control->objectName().toStdString() << " "
                << control->property("text").toString().toStdString();
        }
    }

    // The list grows to its own height at most; the rest goes to the picture views.
    const int pagesHeight = Control<QTabWidget>(*form, "PageControlPictures")->height();
    // With 200 more pixels the picture tabs must gain at least 100 of them.
    form->resize(workArea.width(), workArea.height() + 200);
    QCoreApplication::processEvents();
    EXPECT_GE(Control<QTabWidget>(*form, "PageControlPictures")->height(), pagesHeight + 100);
    const int listHeight = Control<QTreeView>(*form, "ListViewItems")->height();
    // The list never grows past its own size hint.
    EXPECT_LE(listHeight, Control<QTreeView>(*form, "ListViewItems")->sizeHint().height());
    const int tallerPages = Control<QTabWidget>(*form, "PageControlPictures")->height();
    form->resize(workArea.width(), workArea.height() + 400);
    QCoreApplication::processEvents();
    // With another 200 pixels the list keeps its height and the tabs take all of it: tallerPages
    // plus 200.
    EXPECT_EQ(Control<QTreeView>(*form, "ListViewItems")->height(), listHeight);
    EXPECT_EQ(Control<QTabWidget>(*form, "PageControlPictures")->height(), tallerPages + 200);
}

TEST_F(FormMainTest, StoredPlacementOffTheScreensOrTooLargeIsBroughtOntoTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Three stored placements: far off the screen, the largest int for both sizes, and 50000 by
    // 50000.
    const char* const placements[] = {
        "X=5000\nY=-9999\nWidth=900\nHeight=650\n",
        "X=0\nY=0\nWidth=2147483647\nHeight=2147483647\n",
        "X=10\nY=10\nWidth=50000\nHeight=50000\n",
    };
    for (const char* placement : placements) {
        SCOPED_TRACE(placement);
        // Each pass rewrites the settings file, so each form starts from one placement alone.
        WriteFile(GetSettingsFileName(), QByteArray("[Window]\n") + placement + "State=0\n");
        const auto form = MakeForm(RealLibrary);
        // The whole window, position and size, must lie within the screen's available area, which
        // excludes panels.
        EXPECT_TRUE(screen.contains(QRect(form->pos(), form->size())))
            << form->x() << "," << form->y() << " " << form->width() << "x" << form->height();
        form->show(); // a window buffer of the stored size could not be allocated
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->isVisible());
    }
    // The file keeps the stored values until the next save.
    EXPECT_EQ(TProfile(GetSettingsFileName().toStdString()).ReadInteger("Window", "Width", 0), 50000);
}

TEST_F(FormMainTest, SpaceTicksAndDeleteRemovesTheSelectedItem) {
    const auto form = MakeForm(RealLibrary);
    ASSERT_TRUE(form->SearchItems().AddNewSearchItem(QStringLiteral("One")));
    ASSERT_TRUE(form->SearchItems().AddNewSearchItem(QStringLiteral("Two")));
    // Key presses go straight to the list, as they would when it has the focus.
    const auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(Control<QTreeView>(*form, "ListViewItems"), &event);
    };
    // Index 1 is the second item, "Two". Space toggles its check box, twice back to unchecked.
    form->SearchItems().Select(1);
    press(Qt::Key_Space);
    EXPECT_TRUE(form->SearchItems().List().Checked(1));
    press(Qt::Key_Space);
    EXPECT_FALSE(form->SearchItems().List().Checked(1));

    // The file name is kept first, since the item is gone after the delete.
    const QString fileName = form->SearchItems().List().Item(1)->FileName;
    press(Qt::Key_Delete);
    EXPECT_EQ(form->SearchItems().List().Count(), 1);
    // Deleting removes the item's file as well as its row.
    EXPECT_FALSE(QFileInfo::exists(fileName));
    // After the delete no item is selected, so the second press only shows the message.
    press(Qt::Key_Delete); // nothing selected now: said so
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("Please select a search item first!"));
}

// The selection the user left is the one the next start shows: none stays none when the list takes the
// focus, and an item stays selected although the rows are listed anew by name.
TEST_F(FormMainTest, TheSelectedItemOrNoneIsRestoredAtStart) {
    // Written Bravo first, so the list's order at start-up cannot come from the order the files
    // were made.
    for (const char* name : {"Bravo", "Alpha"})
        WriteFile(ItemsFolder() + QString::fromLatin1(name) + QStringLiteral(".gwsi"),
                  QByteArray("[Settings]\nSearch item name=") + name + "\n");
    // Shows the form and gives the list focus, the moment at which a list view may select a row by
    // itself.
    const auto takeFocus = [](TFormMain& form) {
        form.show();
        QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(Control<QTreeView>(form, "ListViewItems"), &focus);
        QCoreApplication::processEvents();
    };
    // One profile object serves every check, and each check follows a save.
    const TProfile profile(GetSettingsFileName().toStdString());
    {
        const auto form = MakeForm(RealLibrary);
        takeFocus(*form);
        // Focus alone must not select a row. The editor stays disabled and -1 is saved.
        EXPECT_EQ(form->SearchItems().SelectedItem(), nullptr);
        EXPECT_FALSE(Control<QTabWidget>(*form, "PageControlPictures")->isEnabled());
        form->SaveSettings();
        EXPECT_EQ(profile.ReadInteger("Settings", "Selected item index", 0), -1);

        // Added last, listed first at the next start.
        ASSERT_TRUE(form->SearchItems().AddNewSearchItem(QStringLiteral("Aardvark")));
        form->SearchItems().Select(form->SearchItems().FindSearchItem(QStringLiteral("Aardvark")).get());
        form->SaveSettings();
    }
    {
        const auto form = MakeForm(RealLibrary);
        takeFocus(*form);
        const TSearchItemPtr selected = form->SearchItems().SelectedItem();
        ASSERT_NE(selected, nullptr);
        // The restored selection is the item saved, found by index 0 after the list is sorted
        // anew.
        EXPECT_EQ(selected->SearchItemName, QStringLiteral("Aardvark"));
        EXPECT_TRUE(Control<QTabWidget>(*form, "PageControlPictures")->isEnabled())
            << "the editor shows the item";
        form->SaveSettings();
        // A default of -1 means only a written 0 passes.
        EXPECT_EQ(profile.ReadInteger("Settings", "Selected item index", -1), 0);
    }
}

TEST_F(FormMainTest, UnreadablePasswordWarningNamesThePasswordAndWhatToDo) {
    // A stored password that cannot be read back.
    WriteFile(GetSettingsFileName(), "[SMTP]\nPassword=GWP1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");
    const auto form = MakeForm(RealLibrary);
    // Lets any box queued during start-up run before the count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Icon, miWarning);
    const QString text = Dialogs.Calls[0].Text;
    EXPECT_TRUE(text.contains(QStringLiteral("password"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("entered again"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("login"))) << text.toStdString();
    // The box must not point to the e-mail settings entry.
    EXPECT_FALSE(text.contains(QStringLiteral("Settings..."))) << text.toStdString(); // does nothing yet
}

// WCAG contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
    // Relative luminance. Each channel from 0 to 1 is made linear: values up to 0.03928 are
    // divided by 12.92, larger ones raised to the power 2.4 after the offset, then weighted for
    // green most and blue least.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance over the darker, each plus 0.05, so the ratio runs from 1 to 21. Black
    // on white gives 1.05 / 0.05 = 21, and pure blue on white about 1.05 / 0.1222, roughly 8.6.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(FormMainTest, StatusAndLinksAreReadable) {
    const auto form = MakeForm(RealLibrary);
    ASSERT_TRUE(form->SearchItems().AddNewSearchItem(QStringLiteral("One")));
    form->SearchItems().List().SetChecked(0, true);
    // A checked item makes the switch succeed, so the label shows the ON colours being checked.
    Control<QPushButton>(*form, "ButtonActivate")->click();
    ASSERT_EQ(Control<QLabel>(*form, "LabelStatus")->text(), QStringLiteral("ON"));
    const QPalette status = Control<QLabel>(*form, "LabelStatus")->palette();
    // At least 3 to 1 between the status text and its background.
    EXPECT_GE(Contrast(status.color(QPalette::WindowText), status.color(QPalette::Window)), 3.0);

    // The link inside the disabled action group greys out with it.
    ASSERT_FALSE(Control<QGroupBox>(*form, "GroupBox4")->isEnabled());
    // The label's disabled text colour is the same as the application palette's for this widget,
    // so the link greys out like its neighbours. Only the active colour is set to blue.
    EXPECT_EQ(Control<TLinkLabel>(*form, "Label9")->palette().color(QPalette::Disabled, QPalette::WindowText),
              QApplication::palette(Control<TLinkLabel>(*form, "Label9"))
                  .color(QPalette::Disabled, QPalette::WindowText));
    EXPECT_EQ(Control<TLinkLabel>(*form, "Label9")->palette().color(QPalette::Active, QPalette::WindowText),
              QColor(Qt::blue));
}

} // namespace

TEST_F(FormMainTest, TheSessionStartBoxWritesTheEntryAndABroadcastSwitchesTheDetector) {
    // Of this test alone: its broadcast would switch on the detectors of tests running beside it.
    const TPrivateSessionBus bus;
    // An empty error means the private bus started. Without it the broadcast below would have no
    // bus to reach.
    ASSERT_EQ(bus.Error(), "");
    const auto form = MakeForm(RealLibrary);
    Control<QCheckBox>(*form, "CheckBoxRunWithWindows")->click();
    ASSERT_TRUE(AutostartEntryExists());
    // Ticking the box writes the session start entry with the -startminimized argument; unticking
    // deletes it.
    EXPECT_TRUE(ReadFile(AutostartEntryFileName()).contains("-startminimized"));
    Control<QCheckBox>(*form, "CheckBoxRunWithWindows")->click();
    EXPECT_FALSE(AutostartEntryExists());

    ASSERT_TRUE(form->SearchItems().AddNewSearchItem(QStringLiteral("One")));
    form->SearchItems().List().SetChecked(0, true);
    // An empty string means the broadcast was posted. A checked item is in place so the switch can
    // succeed.
    ASSERT_EQ(PostBroadcast({GlintwatchActivateMessage, 0, 0}), "") << "the test's own session bus is gone";
    const QDeadlineTimer deadline(10000);
    // The broadcast arrives through the event loop, so events are processed for up to 10 seconds,
    // in waits of 100 ms, until the status changes.
    while (form->App().Status() != asOn && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(form->App().Status(), asOn);
    // Switches the detector off again so it is not left running after the test.
    Control<QPushButton>(*form, "ButtonActivate")->click();
}

namespace {

// The splash is the about box: its lines appear one after another, and start-minimised it closes about a
// second after the window's creation although the window is never shown.
TEST_F(FormMainTest, SplashShowsTheAboutLinesInTurnAndClosesByItsTimers) {
    // Started minimised, so the main window is never shown and only the splash can be visible.
    const auto form = MakeForm(RealLibrary, /*startMinimized=*/true);
    TFormAbout* splash = nullptr;
    // The visible about box among the top-level windows is taken as the splash.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* about = qobject_cast<TFormAbout*>(widget); about != nullptr && about->isVisible())
            splash = about;
    ASSERT_NE(splash, nullptr) << "no splash at start-up";
    const QList<QLabel*> lines = splash->Lines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0]->text(), QStringLiteral("Glintwatch"));
    EXPECT_EQ(lines[1]->text(), QStringLiteral("Version ") + QStringLiteral(GW_PROJECT_VERSION));
    EXPECT_TRUE(lines[3]->text().startsWith(QStringLiteral("Copyright \u00A9")));
    EXPECT_TRUE(lines[4]->text().contains(QStringLiteral("Manual"))); // the manual, or where to read it
    EXPECT_TRUE(lines[0]->isVisible());
    // The last line is hidden at first, showing the lines come up one after another.
    EXPECT_FALSE(lines[4]->isVisible()); // not yet

    // QPointer becomes null if the splash is deleted, so the loop below never touches a destroyed
    // window.
    const QPointer<TFormAbout> watched(splash);
    QDeadlineTimer deadline(5000);
    bool allShown = false;
    // Processes events for up to 5 seconds, in steps of at most 50 ms, until the splash is gone or
    // hidden. allShown records whether the last line appeared while the splash was still alive.
    while (watched != nullptr && watched->isVisible() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (watched != nullptr && lines[4]->isVisible())
            allShown = true;
    }
    EXPECT_TRUE(allShown);
    EXPECT_TRUE(watched == nullptr || !watched->isVisible()) << "the splash stayed";
    // More than 2.5 of the 5 seconds left means the splash closed within 2.5 seconds.
    EXPECT_GT(deadline.remainingTime(), 2500) << "closed later than about a second";
}

} // namespace

namespace {

// "Display"/"Scaling": 0 leaves the drawing to Qt, which already follows the screen's dots per inch; a
// set value enlarges the window's font and size and the item pictures, limited to what fits the screen.
TEST_F(FormMainTest, ScalingFromTheSettingsEnlargesTheWindowLimitedToTheScreen) {
    const qreal logical = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // 0 and the screen's own logical dots per inch both give 96, meaning no extra scaling. 1.25
    // times the logical value gives 120.
    EXPECT_EQ(StartupScaling(0), 96);
    EXPECT_EQ(StartupScaling(static_cast<int>(logical)), 96);
    EXPECT_EQ(StartupScaling(static_cast<int>(logical * 1.25)), 120);

    // The window does not fit the 1366 x 768 test screen with room to spare even unscaled: the limit keeps
    // it as the desktop draws it, never smaller.
    const auto plain = MakeForm(RealLibrary);
    const qreal plainFont = plain->font().pointSizeF();
    // 120 asks for 25 % larger drawing on the next form built.
    SetProgramScaling(120);
    const auto scaled = MakeForm(RealLibrary);
    const int value = ProgramScaling();
    // Put back to 96 right after reading, so the value read cannot carry over to tests run later.
    SetProgramScaling(96);
    // The limit lowered the scaling back to 96, since the enlarged window would not fit the
    // screen. The font stays as the plain form's.
    EXPECT_EQ(value, 96);
    EXPECT_EQ(scaled->font().pointSizeF(), plainFont);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(scaled->width(), screen.width());
}

} // namespace
