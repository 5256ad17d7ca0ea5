// The item set of the main window: loading every item file, saving, the active state, and the tool
// bar's add, delete and clear commands with their questions and messages.
#pragma once

#include "app/core/Dialogs.h"
#include "app/core/SearchItemEditor.h"
#include "app/core/SearchItemList.h"

#include <QItemSelectionModel>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class TSearchItems : public QObject {
    Q_OBJECT
public:
    // Where the editor's current values come from (the defaults of loading and adding).
    using TDefaultsSource = std::function<TItemEditorDefaults()>;

    TSearchItems(TDialogs& dialogs, TDefaultsSource defaults, QObject* parent = nullptr);

    TSearchItemList& List() { return FList; }
    const TSearchItemList& List() const { return FList; }
    QItemSelectionModel& Selection() { return FSelection; }
    // The selected row's item, null when none.
    TSearchItemPtr SelectedItem() const;
    // Selects the row (the view's number), or nothing when there is no such row.
    void Select(int row);
    // Selects the item's row, or nothing when it is null or no longer listed.
    void Select(const TSearchItemData* item);

    // Every "*.gwsi" file of the items folder, by name.
    void LoadSearchItems();
    // Appends the row of one item file.
    void LoadSearchItem(const QString& fileName);
    // Writes the whole item; "Active" from its row's check box. Throws EProfileError.
    void SaveSearchItem(const TSearchItemData& item);
    // Writes only "Active", and only when the row's file exists.
    void SaveSearchItemActiveStatus(int row);
    // The item with exactly this name, null when none.
    TSearchItemPtr FindSearchItem(const QString& itemName) const;
    // A row has this name (ignoring case), or the file this name would get (ignoring case).
    bool SearchItemExists(const QString& itemName) const;
    // Lists and saves a new item; false, and nothing changed, when SearchItemExists. A file that cannot
    // be written takes its row back out and throws EProfileError.
    bool AddNewSearchItem(const QString& itemName);
    // Every item file of the folder, listed or not, to the trash.
    void DeleteAllSearchItemSettingsFiles();

    // Tool bar commands.
    void AddNewSearchItemCommand(); // asks for a name until it is free or the user cancels
    void DeleteSearchItemsCommand();
    void ClearListCommand();
    // An item no longer listed is left alone by the commands below (they return false).
    // The editor's save command: the controls' values into the item, its file written, its row texts
    // and image updated. Returns whether "Test" may run it. Throws EProfileError.
    bool SaveEditedItem(TSearchItemData& item, const TItemEditorValues& values);
    // A picture picked on the screen: the item searches for it from now on, and with an area also only
    // there; its file is written and its row texts and image updated. The editor's other controls keep
    // what they show. Returns whether "Test" may run it. Throws EProfileError.
    bool SetPickedPicture(TSearchItemData& item, const QString& fileName,
                          const std::optional<TPictureRegion>& area);
    // Gives the item a new name and moves it to that name's file. A name another row has (or whose file
    // another row uses) is refused with a box; a file of that name that no row lists is replaced only
    // when the user agrees. False when nothing changed. Throws EProfileError.
    bool RenameSearchItem(TSearchItemData& item, const QString& newName);
    void RenameSearchItemCommand(); // asks for the selected row's new name

    // The row image of the item's row; nothing when it is no longer listed.
    void SetItemImage(const TSearchItemData& item, TItemImage image);

    // Space in the list: ticks or unticks the selected row, saving it as a click on its box does.
    void ToggleSelectedActive();

    // Runs test (the "Test" scan of the item) with the item searching for picture, the one the editor
    // names, in place of its stored picture, which it gets back afterwards. Saving or renaming the
    // item meanwhile writes its stored picture (a save: the editor's, which then is the stored one).
    // While one test runs, another does nothing.
    void TestWithPicture(const TSearchItemPtr& item, const QString& picture,
                         const std::function<void()>& test);

private:
    // The check-box event: saves the active state; a refused write is shown, not thrown.
    void ListViewItemsItemChecked(int row);
    void CurrentRowChanged(const QModelIndex& current);
    // After a change of the item: its file written and its row's texts and image updated.
    void SaveStoredItem(const TSearchItemData& item);

    // The item under test and the picture it is to get back.
    struct TTestPicture {
        TSearchItemPtr Item;
        QString Stored;
    };

    TDialogs& FDialogs;
    TDefaultsSource FDefaults;
    std::optional<TTestPicture> FTestPicture;
    TSearchItemList FList;
    QItemSelectionModel FSelection;
};
