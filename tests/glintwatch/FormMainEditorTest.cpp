/*
 * Tests the main form's item editor: how selecting an item fills its controls, how the save
 * command and the Test button treat edited values, and the file pickers, snapshots, crops, scan
 * regions, zoom and layout. The fixture writes a scrambled 1700×1100 desktop picture and points
 * GLINTWATCH_CAPTURE_FILE at it for the whole test, so snapshots read that file. Form() makes the
 * program lazily, after each test has written its item files. KeyValue, FieldValue, SetField,
 * ControlValue and SetControlValue walk the search item key table generically, reaching each key's
 * field through its member pointer and its control through the name and kind the table gives.
 */
#include "TestProgram.h"
#include "TestSupport.h"

#include "app/core/PictomatchBinding.h"
#include "app/core/SearchItemFile.h"
#include "app/core/SearchItemKeys.h"
#include "app/core/SettingsFolder.h"
#include "app/ui/FormMain.h"
#include "app/ui/ImageView.h"
#include "app/ui/ItemEditorControls.h"
#include "app/ui/ZoomBar.h"
#include "common/FreeImageLoader.h"
#include "support/TestBmp.h"
#include "support/XTestDisplay.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>

#include <map>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace {

const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";
// Its rendered width is how a test tells that the view is showing this hint.
const QString SelectHint = QStringLiteral("Please select a search item.");

// Scrambled pixels: no block of the desktop repeats anywhere else, so a crop one pixel off is told apart
// and a search finds only the place it came from.
std::vector<uint32_t> Desktop(int32_t width, int32_t height) {
    // The pixel count is computed in size_t.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Both coordinates are multiplied by fixed constants and combined, then mixed by
            // shifts and a multiply, so neighbouring pixels get unrelated colours.
            uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
            h ^= h >> 15;
            h *= 0x2C1B3C6Du;
            h ^= h >> 12;
            // Opaque, with the colour taken from the low 24 bits of the mixed value.
            pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | (h & 0xFFFFFFu);
        }
    return pixels;
}

// Sets an environment variable for one scope.
class TEnvironmentValue {
public:
    // Saves the variable's old value, or the fact that it was unset, before writing the new one.
    TEnvironmentValue(const char* name, const std::optional<QByteArray>& value)
        : FName(name), FOld(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        Set(value);
    }
    // Restores exactly that state, unsetting a variable that had not been set.
    ~TEnvironmentValue() { Set(FOld); }

private:
    void Set(const std::optional<QByteArray>& value) {
        if (value)
            qputenv(FName, *value);
        else
            qunsetenv(FName);
    }
    // Kept only as a pointer; the callers pass literals.
    const char* FName;
    std::optional<QByteArray> FOld;
};

// A value of the key's field: the first or the second of two that differ, both within the control's range.
QVariant KeyValue(const TSearchItemKey& key, bool second) {
    // Key.Field holds a member pointer in a variant, and the visit learns the field's type from
    // it. Strings become text such as "first Log" built from the key name, bools are the flag
    // itself, the detect type gives dtPicture or dtChange, and any other number is 1 or one below
    // the control's maximum, e.g. 1 and 999 for a bar that ends at 1000.
    return std::visit(
        [&](auto field) -> QVariant {
            using TValue = std::remove_reference_t<decltype(std::declval<TSearchItemData&>().*field)>;
            if constexpr (std::is_same_v<TValue, QString>)
                return QString::fromLatin1(second ? "second " : "first ") +
                       QString::fromLatin1(key.Key.data(), qsizetype(key.Key.size()));
            else if constexpr (std::is_same_v<TValue, bool>)
                return second;
            else if constexpr (std::is_same_v<TValue, TDetectType>)
                return int(second ? dtChange : dtPicture);
            else
                return second ? key.Control.Maximum - 1 : 1;
        },
        key.Field);
}

QVariant FieldValue(const TSearchItemKey& key, const TSearchItemData& item) {
    // Numbers, the detect type among them, are read as int so that they match KeyValue's int
    // through Shown.
    return std::visit(
        [&](auto field) -> QVariant {
            const auto& value = item.*field;
            using TValue = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<TValue, QString> || std::is_same_v<TValue, bool>)
                return value;
            else
                return int(value);
        },
        key.Field);
}

void SetField(const TSearchItemKey& key, const QVariant& value, TSearchItemData& item) {
    // The inverse of FieldValue: numeric and enum fields take the int back through a static_cast
    // to their own type.
    std::visit(
        [&](auto field) {
            auto& target = item.*field;
            using TValue = std::remove_cvref_t<decltype(target)>;
            if constexpr (std::is_same_v<TValue, QString>)
                target = value.toString();
            else if constexpr (std::is_same_v<TValue, bool>)
                target = value.toBool();
            else
                target = static_cast<TValue>(value.toInt());
        },
        key.Field);
}

// The value with its type, for comparing and printing.
std::string Shown(const QVariant& value) {
    // The type name comes first, so an int 1 and a bool true print differently; an invalid
    // QVariant has no type name and prints as "nothing".
    return std::string(value.typeName() != nullptr ? value.typeName() : "nothing") + " " +
           value.toString().toStdString();
}

// Null, without failing, when there is none: the callers try each kind in turn.
template <typename TControl> TControl* FoundControl(QWidget& form, std::string_view name) {
    // findChild matches both the type and the object name, so a control of another kind under that
    // name gives null.
    return form.findChild<TControl*>(QString::fromLatin1(name.data(), qsizetype(name.size())));
}

// What the key's control shows, found by the name the table gives it; invalid when it is missing.
QVariant ControlValue(QWidget& form, const TSearchItemKey& key) {
    // A missing control gives an invalid value, which Shown prints as "nothing", so the comparison
    // fails and names the key.
    switch (key.Control.Kind) {
    case ckCheckBox:
        if (auto* box = FoundControl<QCheckBox>(form, key.Control.Name))
            return box->isChecked();
        break;
    case ckEdit:
        if (auto* edit = FoundControl<QLineEdit>(form, key.Control.Name))
            return edit->text();
        break;
    case ckTrackBar:
        if (auto* bar = FoundControl<QSlider>(form, key.Control.Name))
            return bar->value();
        break;
    case ckRadioPair: {
        auto* picture = FoundControl<QRadioButton>(form, key.Control.Name);
        auto* change = FoundControl<QRadioButton>(form, key.Control.Partner);
        // The pair gives a value only when exactly one of the two buttons is checked; both or
        // neither leave the result invalid.
        if (picture != nullptr && change != nullptr && picture->isChecked() != change->isChecked())
            return int(picture->isChecked() ? dtPicture : dtChange);
        break;
    }
    case ckNone:
        break;
    }
    return {};
}

