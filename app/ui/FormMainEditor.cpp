// The search item editor: filling the controls from the selected item, the save command, the file
// pickers, snapshots, the crop, saving the picture view as the search picture and the scan region.
#include "app/ui/FormMain.h"
#include "app/ui/ScreenGeometry.h"

#include "app/capture/ScreenCapture.h"
#include "app/core/ScreenPick.h"
#include "app/ui/ImageView.h"
#include "app/ui/ScreenPickOverlay.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

#include <cstring>
#include <utility>

namespace {

// Shown in the scan-region view each time an item becomes the edited one, right after that view's
// selection is removed, so the view starts from this hint rather than from an old mark.
const QString RegionHint = QStringLiteral(
    "Click 'Take snapshot' and specify a region if needed and click 'Use selected region when scanning'.");
// Shown in place of the search picture whenever the editor's file name is not an existing file.
const QString PictureHint =
    QStringLiteral("Please select a search for picture or snapshot the screen and specify a region and click "
                   "'Save current image as the search image...'");

} // namespace

// Connects the editor's controls and buttons to their handlers. Live controls write each change
// straight into the selected item through Read(key, item); with nothing selected, a change stays
// in the control only.
void TFormMain::WireEditor() {
    FEditorControls = std::make_unique<TItemEditorControls>(*this);
    FEditorControls->WatchLive(this, [this](const TSearchItemKey& key) {
        if (const TSearchItemPtr item = FSearchItems->SelectedItem())
            FEditorControls->Read(key, *item);
    });
    Wire(ToolButtonSaveItem, &QAction::triggered, &TFormMain::ToolButtonSaveItemClick);
    Wire(ButtonSelectPicture, &QPushButton::clicked, &TFormMain::ButtonSelectPictureClick);
    Wire(Button2, &QPushButton::clicked, &TFormMain::Button2Click);
    Wire(Button8, &QPushButton::clicked, &TFormMain::Button8Click);
    Wire(ButtonSnapshotSearchFor, &QPushButton::clicked, &TFormMain::ButtonSnapshotSearchForClick);
    Wire(ButtonPickFromScreen, &QPushButton::clicked, &TFormMain::ButtonPickFromScreenClick);
    Wire(ButtonSnapshotRegion, &QPushButton::clicked, &TFormMain::ButtonSnapshotRegionClick);
    Wire(ButtonSearchImageCrop, &QPushButton::clicked, &TFormMain::ButtonSearchImageCropClick);
    Wire(ButtonSearchImageSave, &QPushButton::clicked, &TFormMain::ButtonSearchImageSaveClick);
    Wire(Button4, &QPushButton::clicked, &TFormMain::Button4Click);
    Wire(Button5, &QPushButton::clicked, &TFormMain::Button5Click);
    Wire(ImgView321SearchScreen, &TImageView::SelectionDragged,
         &TFormMain::ImgView321SearchScreenSelectionDragged);
    // Three signals lead to SelectionChanged. It returns at once when the selected item is still
    // the edited one, so a repeated signal does no harm.
    Wire(&FSearchItems->Selection(), &QItemSelectionModel::selectionChanged, &TFormMain::SelectionChanged);
    // Removing rows can drop the selection without a selection signal.
    Wire(&FSearchItems->List(), &QAbstractItemModel::rowsRemoved, &TFormMain::SelectionChanged);
    Wire(&FSearchItems->List(), &QAbstractItemModel::modelReset, &TFormMain::SelectionChanged);
}

// Keeps FEditedItem equal to the list's selected item. The item being left is taken out of
// FEditedItem and its editor disabled before the new item's values are shown.
void TFormMain::SelectionChanged() {
    TSearchItemPtr item = FSearchItems->SelectedItem();
    if (item == FEditedItem)
        return;
    if (FEditedItem != nullptr) {
        // FEditedItem is cleared before the deselect call, so nothing that runs during that call
        // takes the left item for the edited one.
        const TSearchItemPtr left = std::exchange(FEditedItem, nullptr);
        ListViewItemsSelectItem(left.get(), false);
    }
    FEditedItem = std::move(item);
    if (FEditedItem != nullptr)
        ListViewItemsSelectItem(FEditedItem.get(), true);
}

