// The main window's controls and menus, with their captions, ranges and initial values.
#include "app/ui/FormMain.h"

#include "app/ui/ImageView.h"
#include "app/ui/ItemListView.h"
#include "app/ui/LinkLabel.h"
#include "app/ui/ZoomBar.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The item editor finds its controls by the names the key table gives them.
template <typename TControl> TControl* Named(const char* name, TControl* control) {
    // Returns the same pointer it was given, so a `new` expression can be wrapped inline.
    // NameControls later sets the same name again on the members it lists, so the two names must
    // stay identical.
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// Takes no size or style of its own; the layout it is added to decides its width.
QPushButton* MakeButton(const QString& caption, QWidget* parent) {
    return new QPushButton(caption, parent);
}

// A small "..." button beside an edit.
QPushButton* MakeEllipsisButton(QWidget* parent) {
    // Sized to the caption: the width of the three dots plus 24 pixels of padding. For example,
    // dots 12 pixels wide make a button fixed at 36 pixels. Being fixed, the button does not
    // stretch when the edit beside it grows.
    auto* button = new QPushButton(QStringLiteral("..."), parent);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    return button;
}

// The checked state is set before the box is returned, so it is the initial value the window
// shows.
QCheckBox* MakeCheckBox(const QString& caption, bool checked, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setChecked(checked);
    return box;
}

// The range is 0 to maximum and the page step equals the tick interval, so PageUp or PageDown
// moves exactly one tick. With an interval of 100, for example, a value of 250 pages to 350 or
// 150.
QSlider* MakeTrackBar(int maximum, int tickInterval, QWidget* parent) {
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setRange(0, maximum);
    bar->setTickInterval(tickInterval);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setPageStep(tickInterval);
    // A new slider already holds 0, so this changes nothing and emits no valueChanged.
    bar->setValue(0);
    return bar;
}

// The range is set before the value, so the value is clamped into the new range rather than the
// default 0..99. For example, SpinEditScanTimerSecs gets 1..59 and starts at 1.
QSpinBox* MakeSpinEdit(int minimum, int maximum, int value, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

} // namespace

// Builds the whole control tree top-down: toolbar, item list, editor row (picture pages and
// scrolled option groups), bottom row (global and detection groups), then the status row. Every
// control gets this window or one of its descendants as parent, so Qt deletes them with the
// window.
void TFormMain::CreateControls() {
    ToolBar1 = new QToolBar(QStringLiteral("Search items"), this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar1->setIconSize(QSize(24, 24));
    // Disabling the toggle action keeps the toolbar from being hidden through the main window's
    // context menu.
    ToolBar1->toggleViewAction()->setEnabled(false);
    // Each addAction returns an action the toolbar owns. The click handlers are attached later, in
    // WireControls.
    ToolButtonAddNewSearchItem = ToolBar1->addAction(QStringLiteral(" Add new search item "));
    ToolButtonDeleteSearchItems = ToolBar1->addAction(QStringLiteral(" Delete selected search item "));
    ToolButtonClearList = ToolBar1->addAction(QStringLiteral(" Clear the list "));
    ToolBar1->addSeparator();
    ToolButtonSaveItem = ToolBar1->addAction(QStringLiteral(" Save current search item's settings "));
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* mainLayout = new QVBoxLayout(central);

    // The view shows the application's own list model, so items added or removed there appear here
    // without copying.
    ListViewItems = new TItemListView(central);
    ListViewItems->setModel(&FSearchItems->List());
    // Must follow setModel: it replaces the selection model setModel created with the
    // application's own, so the application and the view share one selection.
    ListViewItems->setSelectionModel(&FSearchItems->Selection());
    ListViewItems->setRootIsDecorated(false);
    ListViewItems->setItemsExpandable(false);
    ListViewItems->setUniformRowHeights(true);
    ListViewItems->setAllColumnsShowFocus(true);
    ListViewItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Single selection with no edit triggers: a double click or typing does not rename. Renaming
    // and ticking go through ListViewItemsKeyDown.
    ListViewItems->setSelectionMode(QAbstractItemView::SingleSelection);
    ListViewItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewItems->setHeaderHidden(true);
    ListViewItems->header()->setStretchLastSection(true);
    // The check column has a fixed 38-pixel width and cannot be resized; the last column stretches
    // to fill what remains.
    ListViewItems->header()->setSectionResizeMode(icCheck, QHeaderView::Fixed);
    ListViewItems->setColumnWidth(icCheck, 38);
    ListViewItems->setColumnWidth(icName, 250);
    ListViewItems->setColumnWidth(icDetectType, 100);
    // At least four text lines tall, so the list stays usable however the window is sized.
    ListViewItems->setMinimumHeight(ListViewItems->fontMetrics().lineSpacing() * 4);
    // Routes the list's key events through eventFilter before the view handles them.
    ListViewItems->installEventFilter(this);
    // The picture views take the height a larger window brings; the list keeps its own.
    mainLayout->addWidget(ListViewItems, 0);

    auto* editorLayout = new QHBoxLayout();
    // Stretch 1 against the list's 0: all extra window height goes to this row.
    mainLayout->addLayout(editorLayout, 1);

    // The two picture pages.
    PageControlPictures = new QTabWidget(central);
    auto* pagePicture = new QWidget(PageControlPictures);
    auto* pictureLayout = new QVBoxLayout(pagePicture);
    auto* kindLayout = new QHBoxLayout();
    // Detect a picture starts checked. Both radio buttons share pagePicture as parent, so Qt's
    // auto-exclusive grouping keeps exactly one of them checked.
    RadioButtonDetectPicture =
        Named("RadioButtonDetectPicture", new QRadioButton(QStringLiteral("Detect a picture"), pagePicture));
    RadioButtonDetectPicture->setChecked(true);
    RadioButtonDetectChange =
        Named("RadioButtonDetectChange", new QRadioButton(QStringLiteral("Detect any change"), pagePicture));
    CheckBoxDynamic = Named("CheckBoxDynamic", MakeCheckBox(QStringLiteral("Dynamic"), false, pagePicture));
    kindLayout->addWidget(RadioButtonDetectPicture);
    kindLayout->addWidget(RadioButtonDetectChange);
    kindLayout->addWidget(CheckBoxDynamic);
    kindLayout->addStretch(1);
    pictureLayout->addLayout(kindLayout);
    LabelPictureFileName = new QLabel(QStringLiteral("Select a picture file:"), pagePicture);
    pictureLayout->addWidget(LabelPictureFileName);
    auto* pictureFileLayout = new QHBoxLayout();
    EditSearchForPicture =
        Named("EditSearchForPicture",
              new QLineEdit(QStringLiteral("Select a picture to search for..."), pagePicture));
    // This button is not wrapped in Named; its objectName comes only from NameControls.
    ButtonSelectPicture = MakeEllipsisButton(pagePicture);
    pictureFileLayout->addWidget(EditSearchForPicture, 1);
    pictureFileLayout->addWidget(ButtonSelectPicture);
    pictureLayout->addLayout(pictureFileLayout);
    Label8 = new QLabel(
        QStringLiteral(
            "Alpha transparent images are supported, use the PNG format with alpha transparency (32 bit)."),
        pagePicture);
    Label8->setWordWrap(true);
    pictureLayout->addWidget(Label8);
    ImgView321SearchFor = new TImageView(pagePicture);
    // Stretch 1 lets the picture view take the page's spare height above the button row.
    pictureLayout->addWidget(ImgView321SearchFor, 1);
    auto* pictureButtons = new QHBoxLayout();
    ButtonPickFromScreen = MakeButton(QStringLiteral("New picture from screen..."), pagePicture);
    ButtonPickFromScreen->setToolTip(
        QStringLiteral("Drag a rectangle on the screen: its pixels become the item's search picture"));
    pictureButtons->addWidget(ButtonPickFromScreen);
    ButtonSnapshotSearchFor = MakeButton(QStringLiteral("Take snapshot"), pagePicture);
    ButtonSearchImageCrop = MakeButton(QStringLiteral("Crop to marked selection"), pagePicture);
    ButtonSearchImageSave =
        MakeButton(QStringLiteral("Save current image as the search image..."), pagePicture);
    pictureButtons->addWidget(ButtonSnapshotSearchFor);
    pictureButtons->addWidget(ButtonSearchImageCrop);
    pictureButtons->addWidget(ButtonSearchImageSave);
    pictureButtons->addStretch(1);
    pictureLayout->addLayout(pictureButtons);
    // This page must stay at tab index 0: the zoom bar's currentChanged handler maps index 0 to
    // ImgView321SearchFor and any other index to ImgView321SearchScreen.
    PageControlPictures->addTab(pagePicture, QStringLiteral("Define picture to detect"));

    auto* pageRegion = new QWidget(PageControlPictures);
    auto* regionLayout = new QVBoxLayout(pageRegion);
    ImgView321SearchScreen = new TImageView(pageRegion);
    regionLayout->addWidget(ImgView321SearchScreen, 1);
    auto* regionButtons = new QHBoxLayout();
    ButtonSnapshotRegion = MakeButton(QStringLiteral("Take snapshot"), pageRegion);
    Button4 = MakeButton(QStringLiteral("Use selected region when scanning"), pageRegion);
    Button5 = MakeButton(QStringLiteral("Use entire screen when scanning"), pageRegion);
    regionButtons->addWidget(ButtonSnapshotRegion);
    regionButtons->addWidget(Button4);
    regionButtons->addWidget(Button5);
    regionButtons->addStretch(1);
    regionLayout->addLayout(regionButtons);
    PageControlPictures->addTab(pageRegion, QStringLiteral("Specify screen part to monitor"));
    // The picture pages start disabled, like GroupBox3 and GroupBox4 below; nothing in this file
    // enables them.
    PageControlPictures->setEnabled(false);
    // The zoom acts on the page shown; beside the tabs it takes no height from the views.
    ZoomBarPictures = new TZoomBar(PageControlPictures);
    // Set as the tab widget's corner widget, the zoom bar is parented and laid out by the tab
    // widget, not by editorLayout.
    PageControlPictures->setCornerWidget(ZoomBarPictures, Qt::TopRightCorner);
    // The first attachment matches the page shown at start, before any currentChanged signal
    // fires.
    ZoomBarPictures->Attach(ImgView321SearchFor);
    // ZoomBarPictures is the context object, so the connection ends when the zoom bar is
    // destroyed.
    connect(PageControlPictures, &QTabWidget::currentChanged, ZoomBarPictures, [this](int index) {
        ZoomBarPictures->Attach(index == 0 ? ImgView321SearchFor : ImgView321SearchScreen);
    });
    // Stretch 3 against the option groups' 2: the pages get three fifths of the row's spare width.
    editorLayout->addWidget(PageControlPictures, 3);

    // The option groups are taller than a 720-pixel screen leaves them: they scroll instead of pushing
    // the window's bottom rows off the screen.
    auto* groupsScroll = new QScrollArea(central);
    // The scroll area is not a member, so NameControls cannot name it; its objectName is set here.
    groupsScroll->setObjectName(QStringLiteral("ScrollBoxItemOptions"));
    groupsScroll->setFrameShape(QFrame::NoFrame);
    // Resizable contents follow the scroll area's size. With the horizontal bar off, only vertical
    // scrolling is possible, which the minimum width set below relies on.
    groupsScroll->setWidgetResizable(true);
    groupsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* groups = new QWidget(groupsScroll);
    auto* groupsLayout = new QVBoxLayout(groups);
    groupsLayout->setContentsMargins(0, 0, 0, 0);
    groupsScroll->setWidget(groups);
    editorLayout->addWidget(groupsScroll, 2);

    // Search options.
    GroupBox3 = new QGroupBox(QStringLiteral(" Search item options: "), groups);
    auto* optionsLayout = new QGridLayout(GroupBox3);
    optionsLayout->addWidget(new QLabel(QStringLiteral("Difference tolerance:"), GroupBox3), 0, 0);
    // Tolerance ticks every 100 up to DiffToleranceMax; transparency ticks every 10 up to
    // TransparencyMax. The page step follows each interval.
    TrackBarDiffTolerance = Named("TrackBarDiffTolerance", MakeTrackBar(DiffToleranceMax, 100, GroupBox3));
    optionsLayout->addWidget(TrackBarDiffTolerance, 0, 1);
    Label14 = new QLabel(GroupBox3);
    // Reserves the width of "0000 pixels", so column 2 keeps its width while the label's text
    // changes with the slider.
    Label14->setMinimumWidth(Label14->fontMetrics().horizontalAdvance(QStringLiteral("0000 pixels")));
    optionsLayout->addWidget(Label14, 0, 2);
    optionsLayout->addWidget(new QLabel(QStringLiteral("ARGB transparency:"), GroupBox3), 1, 0);
    TrackBarTransparency = Named("TrackBarTransparency", MakeTrackBar(TransparencyMax, 10, GroupBox3));
    optionsLayout->addWidget(TrackBarTransparency, 1, 1);
    LabelTransparencyValue = new QLabel(GroupBox3);
    optionsLayout->addWidget(LabelTransparencyValue, 1, 2);
    CheckBoxLog =
        Named("CheckBoxLog",
              MakeCheckBox(QStringLiteral("Log successful detection events to log file"), true, GroupBox3));
    // Spans all three grid columns, under both the captions and the sliders.
    optionsLayout->addWidget(CheckBoxLog, 2, 0, 1, 3);
    // Only the slider column stretches; the captions and value labels keep their natural widths.
    optionsLayout->setColumnStretch(1, 1);
    // Starts disabled, like the picture pages; nothing in this file enables it.
    GroupBox3->setEnabled(false);
    groupsLayout->addWidget(GroupBox3);

    // Detection actions.
    GroupBox4 = new QGroupBox(QStringLiteral(" When the image is detected: "), groups);
    auto* actionsLayout = new QVBoxLayout(GroupBox4);
    actionsLayout->setSpacing(4);
    auto* soundLayout = new QHBoxLayout();
    CheckBoxPlaySound = Named("CheckBoxPlaySound",
                              MakeCheckBox(QStringLiteral("Play a notification sound"), true, GroupBox4));
    CheckBoxLoopAudio =
        Named("CheckBoxLoopAudio", MakeCheckBox(QStringLiteral("Loop audio"), false, GroupBox4));
    soundLayout->addWidget(CheckBoxPlaySound);
    soundLayout->addWidget(CheckBoxLoopAudio);
    soundLayout->addStretch(1);
    actionsLayout->addLayout(soundLayout);
    actionsLayout->addWidget(new QLabel(QStringLiteral("Audio file name:"), GroupBox4));
    auto* audioLayout = new QHBoxLayout();
    EditNotificationAudioFileName =
        Named("EditNotificationAudioFileName",
              new QLineEdit(QStringLiteral("Select an audio file else the default sound will be played..."),
                            GroupBox4));
    Button2 = MakeEllipsisButton(GroupBox4);
    audioLayout->addWidget(EditNotificationAudioFileName, 1);
    audioLayout->addWidget(Button2);
    actionsLayout->addLayout(audioLayout);
    auto* popUpLayout = new QHBoxLayout();
    CheckBoxPopUpDialog =
        Named("CheckBoxPopUpDialog", MakeCheckBox(QStringLiteral("Pop-up a dialog"), true, GroupBox4));
    CheckBoxBalloon =
        Named("CheckBoxBalloon", MakeCheckBox(QStringLiteral("Pop-up a notification"), true, GroupBox4));
    popUpLayout->addWidget(CheckBoxPopUpDialog);
    popUpLayout->addWidget(CheckBoxBalloon);
    popUpLayout->addStretch(1);
    actionsLayout->addLayout(popUpLayout);
    auto* mailLayout = new QHBoxLayout();
    CheckBoxSendEMail =
        Named("CheckBoxSendEMail", MakeCheckBox(QStringLiteral("Send an e-mail"), false, GroupBox4));
    Label9 = new TLinkLabel(QStringLiteral("settings..."), TLinkLabel::luAlways, GroupBox4);
    mailLayout->addWidget(CheckBoxSendEMail);
    mailLayout->addWidget(Label9);
    mailLayout->addStretch(1);
    actionsLayout->addLayout(mailLayout);
    CheckBoxEMailOnce = Named(
        "CheckBoxEMailOnce",
        MakeCheckBox(QStringLiteral("Send the e-mail only once (on first detection)"), true, GroupBox4));
    CheckBoxEmailAttachScreenshot = Named(
        "CheckBoxEmailAttachScreenshot", MakeCheckBox(QStringLiteral("Attach screenshot"), false, GroupBox4));
    auto* mailOptionsLayout = new QHBoxLayout();
    // A 20-pixel indent sets the two e-mail options under Send an e-mail. The note further down
    // uses the same 20-pixel left margin.
    mailOptionsLayout->addSpacing(20);
    mailOptionsLayout->addWidget(CheckBoxEMailOnce);
    mailOptionsLayout->addWidget(CheckBoxEmailAttachScreenshot);
    mailOptionsLayout->addStretch(1);
    actionsLayout->addLayout(mailOptionsLayout);
    CheckBoxExecute = Named("CheckBoxExecute",
                            MakeCheckBox(QStringLiteral("Run/execute a program/script"), false, GroupBox4));
    actionsLayout->addWidget(CheckBoxExecute);
    actionsLayout->addWidget(new QLabel(QStringLiteral("File name or command line:"), GroupBox4));
    auto* executeLayout = new QHBoxLayout();
    EditExecute = Named(
        "EditExecute",
        new QLineEdit(QStringLiteral("Specify an executable file, command with arguments or shell script..."),
                      GroupBox4));
    Button8 = MakeEllipsisButton(GroupBox4);
    executeLayout->addWidget(EditExecute, 1);
    executeLayout->addWidget(Button8);
    actionsLayout->addLayout(executeLayout);
    CheckBoxLogFileNameAsParam =
        Named("CheckBoxLogFileNameAsParam", MakeCheckBox(QStringLiteral("Log as param"), false, GroupBox4));
    actionsLayout->addWidget(CheckBoxLogFileNameAsParam);
    auto* paramNote =
        new QLabel(QStringLiteral("You can process the log after successful detection with a custom "
                                  "application. The log file name is given as a parameter."),
                   GroupBox4);
    paramNote->setWordWrap(true);
    paramNote->setContentsMargins(20, 0, 0, 0);
    // Reserves two text lines plus 2 pixels, so the word-wrapped note is not squeezed onto one
    // clipped line when space is short.
    paramNote->setMinimumHeight(2 * paramNote->fontMetrics().lineSpacing() + 2);
    actionsLayout->addWidget(paramNote);
    CheckBoxReportOnlyOnce =
        Named("CheckBoxReportOnlyOnce",
              MakeCheckBox(QStringLiteral("Report the detection only once"), false, GroupBox4));
    actionsLayout->addWidget(CheckBoxReportOnlyOnce);
    actionsLayout->addStretch(1);
    GroupBox4->setEnabled(false);
    // Stretch 1 gives this group the spare height inside the scrolled widget. The addStretch above
    // then pushes its rows to the top.
    groupsLayout->addWidget(GroupBox4, 1);
    // Only the height scrolls: the groups keep the width their rows need.
    groupsScroll->setMinimumWidth(groups->minimumSizeHint().width() +
                                  groupsScroll->verticalScrollBar()->sizeHint().width());

    auto* bottomLayout = new QHBoxLayout();
    mainLayout->addLayout(bottomLayout);

    // Global options.
    GroupBoxGlobalOptions = new QGroupBox(QStringLiteral(" Global options: "), central);
    auto* globalLayout = new QGridLayout(GroupBoxGlobalOptions);
    globalLayout->addWidget(new QLabel(QStringLiteral("Screen scan interval:"), GroupBoxGlobalOptions), 0, 0);
    auto* intervalLayout = new QHBoxLayout();
    // Minutes run 0..60 and seconds 1..59, both starting at 1. The shortest interval is therefore
    // 0 min 1 s and the longest 60 min 59 s.
    SpinEditScanTimerMins = MakeSpinEdit(0, 60, 1, GroupBoxGlobalOptions);
    SpinEditScanTimerSecs = MakeSpinEdit(1, 59, 1, GroupBoxGlobalOptions);
    intervalLayout->addWidget(SpinEditScanTimerMins);
    intervalLayout->addWidget(new QLabel(QStringLiteral("minutes"), GroupBoxGlobalOptions));
    intervalLayout->addWidget(SpinEditScanTimerSecs);
    intervalLayout->addWidget(new QLabel(QStringLiteral("seconds"), GroupBoxGlobalOptions));
    intervalLayout->addStretch(1);
    globalLayout->addLayout(intervalLayout, 0, 1, 1, 2);
    CheckBoxRunAfterScan =
        MakeCheckBox(QStringLiteral("Run a program after scan:"), false, GroupBoxGlobalOptions);
    globalLayout->addWidget(CheckBoxRunAfterScan, 1, 0);
    // The default text is the edit's contents, so GlobalOptionsChanged reads it as the command
    // until the user replaces it.
    EditRunAfterScan = new QLineEdit(QStringLiteral("Specify an executable file..."), GroupBoxGlobalOptions);
    globalLayout->addWidget(EditRunAfterScan, 1, 1);
    Button3 = MakeEllipsisButton(GroupBoxGlobalOptions);
    globalLayout->addWidget(Button3, 1, 2);
    CheckBoxRunWithWindows = MakeCheckBox(QStringLiteral("Run automatically Glintwatch on session startup"),
                                          false, GroupBoxGlobalOptions);
    globalLayout->addWidget(CheckBoxRunWithWindows, 2, 0, 1, 3);
    globalLayout->setColumnStretch(1, 1);
    // Stretch 3 against the detection group's 1: global options take three quarters of the bottom
    // row's spare width.
    bottomLayout->addWidget(GroupBoxGlobalOptions, 3);

    // Detection.
    GroupBoxDetection = new QGroupBox(QStringLiteral(" Detection: "), central);
    auto* detectionLayout = new QGridLayout(GroupBoxDetection);
    detectionLayout->addWidget(new QLabel(QStringLiteral("Status:"), GroupBoxDetection), 0, 0);
    LabelStatus = new QLabel(GroupBoxDetection);
    QFont statusFont = LabelStatus->font();
    statusFont.setBold(true);
    // One and a half times the inherited size; a 9-point font becomes 13.5 points.
    statusFont.setPointSizeF(statusFont.pointSizeF() * 1.5);
    LabelStatus->setFont(statusFont);
    detectionLayout->addWidget(LabelStatus, 0, 1);
    ButtonActivate = MakeButton(QStringLiteral("Activate"), GroupBoxDetection);
    ButtonTest = MakeButton(QStringLiteral("Test"), GroupBoxDetection);
    // Test starts disabled; nothing in this file enables it.
    ButtonTest->setEnabled(false);
    ButtonHide = MakeButton(QStringLiteral("Hide"), GroupBoxDetection);
    ButtonExit = MakeButton(QStringLiteral("Exit"), GroupBoxDetection);
    detectionLayout->addWidget(ButtonActivate, 1, 0);
    detectionLayout->addWidget(ButtonTest, 1, 1);
    detectionLayout->addWidget(ButtonHide, 2, 0);
    detectionLayout->addWidget(ButtonExit, 2, 1);
    bottomLayout->addWidget(GroupBoxDetection, 1);

    auto* statusLayout = new QHBoxLayout();
    ProgressBar1 = new QProgressBar(central);
    // A fixed 0..100 range, so SetProgress positions are read as percentages. With the text
    // hidden, only the bar's fill shows.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    // The link label is given its caption and a TLinkLabel::luWhileHovered mode; Label9 above is
    // created with luAlways instead.
    LabelOpenLogFolder =
        new TLinkLabel(QStringLiteral("open log folder..."), TLinkLabel::luWhileHovered, central);
    statusLayout->addWidget(ProgressBar1, 1);
    statusLayout->addWidget(LabelOpenLogFolder);
    mainLayout->addLayout(statusLayout);
}

// Adds three menus to the menu bar, one item each plus the F1 key. Handlers are attached in
// WireControls.
void TFormMain::CreateMenus() {
    MenuFile = menuBar()->addMenu(QStringLiteral("File"));
    MenuFileExit = MenuFile->addAction(QStringLiteral("Exit"));
    MenuOptions = menuBar()->addMenu(QStringLiteral("Options"));
    MenuOnlineHelp = MenuOptions->addAction(QStringLiteral("Online Help... (F1)"));
    MenuAbout = MenuOptions->addAction(QStringLiteral("About..."));
    MenuEMail = menuBar()->addMenu(QStringLiteral("E-mail"));
    MenuEMailSettings = MenuEMail->addAction(QStringLiteral("Settings..."));
    // The caption already names the key; a shortcut on the action would show it a second time.
    auto* helpKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(helpKey, &QShortcut::activated, MenuOnlineHelp, &QAction::trigger);
}

// Each Wire call runs its handler through RunHandler, so a std::exception thrown by a handler
// becomes an error box instead of leaving the event loop. Signal arguments such as the slider
// value are dropped; handlers read the controls themselves.
void TFormMain::WireControls() {
    Wire(ToolButtonAddNewSearchItem, &QAction::triggered, &TFormMain::ToolButtonAddNewSearchItemClick);
    Wire(ToolButtonDeleteSearchItems, &QAction::triggered, &TFormMain::ToolButtonDeleteSearchItemsClick);
    Wire(ToolButtonClearList, &QAction::triggered, &TFormMain::ToolButtonClearListClick);
    // valueChanged fires on every step while dragging, not only on release, so the handler runs
    // once per value passed.
    Wire(TrackBarDiffTolerance, &QSlider::valueChanged, &TFormMain::TrackBarDiffToleranceChange);
    Wire(TrackBarTransparency, &QSlider::valueChanged, &TFormMain::TrackBarTransparencyChange);
    // toggled fires both when this button is checked and when it is unchecked. Because the two
    // radio buttons are exclusive, choosing Detect any change also reaches this handler.
    Wire(RadioButtonDetectPicture, &QRadioButton::toggled, &TFormMain::RadioButtonDetectPictureClick);
    Wire(Button3, &QPushButton::clicked, &TFormMain::Button3Click);
    Wire(ButtonActivate, &QPushButton::clicked, &TFormMain::ButtonActivateClick);
    Wire(ButtonTest, &QPushButton::clicked, &TFormMain::ButtonTestClick);
    Wire(ButtonHide, &QPushButton::clicked, &TFormMain::ButtonHideClick);
    Wire(ButtonExit, &QPushButton::clicked, &TFormMain::ButtonExitClick);
    Wire(MenuFileExit, &QAction::triggered, &TFormMain::MenuFileExitClick);
    Wire(MenuOnlineHelp, &QAction::triggered, &TFormMain::MenuOnlineHelpClick);
    Wire(MenuAbout, &QAction::triggered, &TFormMain::MenuAboutClick);
    Wire(MenuEMailSettings, &QAction::triggered, &TFormMain::MenuEMailSettingsClick);
    Wire(LabelOpenLogFolder, &TLinkLabel::Clicked, &TFormMain::LabelOpenLogFolderClick);
    Wire(Label9, &TLinkLabel::Clicked, &TFormMain::Button7Click);
    Wire(SpinEditScanTimerMins, &QSpinBox::valueChanged, &TFormMain::GlobalOptionsChanged);
    Wire(SpinEditScanTimerSecs, &QSpinBox::valueChanged, &TFormMain::GlobalOptionsChanged);
    Wire(CheckBoxRunAfterScan, &QCheckBox::toggled, &TFormMain::GlobalOptionsChanged);
    Wire(EditRunAfterScan, &QLineEdit::textChanged, &TFormMain::GlobalOptionsChanged);
    // Called directly, not through RunHandler, to push the initial spin and edit values into the
    // application before any change is made. An exception thrown here reaches the caller of
    // WireControls rather than a message box.
    GlobalOptionsChanged();
    // toggled, not clicked: the tick at start-up also rewrites the entry.
    Wire(CheckBoxRunWithWindows, &QCheckBox::toggled, &TFormMain::CheckBoxRunWithWindowsClick);
    // Wired last, after the global options have been pushed.
    WireEditor();
}

// Gives each listed control its member's name as objectName, including those created without
// Named. For controls already named by Named, the string is the same.
void TFormMain::NameControls() {
    const std::pair<QObject*, const char*> controls[] = {
        {ToolBar1, "ToolBar1"},
        {ToolButtonAddNewSearchItem, "ToolButtonAddNewSearchItem"},
        {ToolButtonDeleteSearchItems, "ToolButtonDeleteSearchItems"},
        {ToolButtonClearList, "ToolButtonClearList"},
        {ToolButtonSaveItem, "ToolButtonSaveItem"},
        {ListViewItems, "ListViewItems"},
        {PageControlPictures, "PageControlPictures"},
        {RadioButtonDetectPicture, "RadioButtonDetectPicture"},
        {RadioButtonDetectChange, "RadioButtonDetectChange"},
        {CheckBoxDynamic, "CheckBoxDynamic"},
        {LabelPictureFileName, "LabelPictureFileName"},
        {EditSearchForPicture, "EditSearchForPicture"},
        {ButtonSelectPicture, "ButtonSelectPicture"},
        {Label8, "Label8"},
        {ImgView321SearchFor, "ImgView321SearchFor"},
        {ButtonPickFromScreen, "ButtonPickFromScreen"},
        {ButtonSnapshotSearchFor, "ButtonSnapshotSearchFor"},
        {ButtonSearchImageCrop, "ButtonSearchImageCrop"},
        {ButtonSearchImageSave, "ButtonSearchImageSave"},
        {ImgView321SearchScreen, "ImgView321SearchScreen"},
        {ButtonSnapshotRegion, "ButtonSnapshotRegion"},
        {Button4, "Button4"},
        {Button5, "Button5"},
        {ZoomBarPictures, "ZoomBarPictures"},
        {GroupBox3, "GroupBox3"},
        {TrackBarDiffTolerance, "TrackBarDiffTolerance"},
        {Label14, "Label14"},
        {TrackBarTransparency, "TrackBarTransparency"},
        {LabelTransparencyValue, "LabelTransparencyValue"},
        {CheckBoxLog, "CheckBoxLog"},
        {GroupBox4, "GroupBox4"},
        {CheckBoxPlaySound, "CheckBoxPlaySound"},
        {CheckBoxLoopAudio, "CheckBoxLoopAudio"},
        {EditNotificationAudioFileName, "EditNotificationAudioFileName"},
        {Button2, "Button2"},
        {CheckBoxPopUpDialog, "CheckBoxPopUpDialog"},
        {CheckBoxBalloon, "CheckBoxBalloon"},
        {CheckBoxSendEMail, "CheckBoxSendEMail"},
        {Label9, "Label9"},
        {CheckBoxEMailOnce, "CheckBoxEMailOnce"},
        {CheckBoxEmailAttachScreenshot, "CheckBoxEmailAttachScreenshot"},
        {CheckBoxExecute, "CheckBoxExecute"},
        {EditExecute, "EditExecute"},
        {Button8, "Button8"},
        {CheckBoxLogFileNameAsParam, "CheckBoxLogFileNameAsParam"},
        {CheckBoxReportOnlyOnce, "CheckBoxReportOnlyOnce"},
        {GroupBoxGlobalOptions, "GroupBoxGlobalOptions"},
        {SpinEditScanTimerMins, "SpinEditScanTimerMins"},
        {SpinEditScanTimerSecs, "SpinEditScanTimerSecs"},
        {CheckBoxRunAfterScan, "CheckBoxRunAfterScan"},
        {EditRunAfterScan, "EditRunAfterScan"},
        {Button3, "Button3"},
        {CheckBoxRunWithWindows, "CheckBoxRunWithWindows"},
        {GroupBoxDetection, "GroupBoxDetection"},
        {LabelStatus, "LabelStatus"},
        {ButtonActivate, "ButtonActivate"},
        {ButtonTest, "ButtonTest"},
        {ButtonHide, "ButtonHide"},
        {ButtonExit, "ButtonExit"},
        {ProgressBar1, "ProgressBar1"},
        {LabelOpenLogFolder, "LabelOpenLogFolder"},
        {MenuFile, "MenuFile"},
        {MenuOptions, "MenuOptions"},
        {MenuEMail, "MenuEMail"},
        {MenuFileExit, "MenuFileExit"},
        {MenuOnlineHelp, "MenuOnlineHelp"},
        {MenuAbout, "MenuAbout"},
        {MenuEMailSettings, "MenuEMailSettings"},
        {TimerTrayIcon, "TimerTrayIcon"},
        {PopupMenuTrayIcon, "PopupMenuTrayIcon"},
        {DetectorEnabled1, "DetectorEnabled1"},
        {TimerStartup, "TimerStartup"},
        {TimerSplash, "TimerSplash"},
    };
    // A member that is still null when this runs is skipped, not dereferenced, and stays unnamed
    // until NameControls is called again after it exists.
    for (const auto& [control, name] : controls)
        if (control != nullptr)
            control->setObjectName(QLatin1String(name));
}