void SetControlValue(QWidget& form, const TSearchItemKey& key, const QVariant& value) {
    switch (key.Control.Kind) {
    case ckCheckBox:
        FoundControl<QCheckBox>(form, key.Control.Name)->setChecked(value.toBool());
        break;
    case ckEdit:
        FoundControl<QLineEdit>(form, key.Control.Name)->setText(value.toString());
        break;
    case ckTrackBar:
        FoundControl<QSlider>(form, key.Control.Name)->setValue(value.toInt());
        break;
    case ckRadioPair:
        // A picture value checks the named button; any other value checks its partner.
        FoundControl<QRadioButton>(form, value.toInt() == dtPicture ? key.Control.Name : key.Control.Partner)
            ->setChecked(true);
        break;
    case ckNone:
        break;
    }
}

class FormMainEditorTest : public TDataFolderTest {
protected:
    void SetUp() override {
        TDataFolderTest::SetUp();
        EnsureApplication();
        ASSERT_TRUE(LoadFreeImage()) << "FreeImage is needed to show pictures (Debian package libfreeimage3)";
        // The capture file is written before the variable names it, and the variable stays set
        // until TearDown.
        const QString captureFile = Root() + QStringLiteral("/desktop.bmp");
        WriteFile(captureFile, QByteArray::fromStdString(EncodeBmp32(DesktopWidth, DesktopHeight,
                                                                     Desktop(DesktopWidth, DesktopHeight))));
        FCapture.emplace("GLINTWATCH_CAPTURE_FILE", captureFile.toUtf8());
    }
    void TearDown() override {
        // The form goes first, while the capture variable still holds, and the variable is
        // restored before the base fixture tears down.
        FForm.reset();
        FCapture.reset();
        TDataFolderTest::TearDown();
    }
    TFormMain& Form() {
        // The form is made on first use, so a test writes its item files before calling this.
        if (!FForm) {
            FBinding.Load(RealLibrary);
            FForm = MakeProgram(Dialogs, FBinding);
            FForm->show();
            QApplication::processEvents();
            // Dialogs shown while the form starts are dropped, so a test counts only its own.
            Dialogs.Calls.clear();
        }
        return *FForm;
    }
    QString ItemFile(const QString& name, const QByteArray& keys) {
        // Returns the written file's path; the given keys follow the name line under [Settings].
        return WriteFile(ItemsFolder() + name + QStringLiteral(".gwsi"),
                         "[Settings]\nSearch item name=" + name.toUtf8() + "\n" + keys);
    }
    // Press at from, move to to with the button held, release; points in the viewport's pixels.
    static void Drag(TImageView& view, QPoint from, QPoint to) {
        // The events go straight to the viewport through sendEvent, which delivers them
        // synchronously, so no event loop has to run.
        QWidget* port = view.viewport();
        const auto send = [port](QEvent::Type type, QPoint at, Qt::MouseButton button,
                                 Qt::MouseButtons held) {
            // The global position comes from mapToGlobal, so it agrees with the local one.
            QMouseEvent event(type, QPointF(at), QPointF(port->mapToGlobal(at)), button, held,
                              Qt::NoModifier);
            QApplication::sendEvent(port, &event);
        };
        // The order is a move with no button, the press, a move through the midpoint, the move to
        // the end, and the release.
        send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    void FormReset() { FForm.reset(); }
    static QStringList Texts(const std::vector<TDialogCall>& calls) {
        QStringList texts;
        for (const TDialogCall& call : calls)
            texts << call.Text;
        return texts;
    }

    // Larger than the picture views, so they scroll; the snapshot tests assert the scroll range.
    static constexpr int32_t DesktopWidth = 1700;
    static constexpr int32_t DesktopHeight = 1100;
    TScriptedDialogs Dialogs;

private:
    // Optional, so SetUp can create it after writing the file and TearDown can restore the
    // variable before the base teardown.
    std::optional<TEnvironmentValue> FCapture;
    TPictomatchBinding FBinding;
    std::shared_ptr<TFormMain> FForm;
};

TEST_F(FormMainEditorTest, SelectingFillsTheEditorAndLeavingItEmptiesIt) {
    // The tolerance of 1234 lies past the bar's range, and Detect type=1 makes this a change item,
    // so the picture controls are disabled.
    ItemFile(QStringLiteral("Door"),
             "Search picture file name=/nowhere/door.png\nDifference tolerance=1234\nTransparency=77\n"
             "Log=0\nPlay sound=0\nAudio loop=1\nAudio file name=bell.wav\nPop-up dialog=0\n"
             "Pop-up notification=0\nSend e-mail=1\nSend e-mail only once=0\nAttach screenshot=1\n"
             "Run a command=1\nRun a command string=true\nRun a command log file name as param=1\n"
             "Report only once=1\nDetect type=1\nDynamic change=1\n");
    TFormMain& f = Form();
    f.SearchItems().Select(0);

    EXPECT_TRUE(Control<QTabWidget>(f, "PageControlPictures")->isEnabled());
    EXPECT_TRUE(Control<QGroupBox>(f, "GroupBox3")->isEnabled());
    EXPECT_TRUE(Control<QGroupBox>(f, "GroupBox4")->isEnabled());
    EXPECT_EQ(Control<QLineEdit>(f, "EditSearchForPicture")->text(), QStringLiteral("/nowhere/door.png"));
    // 1234 is clamped to 1000 on the bar.
    EXPECT_EQ(Control<QSlider>(f, "TrackBarDiffTolerance")->value(), 1000);
    EXPECT_EQ(f.SearchItems().List().Item(0)->DifferenceTolerance, 1000) << "the bar's limit is stored back";
    EXPECT_EQ(Control<QLabel>(f, "Label14")->text(), QStringLiteral("1000 pixels"));
    EXPECT_EQ(Control<QSlider>(f, "TrackBarTransparency")->value(), 77);
    EXPECT_EQ(Control<QLabel>(f, "LabelTransparencyValue")->text(), QStringLiteral("77 values"));
    // The expected states follow the file's keys: 0 gives unchecked and 1 gives checked.
    const std::pair<QCheckBox*, bool> boxes[] = {
        {Control<QCheckBox>(f, "CheckBoxLog"), false},
        {Control<QCheckBox>(f, "CheckBoxPlaySound"), false},
        {Control<QCheckBox>(f, "CheckBoxLoopAudio"), true},
        {Control<QCheckBox>(f, "CheckBoxPopUpDialog"), false},
        {Control<QCheckBox>(f, "CheckBoxBalloon"), false},
        {Control<QCheckBox>(f, "CheckBoxSendEMail"), true},
        {Control<QCheckBox>(f, "CheckBoxEMailOnce"), false},
        {Control<QCheckBox>(f, "CheckBoxEmailAttachScreenshot"), true},
        {Control<QCheckBox>(f, "CheckBoxExecute"), true},
        {Control<QCheckBox>(f, "CheckBoxLogFileNameAsParam"), true},
        {Control<QCheckBox>(f, "CheckBoxReportOnlyOnce"), true},
        {Control<QCheckBox>(f, "CheckBoxDynamic"), true}};
    for (const auto& [box, checked] : boxes)
        EXPECT_EQ(box->isChecked(), checked) << box->text().toStdString();
    EXPECT_EQ(Control<QLineEdit>(f, "EditNotificationAudioFileName")->text(), QStringLiteral("bell.wav"));
    // For this key, true is the text of the command edit, not a flag.
    EXPECT_EQ(Control<QLineEdit>(f, "EditExecute")->text(), QStringLiteral("true"));
    EXPECT_TRUE(Control<QRadioButton>(f, "RadioButtonDetectChange")->isChecked());
    EXPECT_FALSE(Control<QLineEdit>(f, "EditSearchForPicture")->isEnabled())
        << "a change item has no picture to pick";
    EXPECT_FALSE(Control<QPushButton>(f, "ButtonSnapshotSearchFor")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(f, "ButtonTest")->isEnabled());
    // The picture is missing: the long hint, one line wide.
    const QString pictureHint =
        QStringLiteral("Please select a search for picture or snapshot the screen and specify a region and "
                       "click 'Save current image as the search image...'");
    // With the picture missing, the view shows the hint as a bitmap whose width equals the hint's
    // advance in the view's font, which tells it apart from the select hint.
    EXPECT_EQ(Control<TImageView>(f, "ImgView321SearchFor")->Bitmap().Width(),
              Control<TImageView>(f, "ImgView321SearchFor")->fontMetrics().horizontalAdvance(pictureHint));

    // Select(-1) leaves no item selected and disables the editor.
    f.SearchItems().Select(-1);
    EXPECT_FALSE(Control<QTabWidget>(f, "PageControlPictures")->isEnabled());
    EXPECT_FALSE(Control<QGroupBox>(f, "GroupBox3")->isEnabled());
    EXPECT_EQ(Control<TImageView>(f, "ImgView321SearchFor")->Bitmap().Width(),
              Control<TImageView>(f, "ImgView321SearchFor")->fontMetrics().horizontalAdvance(SelectHint));
    // Moving the bar with nothing selected changes no item.
    Control<QSlider>(f, "TrackBarDiffTolerance")->setValue(3);
    // The item keeps the clamped 1000 loaded earlier.
    EXPECT_EQ(f.SearchItems().List().Item(0)->DifferenceTolerance, 1000);
    EXPECT_TRUE(Dialogs.Calls.empty());
}

TEST_F(FormMainEditorTest, SaveWritesTheControlsAndTestFollowsTheSavedPicture) {
    // ItemsFolder ends with a separator, so the picture lies in the folder above it.
    const QString picture = ItemsFolder() + QStringLiteral("../p.bmp");
    WriteFile(picture, QByteArray::fromStdString(EncodeBmp32(4, 4, Desktop(4, 4))));
    ItemFile(QStringLiteral("Door"), "Search picture file name=/nowhere/door.png\n");
    TFormMain& f = Form();

    Control<QAction>(f, "ToolButtonSaveItem")->trigger();
    // Saving with nothing selected gives one warning that offers only Cancel.
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("Please select a search item first!"));
    EXPECT_EQ(Dialogs.Calls[0].Buttons, mbCancel);

