/*
 * Checks the search-item editor's logic. The first tests cover how item data becomes editor values
 * and back, which controls are enabled, how a region reads as text, how pictures are cropped, and
 * how search pictures are saved and loaded as BMP or PNG. The later tests go through TSearchItems,
 * which saves and renames item files in the fixture's data folder. It shows its questions and
 * warnings through TScriptedDialogs, which records each call and replies with the answers queued
 * in it. The table-driven cases are applied one after another, and some of them depend on the
 * state the earlier ones left behind.
 */
#include "TestSupport.h"

#include "app/core/SearchItemEditor.h"
#include "app/core/SearchItemFile.h"
#include "app/core/SearchItems.h"
#include "app/core/SettingsFolder.h"
#include "common/FreeImageLoader.h"
#include "platform/BmpFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Low bits make every pixel distinct (y<<12 | x), and every third column has alpha 0xFF instead of
// 0x80. Comparisons therefore catch swapped pixels and lost alpha alike.
TBitmap32 Pattern(int32_t width, int32_t height) {
    TBitmap32 picture;
    picture.SetSize(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            picture.ScanLine(y)[x] =
                0x80000000u | static_cast<uint32_t>(y << 12 | x) | (x % 3 == 0 ? 0x7F000000u : 0);
    return picture;
}

class SearchItemEditorTest : public TDataFolderTest {
protected:
    // The base fixture is set up first, so the data folder exists before the items are built.
    // TearDown frees the items before the base tears the folder down.
    void SetUp() override {
        TDataFolderTest::SetUp();
        FItems = std::make_unique<TSearchItems>(Dialogs, [] { return TItemEditorDefaults(); });
    }
    void TearDown() override {
        FItems.reset();
        TDataFolderTest::TearDown();
    }
    TSearchItems& Items() { return *FItems; }

    TScriptedDialogs Dialogs;

private:
    std::unique_ptr<TSearchItems> FItems;
};

// Reading an item into editor values clamps fields to the controls' ranges: a tolerance of 5000
// becomes DiffToleranceMax, and a transparency of 255 becomes TransparencyMax.
TEST_F(SearchItemEditorTest, ControlsShowTheItemAndASaveTakesBackAllButTheLiveFields) {
    TSearchItemData item;
    item.SearchPictureFileName = QStringLiteral("/pictures/door.png");
    item.DifferenceTolerance = 5000; // beyond the bar
    item.Transparency = 255;
    item.AudioFileName = QStringLiteral("bell.wav");
    item.SendEMailOnce = true;
    item.RunCommandString = QStringLiteral("notify-send hi");
    item.DetectType = dtChange;
    item.DynamicChange = true;

    TItemEditorValues values = EditorValuesOf(item);
    EXPECT_EQ(values.DifferenceTolerance, DiffToleranceMax);
    EXPECT_EQ(values.Transparency, TransparencyMax);
    EXPECT_EQ(values.DetectType, dtChange);
    EXPECT_TRUE(values.DynamicChange);
    EXPECT_EQ(values.RunCommandString, item.RunCommandString);

    values.DetectType = dtPicture;
    values.Transparency = 7;
    values.Log = false;
    values.AttachScreenshot = true;
    item.CropSearchScreen = true;
    item.SearchScreenLeft = 11;
    item.EmailTo = QStringLiteral("someone@example.org");
    ApplyEditorValues(values, item);
    EXPECT_EQ(item.DetectType, dtPicture);
    // The value comes from the editor values, which held the clamped maximum, so saving replaces
    // 5000 with DiffToleranceMax.
    EXPECT_EQ(item.DifferenceTolerance, DiffToleranceMax);
    EXPECT_FALSE(item.Log);
    EXPECT_TRUE(item.AttachScreenshot);
    // Stored when they changed, not by the save.
    EXPECT_EQ(item.Transparency, 255);
    EXPECT_TRUE(item.CropSearchScreen);
    EXPECT_EQ(item.SearchScreenLeft, 11);
    EXPECT_EQ(item.EmailTo, QStringLiteral("someone@example.org"));
}

// In the shown cases, Pages follow the selection, PictureControls follow the "detect picture" box
// as currently checked, and Test needs a selection, a stored picture kind, the box checked and an
// existing picture file.
TEST_F(SearchItemEditorTest, TheKindAndThePictureFileDecideWhatIsEnabled) {
    const QString picture = WriteFile(Root() + QStringLiteral("/p.bmp"), "x");
    struct TCase {
        bool Selected;
        TDetectType Kind;
        bool PictureExists;
        bool DetectPictureChecked;
        bool Pages, PictureControls, Test;
    } const cases[] = {
        {false, dtPicture, true, true, false, true, false},
        {true, dtPicture, true, true, true, true, true},
        {true, dtPicture, false, true, true, true, false},
        {true, dtChange, true, false, true, false, false},
        // Switched to "change" but not saved yet: no Test; switched back, the stored kind decides.
        {true, dtPicture, true, false, true, false, false},
        {true, dtChange, true, true, true, true, false},
    };
    for (const TCase& c : cases) {
        TSearchItemData item;
        item.DetectType = c.Kind;
        item.SearchPictureFileName = c.PictureExists ? picture : Root() + QStringLiteral("/missing.bmp");
        // A null item stands for no selection.
        const TEditorEnabling e = EditorEnabling(c.Selected ? &item : nullptr, c.DetectPictureChecked);
        EXPECT_EQ(e.Pages, c.Pages);
        EXPECT_EQ(e.PictureControls, c.PictureControls);
        EXPECT_EQ(e.Test, c.Test) << c.Selected << c.Kind << c.PictureExists << c.DetectPictureChecked;
    }
}

TEST_F(SearchItemEditorTest, RegionTextAndStoredRegionUseCapturePixels) {
    TSearchItemData item;
    // The text uses \r\n line breaks.
    EXPECT_EQ(ScanAreaSetText(item), QStringLiteral("Scan area set: 0 x 0\r\nSize: 0 x 0"));
    // A negative x is kept as it is, with no clamping to zero.
    StoreRegion({-1366, 20, 300, 200}, item); // a monitor left of the primary one
    EXPECT_EQ(ScanAreaSetText(item), QStringLiteral("Scan area set: -1366 x 20\r\nSize: 300 x 200"));
    EXPECT_EQ(StoredRegionOf(item), (TPictureRegion{-1366, 20, 300, 200}));
}

TEST_F(SearchItemEditorTest, CropCopiesTheBlockAndCutsWhatLiesOutside) {
    const TBitmap32 source = Pattern(100, 80);
    TBitmap32 cropped;
    ASSERT_TRUE(CropPicture(source, {10, 10, 40, 30}, cropped));
    ASSERT_EQ(cropped.Width(), 40);
    ASSERT_EQ(cropped.Height(), 30);
    EXPECT_EQ(cropped.Pixel(0, 0), source.Pixel(10, 10));
    EXPECT_EQ(cropped.Pixel(39, 29), source.Pixel(49, 39));

    // Cut at the picture's edges: from 90,70 only 100-90 = 10 by 80-70 = 10 remains.
    ASSERT_TRUE(CropPicture(source, {90, 70, 40, 30}, cropped));
    EXPECT_EQ(cropped.Width(), 10);
    EXPECT_EQ(cropped.Height(), 10);

    // A zero width, or a start at the right edge where no pixel lies, fails, and the earlier 10x10
    // result stays in cropped.
    for (const TPictureRegion empty : {TPictureRegion{10, 10, 0, 30}, TPictureRegion{100, 0, 5, 5}}) {
        EXPECT_FALSE(CropPicture(source, empty, cropped));
        EXPECT_EQ(cropped.Width(), 10) << "a failed crop leaves the picture alone";
    }
}

TEST_F(SearchItemEditorTest, SearchPictureIsA32BitTopDownBitmapOrAPngByItsName) {
    const TBitmap32 picture = Pattern(7, 3);
    const QString bmp = Root() + QStringLiteral("/Search image.bmp");
    SaveSearchPicture(picture, bmp);
    const QByteArray bytes = ReadFile(bmp);
    // 54 bytes of headers, 14 for the file and 40 for the info, then 7*3 pixels of 4 bytes each
    // with no row padding.
    ASSERT_EQ(bytes.size(), 54 + 7 * 3 * 4);
    // Reads four bytes at the given offset as a little-endian number, the byte order of BMP
    // headers.
    const auto u32 = [&bytes](int at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    // The pixel data begins right after the headers, at offset 54; offset 14 holds the info
    // header's size.
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(static_cast<int32_t>(u32(22)), -3) << "negative height: rows top-down";
    // The bit count is a 16-bit field, so only the low half of the four bytes read is compared.
    EXPECT_EQ(u32(28) & 0xFFFF, 32u);
    EXPECT_EQ(u32(30), 0u) << "uncompressed";
    EXPECT_EQ(u32(54), picture.Pixel(0, 0)) << "first row stored is the top one, alpha kept";
    TBmpImage read;
    ASSERT_TRUE(ReadBmpFile(bmp.toStdString(), read, 1000));
    EXPECT_EQ(read.Pixels, std::vector<uint32_t>(picture.Bits(), picture.Bits() + 21));

    ASSERT_TRUE(LoadFreeImage()) << "FreeImage is needed for PNG pictures (Debian package libfreeimage3)";
    // The upper-case extension still selects PNG, so the format choice ignores case.
    const QString png = Root() + QStringLiteral("/search.PNG");
    SaveSearchPicture(picture, png);
    EXPECT_TRUE(ReadFile(png).startsWith("\x89PNG"));
    TBitmap32 loaded;
    ASSERT_TRUE(LoadSearchPicture(png, loaded));
    // All 21 pixels must come back unchanged, alpha included.
    EXPECT_EQ(std::vector<uint32_t>(loaded.Bits(), loaded.Bits() + 21),
              std::vector<uint32_t>(picture.Bits(), picture.Bits() + 21));
    EXPECT_FALSE(LoadSearchPicture(bmp + QStringLiteral(".missing"), loaded));

    // A folder that does not exist makes the save throw rather than fail quietly.
    EXPECT_THROW(SaveSearchPicture(picture, Root() + QStringLiteral("/no/such/folder/x.bmp")),
                 std::runtime_error);
}

TEST_F(SearchItemEditorTest, SaveWritesTheFileInPlaceAndUpdatesTheRow) {
    const QString picture = WriteFile(Root() + QStringLiteral("/p.bmp"), "x");
    // The comment line and the unknown key must survive the save, and the width of 30 shows in the
    // row's scan-area text.
    const QString file = WriteFile(ItemsFolder() + QStringLiteral("Door.gwsi"),
                                   "; kept comment\n[Settings]\nSearch item name=Door\nMy key=mine\n"
                                   "Crop search screen=1\nSearch screen width=30\n");
    Items().LoadSearchItem(file);
    TItemEditorValues values = EditorValuesOf(*Items().List().Item(0));
    values.SearchPictureFileName = picture;
    values.DifferenceTolerance = 12;
    values.DetectType = dtChange;
    // Saving a change item writes and updates the row but returns false, since only a picture item
    // can be tested.
    EXPECT_FALSE(Items().SaveEditedItem(*Items().List().Item(0), values)) << "a change item is not tested";
    EXPECT_EQ(Items().List().SubItem(0, icDetectType), QStringLiteral("Detect change"));
    EXPECT_EQ(Items().List().SubItem(0, icScanArea), QStringLiteral("X = 0, Y = 0, Width = 30, Height = 0"));
    EXPECT_EQ(Items().List().ImageIndex(0), iiReady);

    values.DetectType = dtPicture;
    // As a picture item with an existing picture file, the same save returns true.
    EXPECT_TRUE(Items().SaveEditedItem(*Items().List().Item(0), values));
    const QByteArray saved = ReadFile(file);
    // The file is rewritten in place: its opening lines, comment and unknown key included, stay as
    // they were.
    EXPECT_TRUE(saved.startsWith("; kept comment\n[Settings]\nSearch item name=Door\nMy key=mine\n"))
        << saved.data();
    EXPECT_TRUE(saved.contains("Difference tolerance=12\n"));
    EXPECT_TRUE(saved.contains("Detect type=0\n"));

    // Loading the file afresh proves the values reached the disk, not just the list.
    const auto reloaded = LoadSearchItemFile(file, TItemEditorDefaults());
    EXPECT_EQ(reloaded->SearchPictureFileName, picture);
    EXPECT_EQ(reloaded->DifferenceTolerance, 12);
}

TEST_F(SearchItemEditorTest, RenamingMovesTheFileAndNeverOverwritesAnotherSilently) {
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Door")));
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Window")));
    const QString door = GetSearchItemFileName(QStringLiteral("Door"));
    const QString gate = GetSearchItemFileName(QStringLiteral("Gate"));

    // Renaming moves the file to the new name's file and updates the row's name and file name,
    // with no dialog.
    ASSERT_TRUE(Items().RenameSearchItem(*Items().List().Item(0), QStringLiteral("Gate")));
    EXPECT_FALSE(QFileInfo::exists(door));
    EXPECT_EQ(LoadSearchItemFile(gate, TItemEditorDefaults())->SearchItemName, QStringLiteral("Gate"));
    EXPECT_EQ(Items().List().SubItem(0, icName), QStringLiteral("Gate"));
    EXPECT_EQ(Items().List().Item(0)->FileName, gate);
    EXPECT_TRUE(Dialogs.Calls.empty());

    // Another row's name, in any case, or its file: refused with a box, both files as they were.
    const QByteArray windowFile = ReadFile(GetSearchItemFileName(QStringLiteral("Window")));
    // Names are compared without regard to case, and the warning quotes the existing row's name
    // "Window".
    for (const char* taken : {"window", "Window"}) {
        Dialogs.Calls.clear();
        EXPECT_FALSE(Items().RenameSearchItem(*Items().List().Item(0), QString::fromLatin1(taken)));
        ASSERT_EQ(Dialogs.Calls.size(), 1u);
        EXPECT_EQ(Dialogs.Calls[0].Icon, miWarning);
        EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("A search item named \"Window\" already exists!"));
    }
    EXPECT_EQ(ReadFile(GetSearchItemFileName(QStringLiteral("Window"))), windowFile);
    EXPECT_EQ(Items().List().Item(0)->FileName, gate);

    // A file no row lists: asked; Cancel keeps everything, Yes replaces it.
    const QString stray =
        WriteFile(GetSearchItemFileName(QStringLiteral("Stray")), "[Settings]\nSearch item name=Old\n");
    Dialogs.Calls.clear();
    // The scripted dialog replies Cancel, so the stray file must stay unchanged and Gate's file
    // must stay in place.
    Dialogs.MessageAnswers = {mbCancel};
    EXPECT_FALSE(Items().RenameSearchItem(*Items().List().Item(0), QStringLiteral("Stray")));
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Icon, miConfirmation);
    EXPECT_EQ(Dialogs.Calls[0].Buttons, mbYes | mbCancel);
    EXPECT_EQ(Dialogs.Calls[0].DefaultButton, mbCancel);
    EXPECT_EQ(ReadFile(stray), QByteArray("[Settings]\nSearch item name=Old\n"));
    EXPECT_TRUE(QFileInfo::exists(gate));

    Dialogs.MessageAnswers = {mbYes};
    // Yes replaces the stray file with this item under its new name and removes Gate's old file.
    EXPECT_TRUE(Items().RenameSearchItem(*Items().List().Item(0), QStringLiteral("Stray")));
    EXPECT_EQ(LoadSearchItemFile(stray, TItemEditorDefaults())->SearchItemName, QStringLiteral("Stray"));
    EXPECT_FALSE(QFileInfo::exists(gate));

    // Only the case of its own name changes: its own file, no question.
    Dialogs.Calls.clear();
    // A change of case only is a rename onto its own name, so no question is asked.
    EXPECT_TRUE(Items().RenameSearchItem(*Items().List().Item(1), QStringLiteral("WINDOW")));
    EXPECT_TRUE(Dialogs.Calls.empty());
    EXPECT_EQ(Items().List().SubItem(1, icName), QStringLiteral("WINDOW"));
}

