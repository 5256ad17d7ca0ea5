/*
 * Tests TSearchItems, which keeps the items of the items folder in a TSearchItemList model, and
 * its commands: loading, adding with name queries, check-box writes, deleting and clearing into
 * the desktop trash, errors on refused writes, and TestWithPicture. The fixture points HOME at the
 * test root and builds TSearchItems with a TScriptedDialogs object and a lambda that reads the
 * fixture's Editor values each time it is called, so a test sets Editor before an add to shape the
 * new item. The scripted dialogs record each call in Calls and answer from QueryAnswers and
 * MessageAnswers, and an empty query script acts as Cancel. Items are held by shared pointers and
 * commands take items, not row numbers, so an item stays valid while rows before it are removed.
 */
#include "TestSupport.h"

#include "app/core/SearchItemFile.h"
#include "app/core/SearchItems.h"
#include "app/core/SettingsFolder.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace {

class SearchItemsTest : public TDataFolderTest {
protected:
    void SetUp() override {
        TDataFolderTest::SetUp();
        // The trash of a file outside the home's file system is that file system's own: a home beside the
        // data folder keeps every trashed file in $XDG_DATA_HOME/Trash.
        FOldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(Root()));
        // The lambda captures the fixture, not a copy of Editor, so changes a test makes after
        // SetUp still reach new items.
        FItems = std::make_unique<TSearchItems>(Dialogs, [this] { return Editor; });
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the items object goes first, then HOME,
        // then the base fixture.
        FItems.reset();
        qputenv("HOME", FOldHome);
        TDataFolderTest::TearDown();
    }
    TSearchItems& Items() { return *FItems; }
    TSearchItemList& List() { return FItems->List(); }
    // Rows are read in list order, so comparing these names also checks the sorting.
    QStringList Names() const {
        QStringList names;
        for (int row = 0; row < FItems->List().Count(); ++row)
            names << FItems->List().SubItem(row, icName);
        return names;
    }
    // Where the desktop's trash keeps a file moved there.
    QString TrashedFile(const QString& name) const {
        // Assumes $XDG_DATA_HOME points at Root()/data, which is where the SetUp comment says
        // trashed files go.
        return Root() + QStringLiteral("/data/Trash/files/") + name;
    }
    QString ItemFile(const QString& name, const QByteArray& content) {
        return WriteFile(ItemsFolder() + name, content);
    }

    // Public so tests can script the answers and inspect the recorded calls.
    TScriptedDialogs Dialogs;
    // Read by the lambda given to TSearchItems whenever it needs editor values.
    TItemEditorDefaults Editor;

private:
    std::unique_ptr<TSearchItems> FItems;
    QByteArray FOldHome;
};

TEST_F(SearchItemsTest, LoadsEveryItemFileOfTheFolderByName) {
    ItemFile(QStringLiteral("b.gwsi"), "[Settings]\nSearch item name=Bravo\nActive=1\nDetect type=1\n");
    ItemFile(QStringLiteral("A.gwsi"),
             "[Settings]\nSearch item name=Alpha\nCrop search screen=1\n"
             "Search screen left=10\nSearch screen top=20\nSearch screen width=300\n"
             "Search screen height=200\n");
    // A file named only by the extension is an item with an empty name.
    ItemFile(QStringLiteral(".gwsi"), "[Settings]\nSearch item name=\n"); // the item named ""
    // Only files with the item extension are loaded, whatever their content.
    ItemFile(QStringLiteral("notes.txt"), "[Settings]\nSearch item name=Not an item\n");

    Items().LoadSearchItems();

    // The empty name sorts first; "A.gwsi" before "b.gwsi" comes out as Alpha, then Bravo.
    ASSERT_EQ(Names(), (QStringList{QString(), QStringLiteral("Alpha"), QStringLiteral("Bravo")}));
    EXPECT_EQ(List().SubItem(1, icDetectType), QStringLiteral("Detect picture"));
    EXPECT_EQ(List().SubItem(1, icScanArea), QStringLiteral("X = 10, Y = 20, Width = 300, Height = 200"));
    // Alpha keeps the default picture text, which names no file, so it is not ready.
    EXPECT_EQ(List().ImageIndex(1), iiNotReady);
    // Without an Active key the row is unchecked; Bravo's Active=1 ticks its row.
    EXPECT_FALSE(List().Checked(1));
    EXPECT_EQ(List().SubItem(2, icDetectType), QStringLiteral("Detect change"));
    EXPECT_EQ(List().SubItem(2, icScanArea), QStringLiteral("Entire screen"));
    EXPECT_EQ(List().ImageIndex(2), iiReady); // change items need no picture
    EXPECT_TRUE(List().Checked(2));
    // The stored file name joins GetSearchItemsFolder with the file name, so that folder is the
    // fixture's ItemsFolder.
    EXPECT_EQ(List().Item(2)->FileName, GetSearchItemsFolder() + QStringLiteral("b.gwsi"));
}