    f.SearchItems().Select(0);
    // A new picture chosen with "...": shown at once, but Test waits for the save.
    Dialogs.FileAnswers = {picture};
    Control<QPushButton>(f, "ButtonSelectPicture")->click();
    // The picture picker is opened with no filter.
    EXPECT_EQ(Dialogs.Calls.back().Filter, QString());
    EXPECT_EQ(Control<QLineEdit>(f, "EditSearchForPicture")->text(), picture);
    // 4 is the width of p.bmp.
    EXPECT_EQ(Control<TImageView>(f, "ImgView321SearchFor")->Bitmap().Width(), 4);
    EXPECT_FALSE(Control<QPushButton>(f, "ButtonTest")->isEnabled());

    Control<QSlider>(f, "TrackBarDiffTolerance")->setValue(25);
    EXPECT_EQ(f.SearchItems().List().Item(0)->DifferenceTolerance, 25) << "the bar writes through at once";
    Control<QCheckBox>(f, "CheckBoxReportOnlyOnce")->setChecked(true);
    Control<QAction>(f, "ToolButtonSaveItem")->trigger();
    // After the save, Test follows the stored p.bmp, which exists.
    EXPECT_TRUE(Control<QPushButton>(f, "ButtonTest")->isEnabled());
    // Read back from disk through the loader, so the checks cover the file and not just the item
    // in memory.
    const auto saved =
        LoadSearchItemFile(GetSearchItemFileName(QStringLiteral("Door")), TItemEditorDefaults());
    EXPECT_EQ(saved->SearchPictureFileName, picture);
    EXPECT_EQ(saved->DifferenceTolerance, 25);
    EXPECT_TRUE(saved->ReportOnlyOnce);