// Copies the controls' current contents into a fresh values object, which is the form the save
// command hands to SaveEditedItem.
TItemEditorValues TFormMain::CurrentEditorValues() const {
    TItemEditorValues values;
    FEditorControls->Read(values);
    return values;
}

void TFormMain::ShowEditorValues(const TItemEditorValues& values) {
    // A live control's change handler stores its value, limited to its range, back into the item.
    FEditorControls->Show(values);
}

// Enables the picture pages and the two group boxes only while an item is selected. Test starts
// disabled and comes back only for a selected item that passes TestButtonEnabled. The last call
// reapplies the detect-picture radio, which disables the picture controls again when that mode is
// off.
void TFormMain::ListViewItemsSelectItem(const TSearchItemData* item, bool selected) {
    for (QWidget* control : std::initializer_list<QWidget*>{PageControlPictures, GroupBox3, GroupBox4})
        control->setEnabled(selected);
    ButtonTest->setEnabled(false);
    if (selected && item != nullptr) {
        ButtonTest->setEnabled(TestButtonEnabled(*item));
        ShowEditorValues(EditorValuesOf(*item));
        // The picture is loaded from the file name that ShowEditorValues has just put into the
        // editor, so these two calls must stay in this order.
        LoadAndDisplaySearchPicture();
        ImgView321SearchScreen->RemoveSelection();
        ImgView321SearchScreen->DisplayHintNote(RegionHint);
    } else {
        ImgView321SearchFor->DisplayHintNote(QStringLiteral("Please select a search item."));
    }
    RadioButtonDetectPictureClick();
}

// Writes the editor's values into the selected item. Test is then enabled exactly when
// SaveEditedItem reports the item as testable.
void TFormMain::ToolButtonSaveItemClick() {
    const TSearchItemPtr item = FSearchItems->SelectedItem();
    if (item == nullptr) {
        FDialogs.MessageBox(QStringLiteral("Please select a search item first!"), miInformation, mbCancel);
        return;
    }
    ButtonTest->setEnabled(FSearchItems->SaveEditedItem(*item, CurrentEditorValues()));
}

// Loads the file the editor names, not the item's stored one. A readable file marks the selected
// item ready. An existing file that cannot be read shows an empty bitmap and marks the item not
// ready. A name that is not a file only shows the hint and leaves the item's image unchanged.
void TFormMain::LoadAndDisplaySearchPicture() {
    const QString fileName = EditSearchForPicture->text();
    if (!QFileInfo(fileName).isFile()) {
        ImgView321SearchFor->DisplayHintNote(PictureHint);
        return;
    }
    TBitmap32 picture;
    const bool loaded = LoadSearchPicture(fileName, picture);
    ImgView321SearchFor->SetBitmap(loaded ? picture : TBitmap32());
    if (const TSearchItemPtr item = FSearchItems->SelectedItem())
        FSearchItems->SetItemImage(*item, loaded ? iiReady : iiNotReady);
}

// The dialog proposes the current name only if that name is an existing file. After a choice the
// picture is shown at once.
void TFormMain::ButtonSelectPictureClick() {
    QString fileName = EditSearchForPicture->text();
    if (!QFileInfo(fileName).isFile())
        fileName.clear(); // the placeholder text is no name to propose
    if (!FDialogs.OpenFileDialog(QString(), fileName))
        return;
    EditSearchForPicture->setText(fileName);
    LoadAndDisplaySearchPicture();
    // The item's stored picture decides until the item is saved.
    const TSearchItemPtr item = FSearchItems->SelectedItem();
    ButtonTest->setEnabled(item != nullptr && TestButtonEnabled(*item));
}

// Picks the notification sound with the audio filter. A cancelled dialog leaves the field as it
// was.
void TFormMain::Button2Click() {
    QString fileName = EditNotificationAudioFileName->text();
    if (!QFileInfo(fileName).isFile())
        fileName.clear();
    if (FDialogs.OpenFileDialog(QString::fromLatin1(AudioFileFilter), fileName))
        EditNotificationAudioFileName->setText(fileName);
}

