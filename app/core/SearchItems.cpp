#include "app/core/SearchItems.h"

#include "app/core/SearchItemFile.h"
#include "app/core/SettingsFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QStringList ItemFilePattern{QStringLiteral("*.gwsi")};

// Every item file, also one whose name starts with a dot (an item named "" is stored as ".gwsi").
QFileInfoList ItemFiles() {
    QDir folder(GetSearchItemsFolder());
    // Listed by name, as the Windows file systems return them; raw directory order here is hash order.
    return folder.entryInfoList(ItemFilePattern, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                QDir::Name | QDir::IgnoreCase);
}

// Deleted item files go to the desktop's trash, so a slip (one key) can be undone; they are deleted only
// where there is no trash. A file that cannot be removed is left silently.
void RemoveItemFile(const QString& fileName) {
    if (QFileInfo::exists(fileName) && !QFile::moveToTrash(fileName))
        QFile::remove(fileName);
}

} // namespace

TSearchItems::TSearchItems(TDialogs& dialogs, TDefaultsSource defaults, QObject* parent)
    : QObject(parent), FDialogs(dialogs), FDefaults(std::move(defaults)), FList(this), FSelection(&FList) {
    connect(&FList, &TSearchItemList::ItemChecked, this, &TSearchItems::ListViewItemsItemChecked);
    connect(&FSelection, &QItemSelectionModel::currentRowChanged, this, &TSearchItems::CurrentRowChanged);
}

void TSearchItems::ListViewItemsItemChecked(int row) {
    // Reached from inside the list view's event handling, which must not see an exception.
    try {
        SaveSearchItemActiveStatus(row);
    } catch (const std::exception& error) {
        // The box shows what the file holds, which is what a scan after a restart would use.
        if (const TSearchItemData* item = FList.Item(row))
            FList.SetChecked(row, LoadSearchItemActiveFlag(item->FileName, !FList.Checked(row)), false);
        FDialogs.MessageBox(QString::fromUtf8(error.what()), miError, mbOK);
    }
}

TSearchItemPtr TSearchItems::SelectedItem() const {
    const QModelIndexList rows = FSelection.selectedRows();
    return rows.isEmpty() ? nullptr : FList.SharedItem(rows.first().row());
}