    // "Detect any change" disables Test; back to picture does not enable it; saving does.
    Control<QRadioButton>(f, "RadioButtonDetectChange")->setChecked(true);
    EXPECT_FALSE(Control<QPushButton>(f, "ButtonTest")->isEnabled());
    Control<QRadioButton>(f, "RadioButtonDetectPicture")->setChecked(true);
    EXPECT_FALSE(Control<QPushButton>(f, "ButtonTest")->isEnabled());
    Control<QAction>(f, "ToolButtonSaveItem")->trigger();
    EXPECT_TRUE(Control<QPushButton>(f, "ButtonTest")->isEnabled());

    // An unsaved edit is lost when another row is chosen; the saved values come back.
    Control<QCheckBox>(f, "CheckBoxLog")->setChecked(!saved->Log);
    // Deselecting and selecting again refills the controls from the item, which drops the unsaved
    // check.
    f.SearchItems().Select(-1);
    f.SearchItems().Select(0);
    EXPECT_EQ(Control<QCheckBox>(f, "CheckBoxLog")->isChecked(), saved->Log);
}

// One key at a time, so that two keys sharing a control or a field show: a value put into the item shows
// in that key's control alone, and a value put into the control reaches the item and its file alone.
TEST_F(FormMainEditorTest, EveryKeyTheEditorShowsRoundTripsThroughItsOwnControl) {
    ItemFile(QStringLiteral("Door"), "");
    TFormMain& f = Form();
    // Changes made here reach the controls only when the item is selected again.
    TSearchItemData& item = *f.SearchItems().List().Item(0);
    std::vector<const TSearchItemKey*> shown;
    // Keys without a control are skipped, and each shown key starts at its first value.
    for (const TSearchItemKey& key : SearchItemKeys())
        if (key.Control.Kind != ckNone) {
            shown.push_back(&key);
            SetField(key, KeyValue(key, false), item);
        }
    ASSERT_FALSE(shown.empty());
    // Which control each key has, told by what the user sees of it (a caption, the text an edit starts
    // with, a bar's range) rather than by the name the table gives it, so two swapped names show too.
    const std::map<std::string_view, QString> seen = {
        {"Search picture file name", QStringLiteral("Select a picture to search for...")},
        {"Difference tolerance", QStringLiteral("0..1000")},
        {"Log", QStringLiteral("Log successful detection events to log file")},
        {"Play sound", QStringLiteral("Play a notification sound")},
        {"Audio file name", QStringLiteral("Select an audio file else the default sound will be played...")},
        {"Audio loop", QStringLiteral("Loop audio")},
        {"Pop-up dialog", QStringLiteral("Pop-up a dialog")},
        {"Pop-up notification", QStringLiteral("Pop-up a notification")},
        {"Send e-mail", QStringLiteral("Send an e-mail")},
        {"Send e-mail only once", QStringLiteral("Send the e-mail only once (on first detection)")},
        {"Attach screenshot", QStringLiteral("Attach screenshot")},
        {"Run a command", QStringLiteral("Run/execute a program/script")},
        {"Run a command log file name as param", QStringLiteral("Log as param")},
        {"Run a command string",
         QStringLiteral("Specify an executable file, command with arguments or shell script...")},
        {"Detect type", QStringLiteral("Detect a picture / Detect any change")},
        {"Dynamic change", QStringLiteral("Dynamic")},
        {"Transparency", QStringLiteral("0..254")},
        {"Report only once", QStringLiteral("Report the detection only once")},
    };
    // No item is selected yet, so each edit still holds its starting text.
    for (const TSearchItemKey* key : shown) {
        const std::string_view name = key->Control.Name;
        QString what;
        // Each control kind is tried in turn; FoundControl gives null for the wrong kind.
        if (auto* box = FoundControl<QCheckBox>(f, name))
            what = box->text();
        else if (auto* edit = FoundControl<QLineEdit>(f, name))
            what = edit->text();
        else if (auto* bar = FoundControl<QSlider>(f, name))
            what = QStringLiteral("%1..%2").arg(bar->minimum()).arg(bar->maximum());
        else if (auto* radio = FoundControl<QRadioButton>(f, name))
            what = radio->text() + QStringLiteral(" / ") +
                   FoundControl<QRadioButton>(f, key->Control.Partner)->text();
        // A key added to the table fails here until this map gets an entry for it.
        ASSERT_TRUE(seen.contains(key->Key)) << key->Key << ": say here how its control looks";
        EXPECT_EQ(what.toStdString(), seen.at(key->Key).toStdString()) << key->Key;
    }
    // After one key changes, that key's control alone should show the second value, and every
    // other control the first.
    const auto expectShown = [&](const TSearchItemKey* changed, const char* step) {
        for (const TSearchItemKey* key : shown)
            EXPECT_EQ(Shown(ControlValue(f, *key)), Shown(KeyValue(*key, key == changed)))
                << step << " " << changed->Key << ": control of " << key->Key;
    };
    // The same check runs on the item in memory and on the file loaded back from disk.
    const auto expectStored = [&](const TSearchItemKey* changed) {
        const auto saved = LoadSearchItemFile(item.FileName, TItemEditorDefaults());
        for (const TSearchItemKey* key : shown) {
            EXPECT_EQ(Shown(FieldValue(*key, item)), Shown(KeyValue(*key, key == changed)))
                << "control of " << changed->Key << ": item's " << key->Key;
            EXPECT_EQ(Shown(FieldValue(*key, *saved)), Shown(KeyValue(*key, key == changed)))
                << "control of " << changed->Key << ": file's " << key->Key;
        }
    };

    for (const TSearchItemKey* key : shown) {
        // The field is changed on the item, then deselecting and selecting refills the controls
        // from it.
        SetField(*key, KeyValue(*key, true), item);
        f.SearchItems().Select(-1);
        f.SearchItems().Select(0);
        expectShown(key, "item's");
        // Reverted and refilled, so the next step starts with every key at its first value.
        SetField(*key, KeyValue(*key, false), item);
        f.SearchItems().Select(-1);
        f.SearchItems().Select(0);

        // The other direction: the control is set, and only keys marked Live write into the item
        // before a save.
        SetControlValue(f, *key, KeyValue(*key, true));
        if (key->Control.Live) {
            EXPECT_EQ(Shown(FieldValue(*key, item)), Shown(KeyValue(*key, true)))
                << key->Key << " follows at once";
        }
        Control<QAction>(f, "ToolButtonSaveItem")->trigger();
        expectStored(key);
        // Reverted and saved, so the file is back to all first values for the next key.
        SetControlValue(f, *key, KeyValue(*key, false));
        Control<QAction>(f, "ToolButtonSaveItem")->trigger();
    }
    // Any dialog during the loop fails the test, with the texts printed.
    EXPECT_TRUE(Dialogs.Calls.empty()) << Texts(Dialogs.Calls).join(u'\n').toStdString();

    // A key added to the table without its control stops the window from being made.
    const QWidget bare;
    // TItemEditorControls looks up every key's control on the given widget, and on a widget
    // without them it throws.
    EXPECT_THROW(TItemEditorControls{bare}, std::logic_error);
}

