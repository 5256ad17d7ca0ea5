// The item list of the main window and the editor controls it reads its defaults from.
#include "app/ui/FormMain.h"

#include "app/ui/FormScaling.h"

#include "app/ui/AppIcons.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolBar>
#include <QTreeView>

// Fills a defaults object from the editor controls through the overload of Read that takes one.
TItemEditorDefaults TFormMain::CurrentItemDefaults() const {
    TItemEditorDefaults defaults;
    FEditorControls->Read(defaults);
    return defaults;
}

// Rebuilds both image lists, then the tray icons. Button icons are 24 pixels at 96 dpi scaled by
// ProgramScaling, so 144 gives 36. Item icons start from 16, so 144 gives 24. The order of the
// names fixes each icon's index.
void TFormMain::LoadIcons() {
    FImageListButtons.clear();
    FImageListItems.clear();
    for (const char* name : {"06ADD", "07REMOVE", "05X", "04CHECK"})
        LoadIconToImageList(QString::fromLatin1(name), FImageListButtons, 24 * ProgramScaling() / 96,
                            24 * ProgramScaling() / 96);
    for (const char* name : {"04CHECK", "05X", "06WARNING"})
        LoadIconToImageList(QString::fromLatin1(name), FImageListItems, 16 * ProgramScaling() / 96,
                            16 * ProgramScaling() / 96);
    // The tray's pictures; a name that cannot be drawn leaves that icon empty.
    const auto trayIcon = [](const char* name) {
        QIcon icon;
        // Sizes whose image is null are skipped, so a tray icon can hold fewer than six pixmaps.
        for (int size : {16, 22, 24, 32, 48, 64}) {
            const QImage image = LoadAppIconImage(QString::fromLatin1(name), size);
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image));
        }
        return icon;
    };
    TrayIconDefault = trayIcon("01TRAYICONDEFAULT");
    TrayIconNotification = trayIcon("03TRAYICONNOTIFICATION");
    TrayIconActive = trayIcon("08TRAYICONON");

    QAction* const buttons[] = {ToolButtonAddNewSearchItem, ToolButtonDeleteSearchItems, ToolButtonClearList,
                                ToolButtonSaveItem};
    // If fewer than four button images are in the list, the later actions are left without icons.
    for (int i = 0; i < 4 && i < FImageListButtons.size(); ++i)
        buttons[i]->setIcon(FImageListButtons[i]);
    // The item list asks for images by index. An index outside FImageListItems gets an empty
    // QVariant.
    FSearchItems->List().SetImageProvider([this](int imageIndex) -> QVariant {
        if (imageIndex < 0 || imageIndex >= FImageListItems.size())
            return {};
        return FImageListItems[imageIndex];
    });
}

void TFormMain::LoadSearchItems() {
    FSearchItems->LoadSearchItems();
}

void TFormMain::ToolButtonAddNewSearchItemClick() {
    FSearchItems->AddNewSearchItemCommand();
}

void TFormMain::ToolButtonDeleteSearchItemsClick() {
    FSearchItems->DeleteSearchItemsCommand();
}

void TFormMain::ToolButtonClearListClick() {
    FSearchItems->ClearListCommand();
}

// Shows the slider's position as a pixel count; for example, 5 gives "5 pixels".
void TFormMain::TrackBarDiffToleranceChange() {
    const int position = TrackBarDiffTolerance->value();
    Label14->setText(QStringLiteral("%1 pixels").arg(position));
}

void TFormMain::TrackBarTransparencyChange() {
    const int position = TrackBarTransparency->value();
    LabelTransparencyValue->setText(QStringLiteral("%1 values").arg(position));
}

// Enables the picture-source controls only in picture detection mode. Leaving that mode also
// disables Test, but entering it does not enable Test.
void TFormMain::RadioButtonDetectPictureClick() {
    const bool picture = RadioButtonDetectPicture->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{
             LabelPictureFileName, EditSearchForPicture, ButtonSelectPicture, Label8, ButtonSnapshotSearchFor,
             ButtonPickFromScreen, ButtonSearchImageCrop, ButtonSearchImageSave})
        control->setEnabled(picture);
    if (!picture)
        ButtonTest->setEnabled(false);
}

// Space toggles the selected item's active state, F2 renames it and Delete deletes, each through
// RunHandler. Returning true tells the filter that the key was used.
bool TFormMain::ListViewItemsKeyDown(int key) {
    switch (key) {
    case Qt::Key_Space:
        RunHandler([this] { FSearchItems->ToggleSelectedActive(); });
        return true;
    case Qt::Key_F2:
        RunHandler([this] { FSearchItems->RenameSearchItemCommand(); });
        return true;
    case Qt::Key_Delete:
        RunHandler([this] { ToolButtonDeleteSearchItemsClick(); });
        return true;
    default:
        return false;
    }
}

// Only key presses without modifiers in the list view are handled here. With Shift or Ctrl, these
// keys go on to the base class filter.
bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListViewItems && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier && ListViewItemsKeyDown(key->key()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