// A name is taken by a listed item with the same name ignoring case, or with the same file name
// once characters such as ':' are replaced.
TEST_F(SearchItemsTest, NameIsTakenIgnoringCaseOrWhenItsFileNameIsTaken) {
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Report")));
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("a_b")));
    EXPECT_TRUE(Items().SearchItemExists(QStringLiteral("report")));
    // "A:B" becomes the file "A_B.gwsi", which is the file of "a_b".
    EXPECT_TRUE(Items().SearchItemExists(QStringLiteral("A:B"))); // same file as "a_b"
    EXPECT_FALSE(Items().SearchItemExists(QStringLiteral("Reports")));
    // A refused add returns false and leaves the list unchanged.
    EXPECT_FALSE(Items().AddNewSearchItem(QStringLiteral("REPORT")));
    EXPECT_EQ(List().Count(), 2);
}

// With one item listed, the first query proposes "New search item 2"; a taken answer reopens the
// query holding that answer and shows no message.
TEST_F(SearchItemsTest, AddingAsksAgainWithTheEnteredTextUntilTheNameIsFree) {
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Report")));
    Dialogs.QueryAnswers = {QStringLiteral("report"), QStringLiteral("Re:port"), QStringLiteral("Fresh")};
    // A stray file with the target file name does not make "Re:port" taken, because only listed
    // items are checked.
    ItemFile(QStringLiteral("Re_port.gwsi"), ""); // a file alone does not take a name
    Items().AddNewSearchItemCommand();

    // "report" is refused and "Re:port" accepted, so two queries ran and "Fresh" stays unused.
    ASSERT_EQ(Dialogs.Calls.size(), 2u); // queries only, no message in between
    EXPECT_EQ(Dialogs.Calls[0].Kind, TDialogCall::dkQuery);
    EXPECT_EQ(Dialogs.Calls[0].Caption, QStringLiteral("Create new search item"));
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("Item name:"));
    EXPECT_EQ(Dialogs.Calls[0].Value, QStringLiteral("New search item 2"));
    EXPECT_EQ(Dialogs.Calls[1].Value, QStringLiteral("report"));
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Report"), QStringLiteral("Re:port")}));

    Dialogs.Calls.clear();
    Items().AddNewSearchItemCommand(); // "Fresh" is left in the script
    EXPECT_EQ(Names().last(), QStringLiteral("Fresh"));
    // With no answers left the query is cancelled and nothing is added.
    Items().AddNewSearchItemCommand(); // the script is empty: Cancel
    EXPECT_EQ(List().Count(), 3);
}

// A new item copies the editor-bound values from the Editor lambda, is saved at once, is neither
// ticked nor selected, and its file name replaces '?' with '_'.
TEST_F(SearchItemsTest, NewItemTakesTheEditorValuesAndIsSavedUnchecked) {
    Editor.DifferenceTolerance = 250;
    Editor.PlaySound = false;
    Editor.AudioFileName = QStringLiteral("/sounds/bell.ogg");
    Editor.SendEMail = true;
    Editor.RunCommand = true;
    Editor.RunCommandString = QStringLiteral("/bin/true");
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Door bell?")));

    EXPECT_EQ(List().SubItem(0, icName), QStringLiteral("Door bell?"));
    EXPECT_EQ(List().SubItem(0, icDetectType), QStringLiteral("Detect picture"));
    EXPECT_EQ(List().SubItem(0, icScanArea), QStringLiteral("Entire screen"));
    EXPECT_EQ(List().ImageIndex(0), iiNotReady);
    EXPECT_FALSE(List().Checked(0));
    EXPECT_EQ(Items().SelectedItem(), nullptr);

    const QString fileName = GetSearchItemsFolder() + QStringLiteral("Door bell_.gwsi");
    ASSERT_TRUE(QFileInfo(fileName).isFile());
    const auto stored = LoadSearchItemFile(fileName, TItemEditorDefaults{});
    EXPECT_EQ(stored->SearchItemName, QStringLiteral("Door bell?"));
    // The picture text of a new item is the constructor's, not the loading default "Please
    // specify…".
    EXPECT_EQ(stored->SearchPictureFileName, QStringLiteral("Select a picture to search for..."));
    EXPECT_EQ(stored->DifferenceTolerance, 250);
    EXPECT_FALSE(stored->PlaySound);
    EXPECT_EQ(stored->AudioFileName, QStringLiteral("/sounds/bell.ogg"));
    EXPECT_TRUE(stored->SendEMail);
    EXPECT_TRUE(stored->RunCommand);
    EXPECT_EQ(stored->RunCommandString, QStringLiteral("/bin/true"));
    // Not from the editor: the constructor's values, which differ from the loading defaults.
    EXPECT_FALSE(stored->SendEMailOnce);
    EXPECT_FALSE(stored->Active);
}

