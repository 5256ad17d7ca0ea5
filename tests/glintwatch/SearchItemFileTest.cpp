/*
 * Tests the functions that store one search item in a file and show it as a list row.
 * SaveSearchItemFile writes an item's stored fields as keys of a single [Settings] section.
 * LoadSearchItemFile reads them back and fills absent keys from built-in defaults, or from the
 * TItemEditorDefaults it is given. ScanAreaText, DetectTypeText and ItemImage turn an item into
 * row texts and a readiness image. Each test works in the folder the TDataFolderTest fixture gives
 * through ItemsFolder, and uses WriteFile and ReadFile to put raw bytes in or to inspect what was
 * written.
 */
#include "TestSupport.h"

#include "app/core/SearchItemFile.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// The fixture adds nothing of its own; the folder and the file helpers come from TDataFolderTest.
class SearchItemFileTest : public TDataFolderTest {};

// Most stored fields get a value that differs from the loading defaults checked in
// FileWithoutKeysLoadsTheDefaults, so a field dropped on save comes back as its default and fails
// the round trip instead of passing by chance.
TSearchItemData ItemWithoutDefaults(const QString& fileName) {
    TSearchItemData item;
    item.FileName = fileName;
    // Non-ASCII characters and embedded double quotes check that values keep their encoding and
    // their quotes through a write and a read.
    item.SearchItemName = QStringLiteral("Fenster \u00C4 \u7A93 \"quoted\"");
    item.SearchPictureFileName = QStringLiteral("/tmp/Bilder/\u00FC.png");
    item.DifferenceTolerance = 345;
    item.Log = false;
    item.PlaySound = false;
    // A space in a path must survive, since values are stored unquoted after the first '='.
    item.AudioFileName = QStringLiteral("/tmp/a b.wav");
    item.AudioLoop = true;
    item.PopUpDialog = false;
    item.PopUpBalloon = false;
    item.SendEMail = true;
    item.SendEMailOnce = false;
    item.AttachScreenshot = true;
    // The three run-time flags are set true here only so the test can show that they load back
    // false.
    item.EMailAlreadySent = true;
    item.CropSearchScreen = true;
    // A negative coordinate checks that signed values survive the file.
    item.SearchScreenLeft = -10;
    item.SearchScreenTop = 20;
    item.SearchScreenWidth = 300;
    item.SearchScreenHeight = 200;
    item.RunCommand = true;
    item.RunCommandLogFileNameAsParam = true;
    // The '=' and single quotes inside the value check that only the first '=' of a line splits
    // key from value.
    item.RunCommandString = QStringLiteral("notify-send 'x=1'");
    item.DetectType = dtChange;
    item.DynamicChange = true;
    // 254 fits in the low 8 bits that the loader keeps for Transparency, so it must come back
    // unchanged.
    item.Transparency = 254;
    item.ReportOnlyOnce = true;
    item.AlreadyReported = true;
    item.DynamicAlreadyDetected = true;
    item.EmailFromName = QStringLiteral("Ren\u00E9");
    item.EmailFromAddress = QStringLiteral("from@example.org");
    item.EmailTo = QStringLiteral("to@example.org, two@example.org");
    // An empty CC is stored as an empty value and must not turn into a default address on load.
    item.EmailCC = QStringLiteral("");
    item.EmailSubject = QStringLiteral("Alarm");
    return item;
}