TEST_F(FormMainEditorTest, TestSearchesThePictureNamedInTheEditorSavedOrNot) {
    const std::vector<uint32_t> desktop = Desktop(DesktopWidth, DesktopHeight);
    // Copies an 8×8 block of the scrambled desktop, so a search finds it only at (left, top).
    const auto piece = [&](int32_t left, int32_t top, const QString& name) {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                pixels.push_back(desktop[static_cast<size_t>(top + y) * DesktopWidth + left + x]);
        return WriteFile(Root() + u'/' + name, QByteArray::fromStdString(EncodeBmp32(8, 8, pixels)));
    };
    const QString stored = piece(100, 200, QStringLiteral("stored.bmp"));
    const QString typed = piece(700, 500, QStringLiteral("typed.bmp"));
    ItemFile(QStringLiteral("Door"), "Search picture file name=" + stored.toUtf8() + "\n");
    TFormMain& f = Form();
    f.SearchItems().Select(0);
    ASSERT_TRUE(Control<QPushButton>(f, "ButtonTest")->isEnabled());

    // Typed but not saved: Test searches for this file, not the one the item stores.
    Control<QLineEdit>(f, "EditSearchForPicture")->setText(typed);
    Control<QPushButton>(f, "ButtonTest")->click();
    const QString shown = Texts(Dialogs.Calls).join(u'\n');
    EXPECT_TRUE(shown.contains(QStringLiteral("Found at position: 700x500 difference: 0")))
        << shown.toStdString();
    // The stored picture's place must not appear.
    EXPECT_FALSE(shown.contains(QStringLiteral("100x200"))) << shown.toStdString();
    EXPECT_EQ(f.SearchItems().List().Item(0)->SearchPictureFileName, stored) << "the test saved nothing";

    // A name that names no file is refused, whatever the item has stored.
    Dialogs.Calls.clear();
    // The name points into the test folder, where no file of that name was written.
    Control<QLineEdit>(f, "EditSearchForPicture")->setText(Root() + QStringLiteral("/missing.bmp"));
    Control<QPushButton>(f, "ButtonTest")->click();
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("Error: search for picture does not exists!"));
    EXPECT_EQ(Dialogs.Calls[0].Icon, miError);
    EXPECT_EQ(Dialogs.Calls[0].Buttons, mbCancel);
}

TEST_F(FormMainEditorTest, PickersUseTheirFiltersAndCancelChangesNothing) {
    ItemFile(QStringLiteral("Door"), "");
    TFormMain& f = Form();
    f.SearchItems().Select(0);
    // Remembered so the test can show that a cancelled picker leaves them alone.
    const QString audio = Control<QLineEdit>(f, "EditNotificationAudioFileName")->text();
    const QString command = Control<QLineEdit>(f, "EditExecute")->text();
    // No file answers are queued, so both pickers end as cancelled.
    Control<QPushButton>(f, "Button2")->click();
    Control<QPushButton>(f, "Button8")->click();
    // Button2 opens the audio picker and Button8 the command picker, in that order.
    ASSERT_EQ(Dialogs.Calls.size(), 2u);
    EXPECT_EQ(Dialogs.Calls[0].Filter,
              QStringLiteral("Supported audio files (*.mp3,*.wav,*.ogg,*.wma,*.flac)|"
                             "*.mp3;*.wav;*.ogg;*.wma;*.flac"));
    EXPECT_EQ(Dialogs.Calls[1].Filter,
              QStringLiteral("Programs and scripts|<executable>;*.sh|Shell scripts|*.sh"));
    EXPECT_EQ(Control<QLineEdit>(f, "EditNotificationAudioFileName")->text(), audio);
    EXPECT_EQ(Control<QLineEdit>(f, "EditExecute")->text(), command);

    // The answers are used in order, one per picker.
    Dialogs.FileAnswers = {QStringLiteral("/usr/share/sounds/bell.ogg"), QStringLiteral("/usr/bin/true")};
    Control<QPushButton>(f, "Button2")->click();
    Control<QPushButton>(f, "Button8")->click();
    EXPECT_EQ(Control<QLineEdit>(f, "EditNotificationAudioFileName")->text(),
              QStringLiteral("/usr/share/sounds/bell.ogg"));
    EXPECT_EQ(Control<QLineEdit>(f, "EditExecute")->text(), QStringLiteral("/usr/bin/true"));
}