// An empty name is a valid item whose file is ".gwsi", and a fresh TSearchItems reading the same
// folder lists it again with an empty name.
TEST_F(SearchItemsTest, AnEmptyNameIsAcceptedAsTheFileDotGwsi) {
    ASSERT_TRUE(Items().AddNewSearchItem(QString()));
    EXPECT_TRUE(QFileInfo(GetSearchItemsFolder() + QStringLiteral(".gwsi")).isFile());
    TSearchItems reloaded(Dialogs, [] { return TItemEditorDefaults{}; });
    reloaded.LoadSearchItems();
    ASSERT_EQ(reloaded.List().Count(), 1);
    EXPECT_EQ(reloaded.List().SubItem(0, icName), QString());
}

// Ticking a row writes only the Active key; unsaved in-memory edits stay out of the file.
TEST_F(SearchItemsTest, CheckBoxChangeWritesOnlyTheActiveKeyOfAnExistingFile) {
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("One")));
    const QString fileName = List().Item(0)->FileName;
    List().Item(0)->DifferenceTolerance = 999; // edited, not saved

    // setData with CheckStateRole is the path a view uses when its check box is clicked.
    ASSERT_TRUE(List().setData(List().index(0, icCheck), Qt::Checked, Qt::CheckStateRole));
    auto stored = LoadSearchItemFile(fileName, TItemEditorDefaults{});
    EXPECT_TRUE(stored->Active);
    // The tolerance is still the 0 written when the item was added, not the unsaved 999.
    EXPECT_EQ(stored->DifferenceTolerance, 0);

    // SetChecked writes the file just as a view click does.
    List().SetChecked(0, false);
    EXPECT_FALSE(LoadSearchItemFile(fileName, TItemEditorDefaults{})->Active);

    // Once the file is gone, a check change writes nothing and does not recreate it.
    QFile::remove(fileName);
    List().SetChecked(0, true);
    EXPECT_FALSE(QFileInfo::exists(fileName)); // no file is created by a check box
}

TEST_F(SearchItemsTest, DeletingNeedsASelectionAndMovesTheItemFileToTheTrash) {
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Keep")));
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Drop")));

    // With no selection, only an information message with a Cancel button appears and nothing is
    // removed.
    Items().DeleteSearchItemsCommand();
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("Please select a search item first!"));
    EXPECT_EQ(Dialogs.Calls[0].Icon, miInformation);
    EXPECT_EQ(Dialogs.Calls[0].Buttons, mbCancel);
    EXPECT_EQ(List().Count(), 2);

    const QString dropped = List().Item(1)->FileName;
    Items().Select(1);
    // Deleting a selected item asks nothing, moves its file to the trash and clears the selection.
    Items().DeleteSearchItemsCommand();
    EXPECT_EQ(Dialogs.Calls.size(), 1u); // no confirmation
    EXPECT_EQ(Names(), QStringList{QStringLiteral("Keep")});
    EXPECT_FALSE(QFileInfo::exists(dropped));
    EXPECT_TRUE(ReadFile(TrashedFile(QStringLiteral("Drop.gwsi"))).contains("Search item name=Drop"));
    EXPECT_TRUE(QFileInfo::exists(List().Item(0)->FileName));
    EXPECT_EQ(Items().SelectedItem(), nullptr);

    // Where there is no trash (here: it cannot be made), the file is deleted.
    QDir(Root() + QStringLiteral("/data/Trash")).removeRecursively();
    WriteFile(Root() + QStringLiteral("/data/Trash"), "not a folder");
    const QString kept = List().Item(0)->FileName;
    Items().Select(0);
    Items().DeleteSearchItemsCommand();
    EXPECT_EQ(List().Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(kept));
}