void TFormMain::Button8Click() {
    QString fileName = EditExecute->text();
    if (!QFileInfo(fileName).isFile())
        fileName.clear();
    if (FDialogs.OpenFileDialog(QString::fromLatin1(ProgramFileFilter), fileName))
        EditExecute->setText(fileName);
}

// Returns false on failure and leaves the reason in error.
bool TFormMain::CaptureDesktop(TCapturedScreen& screen, std::string& error) {
    return FApp.SnapshotCapture().Capture(screen, error);
}

// Captures the desktop while this program's windows are hidden for the inner block only, then
// copies the pixels into a bitmap for the given view. On failure the error is shown, false is
// returned and the view keeps its picture.
bool TFormMain::TakeSnapshot(TImageView& view) {
    TCapturedScreen screen;
    std::string error;
    bool captured = false;
    {
        // The snapshot shows the desktop, not this window with its last snapshot in it.
        const TOwnWindowsHidden hidden;
        captured = FApp.SnapshotCapture().Capture(screen, error);
    }
    if (!captured) {
        FDialogs.MessageBox(QString::fromStdString(error), miError, mbOK);
        return false;
    }
    TBitmap32 picture;
    // The whole bitmap is overwritten, so the copy relies on Pixels holding exactly Width times
    // Height 32-bit pixels. For example, 1920 by 1080 gives 2,073,600 pixels, which is 8,294,400
    // bytes.
    picture.SetSizeForOverwrite(screen.Width, screen.Height);
    std::memcpy(picture.Bits(), screen.Pixels.data(), screen.Pixels.size() * sizeof(uint32_t));
    view.SetBitmap(picture);
    return true;
}

// Turns a part of a frozen desktop into the selected item's search picture. Capture and pick both
// happen with this program's windows hidden. The pick is saved as a file in the pictures folder.
// The item gets that file and, if watch-around was chosen, an area around it. The editor then
// switches to picture detection and shows the new picture.
void TFormMain::ButtonPickFromScreenClick() {
    const TSearchItemPtr item = FSearchItems->SelectedItem();
    if (item == nullptr) {
        FDialogs.MessageBox(QStringLiteral("Please select a detect picture search item first!"), miWarning,
                            mbOK);
        return;
    }
    TCapturedScreen screen;
    std::string error;
    bool captured = false;
    std::optional<TScreenPickResult> picked;
    {
        // The program's windows stay out of sight while the frozen desktop is shown, and come back as they
        // were whatever the user chose.
        const TOwnWindowsHidden hidden;
        captured = CaptureDesktop(screen, error);
        // The frozen desktop is drawn composed when the environment's chosen capture backend is
        // the portal, and onto the root window for any other backend.
        const bool composed =
            ChooseCaptureBackend(TCaptureEnvironment::FromProcess()).Backend == TCaptureBackend::cbPortal;
        if (captured)
            picked = PickOnFrozenScreen(screen, composed ? dlComposed : dlRootWindow, FPickWatchAround);
    }
    if (!captured) {
        FDialogs.MessageBox(QString::fromStdString(error), miError, mbOK);
        return;
    }
    // Without a pick, the item and the remembered watch-around choice stay as they were, and no
    // message is shown.
    if (!picked)
        return;
    // The watch-around choice is kept and passed to the next pick.
    FPickWatchAround = picked->WatchAround;
    TBitmap32 desktop;
    desktop.SetSizeForOverwrite(screen.Width, screen.Height);
    std::memcpy(desktop.Bits(), screen.Pixels.data(), screen.Pixels.size() * sizeof(uint32_t));
    TBitmap32 cropped;
    // A pick that cannot be cropped from the desktop ends the command without a message and
    // without saving a file.
    if (!CropPicture(desktop, picked->Picked, cropped))
        return;
    const QString folder = GetPicturesFolder();
    QDir().mkpath(folder);
    const QString fileName = PickedPictureFileName(folder, item->SearchItemName);
    SaveSearchPicture(cropped, fileName);
    std::optional<TPictureRegion> area;
    if (picked->WatchAround)
        area = AreaAround(picked->Picked, PickAreaMargin, screen.Width, screen.Height);
    const bool testable = FSearchItems->SetPickedPicture(*item, fileName, area);
    EditSearchForPicture->setText(fileName);
    RadioButtonDetectPicture->setChecked(true);
    ImgView321SearchFor->RemoveSelection();
    LoadAndDisplaySearchPicture();
    ButtonTest->setEnabled(testable);
}