TEST_F(FormMainEditorTest, SnapshotMarkedOnAScrolledViewIsCroppedSavedAndFoundWhereItWasTaken) {
    ItemFile(QStringLiteral("Door"), "Log=0\nPlay sound=0\nPop-up notification=0\n");
    TFormMain& f = Form();
    f.SearchItems().Select(0);

    // Cropping before any region is marked only warns.
    Control<QPushButton>(f, "ButtonSearchImageCrop")->click();
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("Please mark a region first!"));
    Dialogs.Calls.clear();

    // The snapshot reads desktop.bmp through the capture variable, hence the desktop's full size.
    Control<QPushButton>(f, "ButtonSnapshotSearchFor")->click();
    TImageView& view = *Control<TImageView>(f, "ImgView321SearchFor");
    ASSERT_EQ(view.Bitmap().Width(), DesktopWidth);
    ASSERT_EQ(view.Bitmap().Height(), DesktopHeight);
    // The desktop is larger than the view: scrolled to it, the mark is in desktop pixels.
    ASSERT_GT(view.horizontalScrollBar()->maximum(), 900);
    ASSERT_GT(view.verticalScrollBar()->maximum(), 700);
    view.horizontalScrollBar()->setValue(900);
    view.verticalScrollBar()->setValue(700);
    // At zoom 1 the scroll is added to the viewport points: 900 + 20 = 920 and 700 + 30 = 730; the
    // size is 60 − 20 = 40 by 55 − 30 = 25.
    Drag(view, QPoint(20, 30), QPoint(60, 55));
    const TPictureRegion expected{920, 730, 40, 25};
    TPictureRegion marked;
    ASSERT_TRUE(view.Selection().CropRegion(marked));
    EXPECT_EQ(marked, expected);
    // Scrolling back keeps it on the same desktop pixels.
    view.horizontalScrollBar()->setValue(880);
    // The layer is placed in viewport pixels: 920 − 880 = 40.
    EXPECT_EQ(view.Selection().Layer().Location.Left, 40);

    Control<QPushButton>(f, "ButtonSearchImageCrop")->click();
    // The crop removes the mark.
    EXPECT_FALSE(view.Selection().HasLayer());
    ASSERT_EQ(view.Bitmap().Width(), 40);
    ASSERT_EQ(view.Bitmap().Height(), 25);
    const std::vector<uint32_t> desktop = Desktop(DesktopWidth, DesktopHeight);
    // The crop's corners: (0,0) is desktop pixel (920,730) and (39,24) is (959,754).
    EXPECT_EQ(view.Bitmap().Pixel(0, 0), desktop[730 * DesktopWidth + 920]);
    EXPECT_EQ(view.Bitmap().Pixel(39, 24), desktop[754 * DesktopWidth + 959]);

    const QString saved = Root() + QStringLiteral("/door.bmp");
    // The first save dialog is cancelled with nullopt; the second returns the path.
    Dialogs.FileAnswers = {std::nullopt, saved};
    Control<QPushButton>(f, "ButtonSearchImageSave")->click(); // cancelled
    EXPECT_NE(Control<QLineEdit>(f, "EditSearchForPicture")->text(), saved);
    Control<QPushButton>(f, "ButtonSearchImageSave")->click();
    ASSERT_EQ(Dialogs.Calls.size(), 2u);
    for (const TDialogCall& call : Dialogs.Calls) {
        EXPECT_EQ(call.Kind, TDialogCall::dkSaveFile);
        EXPECT_EQ(call.Value, QStringLiteral("Search image.bmp")) << "proposed anew every time";
        EXPECT_EQ(call.Filter, QStringLiteral("Windows bitmap (*.bmp)|*.bmp|PNG picture (*.png)|*.png"));
    }
    EXPECT_EQ(Control<QLineEdit>(f, "EditSearchForPicture")->text(), saved);
    EXPECT_FALSE(Control<QPushButton>(f, "ButtonTest")->isEnabled())
        << "the item's stored picture decides until it is saved";
    Control<QAction>(f, "ToolButtonSaveItem")->trigger();
    ASSERT_TRUE(Control<QPushButton>(f, "ButtonTest")->isEnabled());

    Dialogs.Calls.clear();
    // The saved picture came from (920,730) of the capture file, so Test reports that place.
    Control<QPushButton>(f, "ButtonTest")->click();
    EXPECT_TRUE(
        Texts(Dialogs.Calls).join(u'\n').contains(QStringLiteral("Found at position: 920x730 difference: 0")))
        << Texts(Dialogs.Calls).join(u'\n').toStdString();
}

TEST_F(FormMainEditorTest, RegionMarkedOnTheRegionViewIsTheItemsScanRegion) {
    ItemFile(QStringLiteral("Door"), "");
    TFormMain& f = Form();
    f.SearchItems().Select(0);
    // Tab 1 holds the region view.
    Control<QTabWidget>(f, "PageControlPictures")->setCurrentIndex(1);
    TSearchItemData& item = *f.SearchItems().List().Item(0);

    Control<QPushButton>(f, "Button4")->click(); // nothing marked yet
    // Button4 reports the stored region; with none marked it shows zeros, and CropSearchScreen is
    // true.
    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    EXPECT_EQ(Dialogs.Calls[0].Text, QStringLiteral("Scan area set: 0 x 0\r\nSize: 0 x 0"));
    EXPECT_TRUE(item.CropSearchScreen);

    Control<QPushButton>(f, "ButtonSnapshotRegion")
        ->click(); // with a region (0 by 0) drawn back: an empty rectangle
    TImageView& view = *Control<TImageView>(f, "ImgView321SearchScreen");
    view.horizontalScrollBar()->setValue(50);
    view.verticalScrollBar()->setValue(20);
    // The scroll is added to the viewport points: 50 + 50 = 100 and 20 + 30 = 50; the size is 350
    // − 50 = 300 by 230 − 30 = 200.
    Drag(view, QPoint(50, 30), QPoint(350, 230));
    EXPECT_EQ(StoredRegionOf(item), (TPictureRegion{100, 50, 300, 200})) << "stored while dragging";
    Dialogs.Calls.clear();
    Control<QPushButton>(f, "Button4")->click();
    EXPECT_EQ(Dialogs.Calls.at(0).Text, QStringLiteral("Scan area set: 100 x 50\r\nSize: 300 x 200"));
    Control<QAction>(f, "ToolButtonSaveItem")->trigger();
    // After the save, the list row's scan area column shows the region.
    EXPECT_EQ(f.SearchItems().List().SubItem(0, icScanArea),
              QStringLiteral("X = 100, Y = 50, Width = 300, Height = 200"));

    // Selecting the item again removes the rectangle; a region snapshot draws the stored one back.
    f.SearchItems().Select(-1);
    f.SearchItems().Select(0);
    EXPECT_FALSE(view.Selection().HasLayer());
    Control<QPushButton>(f, "ButtonSnapshotRegion")->click();
    view.verticalScrollBar()->setValue(0);
    ASSERT_TRUE(view.Selection().HasLayer());
    // The redrawn rectangle is the stored region, not one taken from a new drag.
    EXPECT_EQ(view.Selection().StoredRegion(), (TPictureRegion{100, 50, 300, 200}));

    Dialogs.Calls.clear();
    // Button5 resets the scan area: the mark, the crop flag and the stored region all go, and one
    // message says so.
    Control<QPushButton>(f, "Button5")->click();
    EXPECT_FALSE(view.Selection().HasLayer());
    EXPECT_FALSE(item.CropSearchScreen);
    EXPECT_EQ(StoredRegionOf(item), TPictureRegion{});
    EXPECT_EQ(Texts(Dialogs.Calls), QStringList{QStringLiteral("Scan area re-set to entire screen.")});
    // The reset also leaves the settings file on disk.
    EXPECT_TRUE(QFileInfo::exists(GetSettingsFileName()));
}