TEST_F(SearchItemEditorTest, RenameCommandAsksAgainAfterARefusalAndNeedsASelection) {
    // With nothing selected, the command shows a single message and does nothing else.
    Items().RenameSearchItemCommand();
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("Please select a search item first!"));

    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Door")));
    ASSERT_TRUE(Items().AddNewSearchItem(QStringLiteral("Window")));
    Items().Select(0);
    Dialogs.Calls.clear();
    // The first answer collides with the other row and is refused with a message; the prompt then
    // reopens with "Window" filled in, and "Porch" is taken. That makes three dialog calls.
    Dialogs.QueryAnswers = {QStringLiteral("Window"), QStringLiteral("Porch")};
    Items().RenameSearchItemCommand();
    ASSERT_EQ(Dialogs.Calls.size(), 3u);
    EXPECT_EQ(Dialogs.Calls[0].Caption, QStringLiteral("Rename search item"));
    EXPECT_EQ(Dialogs.Calls[0].Value, QStringLiteral("Door"));
    EXPECT_EQ(Dialogs.Calls[1].Kind, TDialogCall::dkMessage);
    EXPECT_EQ(Dialogs.Calls[2].Value, QStringLiteral("Window")) << "asked again with the text entered";
    EXPECT_EQ(Items().List().SubItem(0, icName), QStringLiteral("Porch"));
}

} // namespace
