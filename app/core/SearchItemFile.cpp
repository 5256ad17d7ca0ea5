/*
 * Reads and writes an item's INI file by walking the key table once per operation, picking the
 * read or write call by the C++ type of each key's field. A load fills every field from the file
 * or from the key's default, which comes from the record, the editor or a fixed value in the
 * table; a save writes all keys together.
 */
#include "app/core/SearchItemFile.h"

#include "app/core/SearchItemKeys.h"
#include "platform/Profile.h"

#include <type_traits>

namespace {

constexpr std::string_view Section = "Settings";

std::string Utf8(const QString& text) {
    return text.toStdString();
}

template <typename TValue>
TValue KeyDefault(const TSearchItemKey& key, TValue TSearchItemData::*field,
                  const TItemEditorDefaults& editor) {
    // A default-constructed item supplies the ikdRecord defaults, such as the e-mail texts; it is
    // built once, on first use.
    static const TSearchItemData constructed;
    switch (key.Default) {
    case ikdRecord:
        return constructed.*field;
    case ikdEditor:
        return editor.*field;
    case ikdFixed:
        break;
    }
    // For ikdFixed, the variant must hold the matching kind: a char16_t text for QString, bool for
    // bool, int32_t otherwise; any other kind makes std::get throw std::bad_variant_access.
    if constexpr (std::is_same_v<TValue, QString>)
        return QString::fromUtf16(std::get<const char16_t*>(key.FixedDefault));
    else if constexpr (std::is_same_v<TValue, bool>)
        return std::get<bool>(key.FixedDefault);
    else
        return static_cast<TValue>(std::get<int32_t>(key.FixedDefault));
}

void ReadKeys(const TProfileReader& profile, const TItemEditorDefaults& editor, TSearchItemData& item) {
    for (const TSearchItemKey& key : SearchItemKeys()) {
        std::visit(
            [&](auto field) {
                using TValue = std::remove_reference_t<decltype(item.*field)>;
                // The fallback is worked out for every key, since each reader call takes it as an
                // argument.
                const TValue fallback = KeyDefault(key, field, editor);
                if constexpr (std::is_same_v<TValue, QString>) {
                    item.*field =
                        QString::fromStdString(profile.ReadString(Section, key.Key, Utf8(fallback)));
                } else if constexpr (std::is_same_v<TValue, bool>) {
                    item.*field = profile.ReadBool(Section, key.Key, fallback);
                } else if constexpr (std::is_same_v<TValue, int32_t>) {
                    item.*field = profile.ReadInteger(Section, key.Key, fallback);
                } else if constexpr (std::is_same_v<TValue, uint8_t>) {
                    // Only the low byte is kept.
                    item.*field = static_cast<uint8_t>(profile.ReadInteger(Section, key.Key, fallback));
                } else {
                    // Any kind other than "change" is searched for as a picture, so the list, the scan and
                    // the next save all agree on what the item does.
                    const auto stored = static_cast<uint8_t>(profile.ReadInteger(Section, key.Key, fallback));
                    // The low byte decides, so a stored 257 keeps 1 and reads as dtChange, while 2
                    // reads as dtPicture.
                    item.*field = stored == dtChange ? dtChange : dtPicture;
                }
            },
            key.Field);
    }
}

} // namespace

std::unique_ptr<TSearchItemData> LoadSearchItemFile(const QString& fileName,
                                                    const TItemEditorDefaults& defaults, QString* readError) {
    auto item = std::make_unique<TSearchItemData>();
    const TProfileReader profile(Utf8(fileName));
    // A file that cannot be read reads as empty: every key gets its default and loading goes on.
    ReadKeys(profile, defaults, *item);
    // No key holds the file name, so it is set after the keys are read.
    item->FileName = fileName;
    if (readError != nullptr)
        *readError = QString::fromStdString(profile.Error());
    return item;
}

void SaveSearchItemFile(const TSearchItemData& item, bool active) {
    // Works on a copy, so the caller's item keeps its own Active while the file gets active.
    TSearchItemData stored = item;
    stored.Active = active;
    std::vector<TProfile::TKeyValue> values;
    for (const TSearchItemKey& key : SearchItemKeys()) {
        std::visit(
            [&](auto field) {
                // Enum and uint8_t fields are written as their integer value through int32_t, the
                // form ReadInteger reads back.
                const auto& value = stored.*field;
                using TValue = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<TValue, QString>)
                    values.emplace_back(key.Key, Utf8(value));
                else if constexpr (std::is_same_v<TValue, bool>)
                    values.emplace_back(key.Key, value ? "1" : "0");
                else
                    values.emplace_back(key.Key, std::to_string(static_cast<int32_t>(value)));
            },
            key.Field);
    }
    TProfile(Utf8(item.FileName)).WriteStrings(Section, values);
}

void SaveSearchItemActiveFlag(const QString& fileName, bool active) {
    TProfile(Utf8(fileName)).WriteBool(Section, "Active", active);
}

bool LoadSearchItemActiveFlag(const QString& fileName, bool fallback) {
    return TProfile(Utf8(fileName)).ReadBool(Section, "Active", fallback);
}

std::unique_ptr<TSearchItemData> NewSearchItem(const QString& itemName, const QString& fileName,
                                               const TItemEditorDefaults& defaults) {
    auto item = std::make_unique<TSearchItemData>();
    // Only ikdEditor fields are copied; ikdFixed fields keep TSearchItemData's initial values, not
    // the table's, so SendEMailOnce starts false although a file lacking that key reads true.
    CopyItemFields(defaults, *item, ikdEditor);
    item->FileName = fileName;
    item->SearchItemName = itemName;
    // A placeholder text fills the picture field until a file is picked.
    item->SearchPictureFileName = QStringLiteral("Select a picture to search for...");
    return item;
}