TEST_F(FormMainEditorTest, TraySnapshotsNeedTheRightKindOfItem) {
    ItemFile(QStringLiteral("Change"), "Detect type=1\n");
    TFormMain& f = Form();
    // With no selection, both tray commands warn, each with its own text.
    f.TakeSnapshotForSearchFor1Click();
    f.TakeSnapshotForSearchIn1Click();
    f.SearchItems().Select(0);
    f.TakeSnapshotForSearchFor1Click(); // a change item has no picture
    EXPECT_EQ(Texts(Dialogs.Calls),
              (QStringList{QStringLiteral("Please select a detect picture search item first!"),
                           QStringLiteral("Please select a search item first!"),
                           QStringLiteral("Please select a detect picture search item first!")}));
    for (const TDialogCall& call : Dialogs.Calls)
        EXPECT_EQ(call.Icon, miWarning);
    // The snapshot still works while the form is hidden, and the form stays hidden.
    f.hide();
    f.TakeSnapshotForSearchIn1Click();
    EXPECT_EQ(Control<TImageView>(f, "ImgView321SearchScreen")->Bitmap().Width(), DesktopWidth);
    EXPECT_FALSE(f.isVisible());
}

TEST_F(FormMainEditorTest, ViewsZoomAtTheMouseMarkWholePicturePixelsAndTakeTheWindowsExtraHeight) {
    ItemFile(QStringLiteral("Door"), "");
    TFormMain& f = Form();
    // A fixed size keeps the view smaller than the desktop and gives the later resize a known
    // starting point.
    f.resize(1366, 768);
    f.SearchItems().Select(0);
    Control<QPushButton>(f, "ButtonSnapshotSearchFor")->click();
    TImageView& view = *Control<TImageView>(f, "ImgView321SearchFor");
    ASSERT_EQ(view.Bitmap().Width(), DesktopWidth);
    ASSERT_EQ(Control<TZoomBar>(f, "ZoomBarPictures")->View(), &view);
    QScrollBar& h = *view.horizontalScrollBar();
    QScrollBar& v = *view.verticalScrollBar();
    h.setValue(300);
    v.setValue(200);

    // Ctrl+wheel at the mouse: the picture pixel under it stays under it.
    const QPointF at(101, 61);
    const auto wheel = [&](int delta) {
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    };
    wheel(120);
    // One wheel event of 120 takes zoom 1 to 2.
    EXPECT_EQ(view.Zoom(), 2);
    // The pixel under the mouse was 300 + 101 = 401; at zoom 2 it stays there when the scroll is 2
    // × 401 − 101 = 701.
    EXPECT_EQ((h.value() + at.x()) / 2, 300 + at.x());
    EXPECT_EQ((v.value() + at.y()) / 2, 200 + at.y());
    wheel(240);
    EXPECT_EQ(view.Zoom(), 4);
    // The same holds at zoom 4: the scroll is 4 × 401 − 101 = 1503.
    EXPECT_EQ((h.value() + at.x()) / 4, 300 + at.x());
    EXPECT_TRUE(Control<TZoomBar>(f, "ZoomBarPictures")->Button4x->isChecked());

    // At 8x a drag marks the picture pixels whose boundaries lie nearest to its ends.
    Control<TZoomBar>(f, "ZoomBarPictures")->Button8x->click();
    ASSERT_EQ(view.Zoom(), 8);
    // Picture pixels 10 right of and 6 below those at the view's top left corner; at 8x each
    // covers 8 device pixels.
    const int left = h.value() / 8 + 10, top = v.value() / 8 + 6;
    // The press is 3 pixels inside left's left edge and 3 above top's top edge; the release is 2
    // short of the edge of left + 5 and 3 below that of top + 4. Each end snaps to the nearest
    // boundary, which gives 5 by 4 pixels.
    Drag(view, QPoint(left * 8 - h.value() + 3, top * 8 - v.value() - 3),
         QPoint((left + 5) * 8 - h.value() - 2, (top + 4) * 8 - v.value() + 3));
    TPictureRegion marked;
    ASSERT_TRUE(view.Selection().CropRegion(marked));
    EXPECT_EQ(marked, (TPictureRegion{left, top, 5, 4}));
    // Zoomed back, the rectangle stays on those pixels, and a crop takes exactly them.
    Control<TZoomBar>(f, "ZoomBarPictures")->Button1x->click();
    // At 1x the layer's left is the picture pixel minus the new scroll.
    EXPECT_EQ(view.Selection().Layer().Location.Left, left - h.value());
    Control<QPushButton>(f, "ButtonSearchImageCrop")->click();
    ASSERT_EQ(view.Bitmap().Width(), 5);
    // The crop's last pixel is desktop pixel (left + 4, top + 3).
    EXPECT_EQ(view.Bitmap().Pixel(4, 3),
              Desktop(DesktopWidth, DesktopHeight)[(top + 3) * DesktopWidth + left + 4]);

    // Fit shows the whole picture, the small crop enlarged in whole steps; it follows the view's size.
    Control<TZoomBar>(f, "ZoomBarPictures")->ButtonFit->click();
    // Fit shows the 5×4 crop at a whole zoom of at least 4, with no scrolling.
    EXPECT_TRUE(view.Fit());
    EXPECT_GE(view.Zoom(), 4);
    EXPECT_EQ(view.Zoom(), std::floor(view.Zoom()));
    EXPECT_EQ(h.maximum(), 0);
    EXPECT_EQ(v.maximum(), 0);
    // Fit stays on for the next snapshot, which shrinks the full desktop below zoom 1.
    Control<QPushButton>(f, "ButtonSnapshotSearchFor")->click();
    EXPECT_LT(view.Zoom(), 1) << "the desktop shrunk to the view";
    EXPECT_EQ(h.maximum(), 0);

    // The views, not the list, take the height a taller window brings.
    QApplication::processEvents();
    const int viewHeight = view.height();
    const int listHeight = Control<QTreeView>(f, "ListViewItems")->height();
    f.resize(1366, 1000);
    QApplication::processEvents();
    // The window grew by 232 pixels, and the view takes more than 150 of them.
    EXPECT_GT(view.height(), viewHeight + 150);
    EXPECT_EQ(Control<QTreeView>(f, "ListViewItems")->height(), listHeight);
}

