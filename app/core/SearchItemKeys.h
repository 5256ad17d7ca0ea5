// The one table of an item file's keys: for each, the field it holds, its default and the editor control
// that shows it. Reading, writing, a new item's values, the editor's start-up values and the editor's
// show, read and change loops are all made from it.
#pragma once

#include "app/core/SearchItemData.h"

#include <span>
#include <string_view>
#include <variant>

using TSearchItemField =
    std::variant<QString TSearchItemData::*, bool TSearchItemData::*, int32_t TSearchItemData::*,
                 uint8_t TSearchItemData::*, TDetectType TSearchItemData::*>;

enum TItemKeyDefault : uint8_t {
    ikdRecord, // the record's constructed value
    ikdFixed,  // FixedDefault
    ikdEditor, // the editor control's current value, FixedDefault at start-up
};

enum TItemControlKind : uint8_t {
    ckNone,      // not in the editor
    ckCheckBox,  // a flag
    ckEdit,      // a one-line text
    ckTrackBar,  // a number from 0 to Maximum
    ckRadioPair, // the detect type: Name checked for a picture, Partner for a change
};

// How the editor shows a key's field. The window finds the control by its object name.
struct TItemControl {
    TItemControlKind Kind = ckNone;
    std::string_view Name;
    std::string_view Partner; // ckRadioPair only
    int32_t Maximum = 0;      // ckTrackBar only; the field is shown limited to it
    // Moving the control changes the selected item at once (a scan before the save uses it).
    bool Live = false;
    // The save command takes the control's value; one that is not saved was stored as it changed.
    bool Saved = true;
};

struct TSearchItemKey {
    std::string_view Key;
    TSearchItemField Field;
    TItemKeyDefault Default;
    std::variant<std::monostate, bool, int32_t, const char16_t*> FixedDefault;
    TItemControl Control = {};
};

// Limits of the two track bars.
inline constexpr int32_t DiffToleranceMax = 1000;
inline constexpr int32_t TransparencyMax = 254;

// In the order the save writes them.
std::span<const TSearchItemKey> SearchItemKeys();

void CopyItemField(const TSearchItemKey& key, const TSearchItemData& source, TSearchItemData& target);
// Copies the field of every key of the given default kind from source to target.
void CopyItemFields(const TSearchItemData& source, TSearchItemData& target, TItemKeyDefault kind);