TEST_F(SearchItemsTest, ClearingAsksAndTrashesEveryItemFileAlsoUnlistedOnes) {
    // On an empty list, clearing shows only a message with a Cancel button.
    Items().ClearListCommand();
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("Search item list is empty!"));
    EXPECT_EQ(Dialogs.Calls[0].Buttons, mbCancel);

    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("One")));
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Two")));
    // An item file that is not in the list is trashed by a clear too, while a non-item file stays.
    const QString copied = ItemFile(QStringLiteral("Copied later.gwsi"), "[Settings]\n");
    const QString other = ItemFile(QStringLiteral("readme.txt"), "");

    Dialogs.Calls.clear();
    // Answering Cancel keeps every row and every file.
    Dialogs.MessageAnswers = {mbCancel};
    Items().ClearListCommand();
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("Are you sure you wish to delete all search items?"));
    EXPECT_EQ(Dialogs.Calls[0].Icon, miConfirmation);
    EXPECT_EQ(Dialogs.Calls[0].Buttons, mbYes | mbCancel);
    EXPECT_EQ(Dialogs.Calls[0].DefaultButton, mbCancel); // Enter must not delete every item
    EXPECT_EQ(List().Count(), 2);
    EXPECT_TRUE(QFileInfo::exists(copied));

    // Answering Yes empties the list and puts all three item files in the trash.
    Dialogs.MessageAnswers = {mbYes};
    Items().ClearListCommand();
    EXPECT_EQ(List().Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(copied));
    EXPECT_FALSE(QFileInfo::exists(GetSearchItemFileName(QStringLiteral("One"))));
    EXPECT_TRUE(QFileInfo::exists(other));
    for (const char* name : {"One.gwsi", "Two.gwsi", "Copied later.gwsi"})
        EXPECT_TRUE(QFileInfo::exists(TrashedFile(QString::fromLatin1(name)))) << name;
}

TEST_F(SearchItemsTest, RefusedWriteRaisesAnErrorNamingTheFile) {
    // A folder where the item file should go refuses the write for every user, root included.
    QDir().mkpath(ItemsFolder() + QStringLiteral("Locked.gwsi"));
    try {
        // The add must throw, and the error text must name the file that could not be written.
        Items().AddNewSearchItem(QStringLiteral("Locked"));
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Locked.gwsi"), std::string::npos) << error.what();
    }
}