TEST(ImageViewTest, PicturePixelsCoverWholeDevicePixelsOnEveryScreenRatio) {
    // Ratio is the screen's device pixel ratio, Scale the whole device pixels per picture pixel,
    // and Picture the view point expected for the logical point.
    struct TCase {
        qreal Ratio;
        int Scale;
        QPointF Logical;
        QPoint Picture;
    } const cases[] = {
        {1.0, 1, {10.0, 7.0}, {10, 7}},
        {1.25, 1, {10.0, 7.0}, {12, 8}}, // one picture pixel, one device
                                         // pixel
        {1.5, 1, {10.0, 7.5}, {15, 11}},
        {2.0, 2, {10.0, 7.5}, {10, 7}}, // two by two device pixels each
        {2.5, 2, {10.0, 7.0}, {12, 8}},
        {3.0, 3, {10.0, 7.0}, {10, 7}},
        {0.75, 1, {10.0, 7.0}, {7, 5}},
    };
    // The expected points are logical × ratio ÷ scale, rounded down. For example, at 2.5 the scale
    // is 2 and 10 gives 12.5, so 12; at 0.75 the scale stays 1 and 7 gives 5.25, so 5.
    for (const TCase& c : cases) {
        EXPECT_EQ(TImageView::PixelScaleFor(c.Ratio), c.Scale) << c.Ratio;
        EXPECT_EQ(TImageView::ViewPointFor(c.Logical, c.Ratio), c.Picture) << c.Ratio;
    }
}

// On a real X server: the desktop is captured by the snapshot, marked and cropped far from the view's
// origin, saved as the item's picture, and the scan of that desktop finds it where it was shown.
TEST_F(FormMainEditorTest, SnapshotOfARealDesktopIsFoundByTheScanWhereItWasTaken) {
    TTestXServer server;
    std::string error;
    // A 1600x1000 screen at depth 24, larger than the view, so marking the window needs scrolling.
    ASSERT_TRUE(server.Start("1600x1000x24", error)) << error << " (package xvfb)";
    const TEnvironmentValue display("DISPLAY", QByteArray::fromStdString(server.Name()));
    // Both capture variables are unset so the snapshot reads the server's desktop, not the
    // fixture's file.
    const TEnvironmentValue noFile("GLINTWATCH_CAPTURE_FILE", std::nullopt);
    const TEnvironmentValue noChoice("GLINTWATCH_CAPTURE", std::nullopt);
    // Near the bottom right corner, far from the view's origin.
    constexpr int16_t X = 1210, Y = 830;
    TTestWindow window(server.Name(), X, Y, 48, 32);
    ASSERT_TRUE(window.Error().empty()) << window.Error();
    window.Show(TestPattern(48, 32, 7));

    ItemFile(QStringLiteral("Pattern"), "Log=0\nPlay sound=0\nPop-up notification=0\n");
    TFormMain& f = Form();
    f.SearchItems().Select(0);
    Control<QPushButton>(f, "ButtonSnapshotSearchFor")->click();
    TImageView& view = *Control<TImageView>(f, "ImgView321SearchFor");
    ASSERT_EQ(view.Bitmap().Width(), 1600) << Texts(Dialogs.Calls).join(u'\n').toStdString();
    view.horizontalScrollBar()->setValue(1100);
    view.verticalScrollBar()->setValue(800);
    // Scrolling may be clamped, so the actual values are read back.
    const QPoint scrolled(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
    ASSERT_GT(scrolled.x(), 900) << "the desktop is wider than the view";
    // At zoom 1, dragging between the window's two corners less the scroll marks exactly the
    // window's 48×32 pixels.
    Drag(view, QPoint(X, Y) - scrolled, QPoint(X + 48, Y + 32) - scrolled);
    Control<QPushButton>(f, "ButtonSearchImageCrop")->click();
    ASSERT_EQ(view.Bitmap().Width(), 48);
    ASSERT_EQ(view.Bitmap().Height(), 32);

    const QString saved = Root() + QStringLiteral("/pattern.png");
    Dialogs.FileAnswers = {saved};
    Control<QPushButton>(f, "ButtonSearchImageSave")->click();
    // The item has to be saved before Test follows the picture just written.
    Control<QAction>(f, "ToolButtonSaveItem")->trigger();
    ASSERT_TRUE(Control<QPushButton>(f, "ButtonTest")->isEnabled());
    Dialogs.Calls.clear();
    Control<QPushButton>(f, "ButtonTest")->click();
    const QString shown = Texts(Dialogs.Calls).join(u'\n');
    EXPECT_TRUE(shown.contains(QStringLiteral("Found at position: 1210x830 difference: 0")))
        << shown.toStdString();

    // The same picture with the scan limited to a region around it: still desktop pixels.
    TSearchItemData& item = *f.SearchItems().List().Item(0);
    // The scan is limited to a 100×100 region at 1200,800, which contains the window at 1210,830;
    // the reported place is still in desktop coordinates.
    item.CropSearchScreen = true;
    StoreRegion({1200, 800, 100, 100}, item);
    Dialogs.Calls.clear();
    Control<QPushButton>(f, "ButtonTest")->click();
    EXPECT_TRUE(Texts(Dialogs.Calls).join(u'\n').contains(QStringLiteral("Found at position: 1210x830")));

    // The form lives in the fixture and would otherwise outlast the local server and the restored
    // DISPLAY.
    FormReset(); // before its display goes
}

} // namespace
