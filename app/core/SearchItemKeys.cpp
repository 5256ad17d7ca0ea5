/*
 * Holds the one table of item keys that the file code, the editor and the defaults all walk. Each
 * row ties an INI key name to a field of TSearchItemData by member pointer, says where its default
 * comes from, and may name the editor control bound to it.
 */
#include "app/core/SearchItemKeys.h"

#include <array>

namespace {

using D = TSearchItemData;

// Row order is the order loads, saves and editor copies visit the keys. The fourth value is the
// fixed default and must match the field: a u"" text for QString, a bool, or an int for integer
// and enum fields; ikdRecord rows pass {} because only the record's value is used.
const std::array<TSearchItemKey, 30> Keys{{
    {"Search item name", &D::SearchItemName, ikdFixed, u"Unnamed search item"},
    {"Active", &D::Active, ikdFixed, false},
    {"Search picture file name",
     &D::SearchPictureFileName,
     ikdFixed,
     u"Please specify a search image file name...",
     {ckEdit, "EditSearchForPicture"}},
    {"Difference tolerance",
     &D::DifferenceTolerance,
     ikdEditor,
     0,
     {.Kind = ckTrackBar, .Name = "TrackBarDiffTolerance", .Maximum = DiffToleranceMax, .Live = true}},
    {"Log", &D::Log, ikdEditor, true, {ckCheckBox, "CheckBoxLog"}},
    {"Play sound", &D::PlaySound, ikdEditor, true, {ckCheckBox, "CheckBoxPlaySound"}},
    {"Audio file name",
     &D::AudioFileName,
     ikdEditor,
     u"Select an audio file else the default sound will be played...",
     {ckEdit, "EditNotificationAudioFileName"}},
    {"Audio loop", &D::AudioLoop, ikdEditor, false, {ckCheckBox, "CheckBoxLoopAudio"}},
    {"Pop-up dialog", &D::PopUpDialog, ikdEditor, true, {ckCheckBox, "CheckBoxPopUpDialog"}},
    {"Pop-up notification", &D::PopUpBalloon, ikdEditor, true, {ckCheckBox, "CheckBoxBalloon"}},
    {"Send e-mail", &D::SendEMail, ikdEditor, false, {ckCheckBox, "CheckBoxSendEMail"}},
    {"Send e-mail only once", &D::SendEMailOnce, ikdFixed, true, {ckCheckBox, "CheckBoxEMailOnce"}},
    {"Attach screenshot",
     &D::AttachScreenshot,
     ikdFixed,
     false,
     {ckCheckBox, "CheckBoxEmailAttachScreenshot"}},
    {"Crop search screen", &D::CropSearchScreen, ikdFixed, false},
    {"Search screen left", &D::SearchScreenLeft, ikdFixed, 0},
    {"Search screen top", &D::SearchScreenTop, ikdFixed, 0},
    {"Search screen width", &D::SearchScreenWidth, ikdFixed, 0},
    {"Search screen height", &D::SearchScreenHeight, ikdFixed, 0},
    {"Run a command", &D::RunCommand, ikdEditor, false, {ckCheckBox, "CheckBoxExecute"}},
    {"Run a command log file name as param",
     &D::RunCommandLogFileNameAsParam,
     ikdEditor,
     false,
     {ckCheckBox, "CheckBoxLogFileNameAsParam"}},
    {"Run a command string",
     &D::RunCommandString,
     ikdEditor,
     u"Specify an executable file, command with arguments or shell script...",
     {ckEdit, "EditExecute"}},
    {"Detect type",
     &D::DetectType,
     ikdFixed,
     0,
     {.Kind = ckRadioPair, .Name = "RadioButtonDetectPicture", .Partner = "RadioButtonDetectChange"}},
    {"Dynamic change", &D::DynamicChange, ikdFixed, false, {ckCheckBox, "CheckBoxDynamic"}},
    {"Transparency",
     &D::Transparency,
     ikdFixed,
     0,
     {.Kind = ckTrackBar,
      .Name = "TrackBarTransparency",
      .Maximum = TransparencyMax,
      .Live = true,
      .Saved = false}},
    {"Report only once", &D::ReportOnlyOnce, ikdFixed, false, {ckCheckBox, "CheckBoxReportOnlyOnce"}},
    {"E-mail from name", &D::EmailFromName, ikdRecord, {}},
    {"E-mail from", &D::EmailFromAddress, ikdRecord, {}},
    {"E-mail to", &D::EmailTo, ikdRecord, {}},
    {"E-mail cc", &D::EmailCC, ikdRecord, {}},
    {"E-mail Subject", &D::EmailSubject, ikdRecord, {}},
}};

} // namespace

std::span<const TSearchItemKey> SearchItemKeys() {
    // Returns a view of the static array, valid for the program's whole run.
    return Keys;
}

void CopyItemField(const TSearchItemKey& key, const TSearchItemData& source, TSearchItemData& target) {
    // visit picks the member pointer's type, so source and target fields always share a type; for
    // Log the bool is copied.
    std::visit([&](auto field) { target.*field = source.*field; }, key.Field);
}

void CopyItemFields(const TSearchItemData& source, TSearchItemData& target, TItemKeyDefault kind) {
    // Only rows whose default kind equals kind are copied; ikdEditor copies the 11 editor-default
    // fields.
    for (const TSearchItemKey& key : Keys) {
        if (key.Default == kind)
            CopyItemField(key, source, target);
    }
}

TItemEditorDefaults::TItemEditorDefaults() {
    // Fills only the ikdEditor fields from the table's fixed values: Log and PlaySound start true,
    // DifferenceTolerance 0. The other fields keep TSearchItemData's initial values, which mean
    // nothing to the editor.
    for (const TSearchItemKey& key : Keys) {
        if (key.Default != ikdEditor)
            continue;
        std::visit(
            [&](auto field) {
                using TValue = std::remove_reference_t<decltype(this->*field)>;
                // The alternative read must match the row's field type; a row holding the wrong
                // kind throws std::bad_variant_access here.
                if constexpr (std::is_same_v<TValue, QString>)
                    this->*field = QString::fromUtf16(std::get<const char16_t*>(key.FixedDefault));
                else if constexpr (std::is_same_v<TValue, bool>)
                    this->*field = std::get<bool>(key.FixedDefault);
                else
                    this->*field = static_cast<TValue>(std::get<int32_t>(key.FixedDefault));
            },
            key.Field);
    }
}