TEST_F(SearchItemFileTest, SavedItemLoadsBackWithEveryStoredFieldAndNoRunTimeFlag) {
    const TSearchItemData saved = ItemWithoutDefaults(ItemsFolder() + QStringLiteral("x.gwsi"));
    // The second argument, not item.Active, decides the stored Active key: ItemWithoutDefaults
    // never sets Active, yet it loads back true here, and the false passed in the next test writes
    // Active=0.
    SaveSearchItemFile(saved, true);
    // Empty editor defaults mean every checked value can only have come from the file.
    const auto loaded = LoadSearchItemFile(saved.FileName, TItemEditorDefaults{});

    EXPECT_EQ(loaded->FileName, saved.FileName);
    EXPECT_EQ(loaded->SearchItemName, saved.SearchItemName);
    EXPECT_TRUE(loaded->Active);
    EXPECT_EQ(loaded->SearchPictureFileName, saved.SearchPictureFileName);
    EXPECT_EQ(loaded->DifferenceTolerance, 345);
    EXPECT_FALSE(loaded->Log);
    EXPECT_FALSE(loaded->PlaySound);
    EXPECT_EQ(loaded->AudioFileName, saved.AudioFileName);
    EXPECT_TRUE(loaded->AudioLoop);
    EXPECT_FALSE(loaded->PopUpDialog);
    EXPECT_FALSE(loaded->PopUpBalloon);
    EXPECT_TRUE(loaded->SendEMail);
    EXPECT_FALSE(loaded->SendEMailOnce);
    EXPECT_TRUE(loaded->AttachScreenshot);
    EXPECT_TRUE(loaded->CropSearchScreen);
    EXPECT_EQ(loaded->SearchScreenLeft, -10);
    EXPECT_EQ(loaded->SearchScreenTop, 20);
    EXPECT_EQ(loaded->SearchScreenWidth, 300);
    EXPECT_EQ(loaded->SearchScreenHeight, 200);
    EXPECT_TRUE(loaded->RunCommand);
    EXPECT_TRUE(loaded->RunCommandLogFileNameAsParam);
    EXPECT_EQ(loaded->RunCommandString, saved.RunCommandString);
    EXPECT_EQ(loaded->DetectType, dtChange);
    EXPECT_TRUE(loaded->DynamicChange);
    EXPECT_EQ(loaded->Transparency, 254);
    EXPECT_TRUE(loaded->ReportOnlyOnce);
    EXPECT_EQ(loaded->EmailFromName, saved.EmailFromName);
    EXPECT_EQ(loaded->EmailFromAddress, saved.EmailFromAddress);
    EXPECT_EQ(loaded->EmailTo, saved.EmailTo);
    EXPECT_EQ(loaded->EmailCC, QString());
    EXPECT_EQ(loaded->EmailSubject, saved.EmailSubject);
    // Run-time state never reaches the file.
    EXPECT_FALSE(loaded->EMailAlreadySent);
    EXPECT_FALSE(loaded->AlreadyReported);
    EXPECT_FALSE(loaded->DynamicAlreadyDetected);
}

// Checks the raw text, not a reload, so the section name, key spellings and key order are pinned
// down.
TEST_F(SearchItemFileTest, FileHoldsOneSettingsSectionWithTheKeysInSaveOrder) {
    TSearchItemData item;
    item.FileName = ItemsFolder() + QStringLiteral("order.gwsi");
    SaveSearchItemFile(item, false);

    // ReadFile gives bytes; decoding them as UTF-8 matches how the key names are compared below.
    const QString text = QString::fromUtf8(ReadFile(item.FileName));
    QStringList keys;
    QStringList sections;
    // Splitting on an optional CR before LF keeps the check valid for either line ending, and
    // blank lines are skipped; a line starting with '[' is a section header, any other line
    // contributes the text before its first '='.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
        if (line.startsWith(u'['))
            sections << line;
        else
            keys << line.section(u'=', 0, 0);
    }
    // Exactly one section: any second section, even a repeated [Settings], fails this.
    EXPECT_EQ(sections, QStringList{QStringLiteral("[Settings]")});
    // Thirty keys; comparing the whole list also rules out extra or repeated keys, and none of the
    // three run-time flags has a key.
    const QStringList expected{"Search item name",
                               "Active",
                               "Search picture file name",
                               "Difference tolerance",
                               "Log",
                               "Play sound",
                               "Audio file name",
                               "Audio loop",
                               "Pop-up dialog",
                               "Pop-up notification",
                               "Send e-mail",
                               "Send e-mail only once",
                               "Attach screenshot",
                               "Crop search screen",
                               "Search screen left",
                               "Search screen top",
                               "Search screen width",
                               "Search screen height",
                               "Run a command",
                               "Run a command log file name as param",
                               "Run a command string",
                               "Detect type",
                               "Dynamic change",
                               "Transparency",
                               "Report only once",
                               "E-mail from name",
                               "E-mail from",
                               "E-mail to",
                               "E-mail cc",
                               "E-mail Subject"};
    EXPECT_EQ(keys, expected);
    // Active comes from the false argument, and the detect type is written as its number, 0 for a
    // constructed item.
    EXPECT_TRUE(text.contains(QStringLiteral("Active=0")));
    EXPECT_TRUE(text.contains(QStringLiteral("Detect type=0")));
}