// Replaces the search picture view with a desktop snapshot. Nothing is written to a file until the
// save button is used.
void TFormMain::ButtonSnapshotSearchForClick() {
    TakeSnapshot(*ImgView321SearchFor);
}

// After a snapshot of the scan region, an item that already limits its scan draws its stored
// region over the new snapshot.
void TFormMain::ButtonSnapshotRegionClick() {
    if (!TakeSnapshot(*ImgView321SearchScreen))
        return;
    const TSearchItemPtr item = FSearchItems->SelectedItem();
    if (item != nullptr && item->CropSearchScreen)
        ImgView321SearchScreen->DrawStoredRegion(StoredRegionOf(*item));
}

// Crops the picture view to the marked rectangle. With no mark, or a crop that fails, only a
// message is shown and the view keeps its picture.
void TFormMain::ButtonSearchImageCropClick() {
    TPictureRegion region;
    TBitmap32 cropped;
    // An empty rectangle marks nothing either: a crop to it would leave no picture to save.
    if (!ImgView321SearchFor->Selection().CropRegion(region) ||
        !CropPicture(ImgView321SearchFor->Bitmap(), region, cropped)) {
        FDialogs.MessageBox(QStringLiteral("Please mark a region first!"), miInformation, mbOK);
        return;
    }
    ImgView321SearchFor->RemoveSelection();
    ImgView321SearchFor->SetBitmap(cropped);
}

// Saves whatever the view shows, a snapshot or a crop, under the chosen name, which defaults to
// the .bmp extension. That file then becomes the editor's picture. Test still follows the item's
// stored picture, because the item itself is not saved here.
void TFormMain::ButtonSearchImageSaveClick() {
    QString fileName = QString::fromLatin1(SearchImageProposal);
    if (!FDialogs.SaveFileDialog(QString::fromLatin1(SearchImageFilter), QStringLiteral(".bmp"), fileName))
        return;
    SaveSearchPicture(ImgView321SearchFor->Bitmap(), fileName);
    EditSearchForPicture->setText(fileName);
    const TSearchItemPtr item = FSearchItems->SelectedItem();
    ButtonTest->setEnabled(item != nullptr && TestButtonEnabled(*item));
}

// Turns on the limited scan for the selected item, using the region that dragging has already
// stored, and reports the area as ScanAreaSetText words it.
void TFormMain::Button4Click() {
    const TSearchItemPtr item = FSearchItems->SelectedItem();
    if (item == nullptr)
        return;
    item->CropSearchScreen = true;
    FDialogs.MessageBox(ScanAreaSetText(*item), miInformation, mbOK);
}

// Resets scanning to the whole screen and saves the settings at once. The view's selection and
// stored region are cleared even when no item is selected.
void TFormMain::Button5Click() {
    ImgView321SearchScreen->RemoveSelection();
    if (const TSearchItemPtr item = FSearchItems->SelectedItem()) {
        item->CropSearchScreen = false;
        StoreRegion({}, *item);
    }
    ImgView321SearchScreen->Selection().ResetStored();
    SaveSettings();
    FDialogs.MessageBox(QStringLiteral("Scan area re-set to entire screen."), miInformation, mbOK);
}

// Runs on each drag in the scan view and stores the region into the selected item. It does not
// turn on the limited scan; Button4 does that.
void TFormMain::ImgView321SearchScreenSelectionDragged() {
    if (const TSearchItemPtr item = FSearchItems->SelectedItem())
        StoreRegion(ImgView321SearchScreen->Selection().StoredRegion(), *item);
}