TEST_F(SearchItemsTest, ListShowsWhatTheFilesHoldWhenAWriteIsRefused) {
    // A name too long for a file name: no row may stay without its file.
    EXPECT_THROW(Items().AddNewSearchItem(QString(300, u'n')), std::exception);
    EXPECT_EQ(List().Count(), 0);

    // A read-only file keeps Active=1 (refused also for root): the row shows it ticked again.
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Fixed")));
    // Ticked while the file is still writable, so the file holds Active=1.
    List().SetChecked(0, true);
    const QString fileName = List().Item(0)->FileName;
    ASSERT_TRUE(QFile::setPermissions(fileName, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // The write of Active=0 is refused: one error message appears, and the row is ticked again to
    // match the file.
    List().SetChecked(0, false);
    // Write permission is given back once the refused write has been tried.
    QFile::setPermissions(fileName, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Icon, miError);
    EXPECT_TRUE(LoadSearchItemFile(fileName, TItemEditorDefaults{})->Active);
    EXPECT_TRUE(List().Checked(0));
}

// "Test" searches the picture the editor names; the item keeps its own, in memory and in its file, also
// when it is renamed or saved while the test runs.
TEST_F(SearchItemsTest, ATestSearchesTheGivenPictureAndTheItemKeepsItsOwn) {
    // The item's stored picture is saved first so the test can tell it apart from the picture
    // typed in the editor.
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Door")));
    TSearchItemData& item = *List().Item(0);
    item.SearchPictureFileName = QStringLiteral("/stored.png");
    Items().SaveSearchItem(item);

    // While the callback runs, the item shows the typed picture; a rename is allowed, and a nested
    // test does not run its callback.
    Items().TestWithPicture(List().SharedItem(0), QStringLiteral("/typed.png"), [&] {
        EXPECT_EQ(item.SearchPictureFileName, QStringLiteral("/typed.png"));
        ASSERT_TRUE(Items().RenameSearchItem(item, QStringLiteral("Gate")));
        int nested = 0;
        Items().TestWithPicture(List().SharedItem(0), QStringLiteral("/other.png"), [&] { ++nested; });
        EXPECT_EQ(nested, 0);
    });
    // When the test ends, the stored picture is back in memory and still in the renamed item's
    // file.
    EXPECT_EQ(item.SearchPictureFileName, QStringLiteral("/stored.png"));
    EXPECT_EQ(LoadSearchItemFile(item.FileName, TItemEditorDefaults())->SearchPictureFileName,
              QStringLiteral("/stored.png"));

    // Saving edited values during a test makes the saved picture the one that stays afterwards.
    Items().TestWithPicture(List().SharedItem(0), QStringLiteral("/typed.png"), [&] {
        TItemEditorValues values = EditorValuesOf(item);
        values.SearchPictureFileName = QStringLiteral("/saved.png");
        Items().SaveEditedItem(item, values);
    });
    EXPECT_EQ(item.SearchPictureFileName, QStringLiteral("/saved.png"));
    EXPECT_EQ(LoadSearchItemFile(item.FileName, TItemEditorDefaults())->SearchPictureFileName,
              QStringLiteral("/saved.png"));

    // An error escaping the test gives the picture back too.
    EXPECT_THROW(Items().TestWithPicture(List().SharedItem(0), QStringLiteral("/typed.png"),
                                         [] { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(item.SearchPictureFileName, QStringLiteral("/saved.png"));
}

// The item is passed, not its row: rows that go meanwhile (as a delete during a test's event loop does)
// neither make the commands act on the row that moved up nor lose the item's picture.
TEST_F(SearchItemsTest, CommandsActOnTheSameItemWhenTheRowsBeforeItGo) {
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("One")));
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Two")));
    const QString oneFile = List().Item(0)->FileName;
    // The shared pointer keeps the item itself, not its row, through the row changes below.
    const TSearchItemPtr two = List().SharedItem(1);
    Items().TestWithPicture(two, QStringLiteral("/typed.png"), [&] {
        // Deleting row 0 inside the test moves "Two" up to row 0.
        Items().Select(0);
        Items().DeleteSearchItemsCommand();
        ASSERT_EQ(List().Item(0), two.get());
        TItemEditorValues values = EditorValuesOf(*two);
        values.SearchPictureFileName = QStringLiteral("/saved.png");
        values.DetectType = dtChange;
        // False is the expected result here, yet the save still reaches the row and the file, as
        // the checks after the test show.
        EXPECT_FALSE(Items().SaveEditedItem(*two, values));
        EXPECT_EQ(List().SubItem(0, icDetectType), QStringLiteral("Detect change"));
        ASSERT_TRUE(Items().RenameSearchItem(*two, QStringLiteral("Second")));
    });
    EXPECT_EQ(two->SearchPictureFileName, QStringLiteral("/saved.png"));
    const auto stored = LoadSearchItemFile(two->FileName, TItemEditorDefaults());
    EXPECT_EQ(stored->SearchItemName, QStringLiteral("Second"));
    EXPECT_EQ(stored->SearchPictureFileName, QStringLiteral("/saved.png"));
    EXPECT_EQ(stored->DetectType, dtChange);
    EXPECT_FALSE(QFileInfo::exists(oneFile));
    // Lookup by name returns the very same shared item after the rename.
    EXPECT_EQ(Items().FindSearchItem(QStringLiteral("Second")), two);

    // Once its row is gone the item is left alone: no file written back, no test run.
    Items().Select(two.get());
    Items().DeleteSearchItemsCommand();
    // After its row is deleted, saving returns false and writes no file back.
    EXPECT_FALSE(Items().SaveEditedItem(*two, EditorValuesOf(*two)));
    EXPECT_FALSE(QFileInfo::exists(two->FileName));
    int ran = 0;
    // A test on an item that is no longer listed does not run its callback.
    Items().TestWithPicture(two, QStringLiteral("/typed.png"), [&] { ++ran; });
    EXPECT_EQ(ran, 0);
}

TEST_F(SearchItemsTest, SpaceTogglesTheSelectedRowAndTheCurrentRowIsSelected) {
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("One")));
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Two")));
    // With nothing selected, toggling does nothing.
    Items().ToggleSelectedActive(); // nothing selected: nothing happens
    EXPECT_FALSE(List().Checked(0));

    // A view makes its first row current when it gets the focus; that row is then the selected one.
    Items().Selection().setCurrentIndex(List().index(0, icCheck), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(Items().SelectedItem().get(), List().Item(0));
    Items().Select(1);
    // Select moves the current index as well.
    EXPECT_EQ(Items().Selection().currentIndex().row(), 1);
    Items().ToggleSelectedActive();
    EXPECT_TRUE(List().Checked(1));
    // Toggling writes the new Active value to the item's file.
    EXPECT_TRUE(LoadSearchItemFile(List().Item(1)->FileName, TItemEditorDefaults{})->Active);
    // Select(-1) clears the current index.
    Items().Select(-1);
    EXPECT_FALSE(Items().Selection().currentIndex().isValid());
}

} // namespace