// An empty file has no section and no keys, so every value below is a loading default.
TEST_F(SearchItemFileTest, FileWithoutKeysLoadsTheDefaults) {
    const QString fileName = WriteFile(ItemsFolder() + QStringLiteral("empty.gwsi"), "");
    const auto item = LoadSearchItemFile(fileName, TItemEditorDefaults{});
    // A constructed item supplies the expected e-mail addresses, whose loading defaults equal the
    // constructor's values.
    const TSearchItemData constructed;

    // The loading defaults differ from the constructor's values for some fields, such as the name
    // and the picture text.
    EXPECT_EQ(item->SearchItemName, QStringLiteral("Unnamed search item"));
    EXPECT_FALSE(item->Active);
    EXPECT_EQ(item->SearchPictureFileName, QStringLiteral("Please specify a search image file name..."));
    // The tolerance, Log and command string asserted here come from the empty editor defaults, as
    // the second load below shows.
    EXPECT_EQ(item->DifferenceTolerance, 0);
    EXPECT_TRUE(item->Log);
    EXPECT_TRUE(item->PlaySound);
    EXPECT_EQ(item->AudioFileName,
              QStringLiteral("Select an audio file else the default sound will be played..."));
    EXPECT_FALSE(item->AudioLoop);
    EXPECT_TRUE(item->PopUpDialog);
    EXPECT_TRUE(item->PopUpBalloon);
    EXPECT_FALSE(item->SendEMail);
    EXPECT_TRUE(item->SendEMailOnce);
    EXPECT_FALSE(item->AttachScreenshot);
    EXPECT_FALSE(item->CropSearchScreen);
    EXPECT_EQ(item->SearchScreenWidth, 0);
    EXPECT_FALSE(item->RunCommand);
    EXPECT_FALSE(item->RunCommandLogFileNameAsParam);
    EXPECT_EQ(item->RunCommandString,
              QStringLiteral("Specify an executable file, command with arguments or shell script..."));
    EXPECT_EQ(item->DetectType, dtPicture);
    EXPECT_FALSE(item->DynamicChange);
    EXPECT_EQ(item->Transparency, 0);
    EXPECT_FALSE(item->ReportOnlyOnce);
    EXPECT_EQ(item->EmailFromName, QStringLiteral("My name"));
    EXPECT_EQ(item->EmailFromAddress, constructed.EmailFromAddress);
    EXPECT_EQ(item->EmailTo, constructed.EmailTo);
    EXPECT_EQ(item->EmailCC, constructed.EmailCC);
    EXPECT_EQ(item->EmailSubject, QStringLiteral("Glintwatch notification"));

    // The editor-bound keys follow the editor's current values.
    TItemEditorDefaults editor;
    editor.DifferenceTolerance = 77;
    editor.Log = false;
    editor.RunCommandString = QStringLiteral("run-me");
    // Loading the same empty file with other editor values changes exactly the three editor-bound
    // fields checked below.
    const auto followed = LoadSearchItemFile(fileName, editor);
    EXPECT_EQ(followed->DifferenceTolerance, 77);
    EXPECT_FALSE(followed->Log);
    EXPECT_EQ(followed->RunCommandString, QStringLiteral("run-me"));
}

// A missing file and a folder in place of the file both load as the defaults instead of failing.
TEST_F(SearchItemFileTest, MissingOrUnreadableFileLoadsTheDefaults) {
    const auto missing =
        LoadSearchItemFile(ItemsFolder() + QStringLiteral("none.gwsi"), TItemEditorDefaults{});
    EXPECT_EQ(missing->SearchItemName, QStringLiteral("Unnamed search item"));
    // A folder where a file should be.
    const auto folder = LoadSearchItemFile(ItemsFolder(), TItemEditorDefaults{});
    EXPECT_EQ(folder->SearchItemName, QStringLiteral("Unnamed search item"));
    // Log checks an editor-bound default on this path too, not only the name.
    EXPECT_TRUE(folder->Log);
}