void TSearchItems::Select(int row) {
    if (row < 0 || row >= FList.Count()) {
        FSelection.clearCurrentIndex();
        FSelection.clearSelection();
        return;
    }
    FSelection.setCurrentIndex(FList.index(row, icCheck),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TSearchItems::Select(const TSearchItemData* item) {
    Select(item != nullptr ? FList.RowOf(item) : -1);
}

void TSearchItems::CurrentRowChanged(const QModelIndex& current) {
    // A view draws its current row much like a selected one (and makes the first row current when it
    // gets the focus): the row that looks chosen is the one the commands work on.
    if (current.isValid() && !FSelection.isRowSelected(current.row()))
        FSelection.select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TSearchItems::ToggleSelectedActive() {
    const int row = FList.RowOf(SelectedItem().get());
    if (row >= 0)
        FList.SetChecked(row, !FList.Checked(row));
}

void TSearchItems::LoadSearchItems() {
    for (const QFileInfo& file : ItemFiles())
        LoadSearchItem(GetSearchItemsFolder() + file.fileName());
}

void TSearchItems::LoadSearchItem(const QString& fileName) {
    QString readError;
    auto item = LoadSearchItemFile(fileName, FDefaults(), &readError);
    if (!readError.isEmpty())
        qWarning("%s", qUtf8Printable(readError));
    const bool active = item->Active;
    const QString name = item->SearchItemName;
    const QString detectType = DetectTypeText(item->DetectType);
    const QString scanArea = ScanAreaText(*item);
    const TItemImage image = ItemImage(*item);
    FList.Append(std::move(item), active, image, name, detectType, scanArea);
}

void TSearchItems::SaveSearchItem(const TSearchItemData& item) {
    const int row = FList.RowOf(&item);
    if (row < 0)
        return;
    // The folder made at start-up may have been removed since.
    QDir().mkpath(QFileInfo(item.FileName).absolutePath());
    if (FTestPicture && FTestPicture->Item.get() == &item) {
        TSearchItemData stored = item;
        stored.SearchPictureFileName = FTestPicture->Stored;
        SaveSearchItemFile(stored, FList.Checked(row));
        return;
    }
    SaveSearchItemFile(item, FList.Checked(row));
}

void TSearchItems::SaveSearchItemActiveStatus(int row) {
    const TSearchItemData* item = FList.Item(row);
    if (item == nullptr || !QFileInfo(item->FileName).isFile())
        return;
    SaveSearchItemActiveFlag(item->FileName, FList.Checked(row));
}

TSearchItemPtr TSearchItems::FindSearchItem(const QString& itemName) const {
    for (int row = 0; row < FList.Count(); ++row)
        if (FList.Item(row)->SearchItemName == itemName)
            return FList.SharedItem(row);
    return nullptr;
}

bool TSearchItems::SearchItemExists(const QString& itemName) const {
    const QString fileName = GetSearchItemFileName(itemName);
    for (int row = 0; row < FList.Count(); ++row) {
        const TSearchItemData* item = FList.Item(row);
        if (item->SearchItemName.compare(itemName, Qt::CaseInsensitive) == 0 ||
            item->FileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool TSearchItems::AddNewSearchItem(const QString& itemName) {
    if (SearchItemExists(itemName))
        return false;
    auto item = NewSearchItem(itemName, GetSearchItemFileName(itemName), FDefaults());
    const int row = FList.Append(std::move(item), false, iiNotReady, itemName, DetectTypeText(dtPicture),
                                 QStringLiteral("Entire screen"));
    try {
        SaveSearchItem(*FList.Item(row));
    } catch (...) {
        // A row without its file would be lost at the next start and could not be saved either.
        FList.Remove(row);
        throw;
    }
    return true;
}

void TSearchItems::DeleteAllSearchItemSettingsFiles() {
    for (const QFileInfo& file : ItemFiles())
        RemoveItemFile(file.absoluteFilePath());
}

void TSearchItems::AddNewSearchItemCommand() {
    QString name = QStringLiteral("New search item %1").arg(FList.Count() + 1);
    // A taken name asks again with the text just entered, without a message.
    while (
        FDialogs.InputQuery(QStringLiteral("Create new search item"), QStringLiteral("Item name:"), name)) {
        if (AddNewSearchItem(name))
            return;
    }
}

void TSearchItems::DeleteSearchItemsCommand() {
    const QModelIndexList selected = FSelection.selectedRows();
    if (selected.isEmpty()) {
        FDialogs.MessageBox(QStringLiteral("Please select a search item first!"), miInformation, mbCancel);
        return;
    }
    std::vector<int> rows;
    for (const QModelIndex& index : selected)
        rows.push_back(index.row());
    std::sort(rows.rbegin(), rows.rend());
    for (const int row : rows)
        RemoveItemFile(FList.Item(row)->FileName);
    for (const int row : rows)
        FList.Remove(row);
    // The view makes a neighbour current; a deletion leaves nothing chosen.
    Select(-1);
}

void TSearchItems::ClearListCommand() {
    if (FList.Count() == 0) {
        FDialogs.MessageBox(QStringLiteral("Search item list is empty!"), miInformation, mbCancel);
        return;
    }
    if (FDialogs.MessageBox(QStringLiteral("Are you sure you wish to delete all search items?"),
                            miConfirmation, mbYes | mbCancel, mbCancel) != mbYes)
        return;
    DeleteAllSearchItemSettingsFiles();
    FList.Clear();
}

bool TSearchItems::SaveEditedItem(TSearchItemData& item, const TItemEditorValues& values) {
    if (FList.RowOf(&item) < 0)
        return false;
    ApplyEditorValues(values, item);
    if (FTestPicture && FTestPicture->Item.get() == &item)
        FTestPicture->Stored = item.SearchPictureFileName;
    SaveStoredItem(item);
    return TestButtonEnabled(item);
}

bool TSearchItems::SetPickedPicture(TSearchItemData& item, const QString& fileName,
                                    const std::optional<TPictureRegion>& area) {
    if (FList.RowOf(&item) < 0)
        return false;
    item.SearchPictureFileName = fileName;
    item.DetectType = dtPicture;
    if (FTestPicture && FTestPicture->Item.get() == &item)
        FTestPicture->Stored = fileName;
    if (area) {
        item.CropSearchScreen = true;
        StoreRegion(*area, item);
    }
    SaveStoredItem(item);
    return TestButtonEnabled(item);
}

void TSearchItems::SaveStoredItem(const TSearchItemData& item) {
    const int row = FList.RowOf(&item);
    FList.SetSubItem(row, icDetectType, DetectTypeText(item.DetectType));
    SaveSearchItem(item);
    FList.SetImageIndex(row, ItemImage(item));
    FList.SetSubItem(row, icScanArea, ScanAreaText(item));
}

void TSearchItems::SetItemImage(const TSearchItemData& item, TItemImage image) {
    FList.SetImageIndex(FList.RowOf(&item), image);
}

void TSearchItems::TestWithPicture(const TSearchItemPtr& item, const QString& picture,
                                   const std::function<void()>& test) {
    if (!item || FList.RowOf(item.get()) < 0 || FTestPicture)
        return;
    FTestPicture = TTestPicture{item, item->SearchPictureFileName};
    item->SearchPictureFileName = picture;
    // Given back however the test ends.
    struct TGiveBack {
        std::optional<TTestPicture>& Test;
        ~TGiveBack() {
            Test->Item->SearchPictureFileName = Test->Stored;
            Test.reset();
        }
    } giveBack{FTestPicture};
    test();
}

bool TSearchItems::RenameSearchItem(TSearchItemData& item, const QString& newName) {
    if (FList.RowOf(&item) < 0)
        return false;
    const QString newFileName = GetSearchItemFileName(newName);
    for (int other = 0; other < FList.Count(); ++other) {
        const TSearchItemData* otherItem = FList.Item(other);
        if (otherItem == &item)
            continue;
        if (otherItem->SearchItemName.compare(newName, Qt::CaseInsensitive) == 0 ||
            otherItem->FileName.compare(newFileName, Qt::CaseInsensitive) == 0) {
            FDialogs.MessageBox(
                QStringLiteral("A search item named \"%1\" already exists!").arg(otherItem->SearchItemName),
                miWarning, mbOK);
            return false;
        }
    }
    const bool sameFile = item.FileName == newFileName;
    if (!sameFile && QFileInfo::exists(newFileName) &&
        FDialogs.MessageBox(QStringLiteral("The file \"%1\" already exists and belongs to no listed search "
                                           "item.\r\nReplace it?")
                                .arg(newFileName),
                            miConfirmation, mbYes | mbCancel, mbCancel) != mbYes)
        return false;
    const QString oldName = item.SearchItemName;
    const QString oldFileName = item.FileName;
    item.SearchItemName = newName;
    item.FileName = newFileName;
    try {
        SaveSearchItem(item);
    } catch (...) {
        // The old file is untouched: the item stays what it was.
        item.SearchItemName = oldName;
        item.FileName = oldFileName;
        throw;
    }
    // Only once the new file holds the item does the old one go.
    if (!sameFile)
        QFile::remove(oldFileName);
    FList.SetSubItem(FList.RowOf(&item), icName, newName);
    return true;
}

void TSearchItems::RenameSearchItemCommand() {
    const TSearchItemPtr item = SelectedItem();
    if (item == nullptr) {
        FDialogs.MessageBox(QStringLiteral("Please select a search item first!"), miInformation, mbCancel);
        return;
    }
    QString name = item->SearchItemName;
    while (FDialogs.InputQuery(QStringLiteral("Rename search item"), QStringLiteral("Item name:"), name)) {
        if (RenameSearchItem(*item, name))
            return;
    }
}