// Each case writes one key and checks four fields; the fields the line does not name must keep
// their defaults of picture, 0, 0 and false.
TEST_F(SearchItemFileTest, ValuesAreReadAsTheProfileFunctionsReadThem) {
    struct TCase {
        const char* Line;
        int DetectType;
        int Transparency;
        int Tolerance;
        bool Active;
    };
    // Worked values: 300 is 256 plus 44, so Transparency keeps 44; 257 is 256 plus 1, which is
    // dtChange; 0x10 reads as 16 and $20 as 32; "abc" and "yes" give the same 0 and false as an
    // absent key; any nonzero number such as 5 counts as true.
    const TCase cases[] = {
        {"Transparency=300", dtPicture, 44, 0, false}, // low 8 bits
        {"Detect type=1", dtChange, 0, 0, false},
        {"Detect type=257", dtChange, 0, 0, false}, // low 8 bits: 1
        {"Detect type=7", dtPicture, 0, 0, false},  // unknown kinds search for the picture
        {"Difference tolerance=abc", dtPicture, 0, 0, false},
        {"Difference tolerance=0x10", dtPicture, 0, 16, false},
        {"Difference tolerance=$20", dtPicture, 0, 32, false},
        {"Active=5", dtPicture, 0, 0, true},
        {"Active=yes", dtPicture, 0, 0, false},
    };
    for (const TCase& c : cases) {
        // SCOPED_TRACE labels any failure with the line under test, since all cases share one
        // loop.
        SCOPED_TRACE(c.Line);
        // Every case rewrites the same file, so each load sees only that case's single line.
        const QString fileName = WriteFile(ItemsFolder() + QStringLiteral("case.gwsi"),
                                           QByteArray("[Settings]\n") + c.Line + "\n");
        const auto item = LoadSearchItemFile(fileName, TItemEditorDefaults{});
        EXPECT_EQ(item->DetectType, c.DetectType);
        EXPECT_EQ(item->Transparency, c.Transparency);
        EXPECT_EQ(item->DifferenceTolerance, c.Tolerance);
        EXPECT_EQ(item->Active, c.Active);
    }
    // Double quotes around a whole value are stripped on load.
    const QString quoted =
        WriteFile(ItemsFolder() + QStringLiteral("q.gwsi"), "[Settings]\nSearch item name=\"Quoted name\"\n");
    EXPECT_EQ(LoadSearchItemFile(quoted, TItemEditorDefaults{})->SearchItemName,
              QStringLiteral("Quoted name"));
}

// Covers the texts and the image a list row shows for an item.
TEST_F(SearchItemFileTest, RowTextsAndImage) {
    TSearchItemData item;
    EXPECT_EQ(ScanAreaText(item), QStringLiteral("Entire screen"));
    item.SearchScreenLeft = 10;
    item.SearchScreenTop = 20;
    item.SearchScreenWidth = 300;
    item.SearchScreenHeight = 200;
    // Coordinates alone do not change the text; only CropSearchScreen switches it to the
    // coordinate form.
    EXPECT_EQ(ScanAreaText(item), QStringLiteral("Entire screen"));
    item.CropSearchScreen = true;
    EXPECT_EQ(ScanAreaText(item), QStringLiteral("X = 10, Y = 20, Width = 300, Height = 200"));

    EXPECT_EQ(DetectTypeText(dtPicture), QStringLiteral("Detect picture"));
    EXPECT_EQ(DetectTypeText(dtChange), QStringLiteral("Detect change"));

    item.SearchPictureFileName = ItemsFolder() + QStringLiteral("missing.png");
    // A picture item whose file does not exist is not ready.
    EXPECT_EQ(ItemImage(item), iiNotReady);
    item.DetectType = dtChange; // a change item needs no picture
    EXPECT_EQ(ItemImage(item), iiReady);
    item.DetectType = dtPicture;
    // Only the existence of a regular file is checked, not its content, so a non-image file still
    // counts as ready.
    WriteFile(item.SearchPictureFileName, "not even a picture");
    EXPECT_EQ(ItemImage(item), iiReady);
    item.SearchPictureFileName = ItemsFolder(); // a folder is not a picture file
    EXPECT_EQ(ItemImage(item), iiNotReady);
}

} // namespace
