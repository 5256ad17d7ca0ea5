// The one table of an item file's keys: for each, the field it holds and its default. Reading,
// writing, a new item's values and the editor's start-up values are all made from it.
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

struct TSearchItemKey {
    std::string_view Key;
    TSearchItemField Field;
    TItemKeyDefault Default;
    std::variant<std::monostate, bool, int32_t, const char16_t*> FixedDefault;
};

// In the order the save writes them.
std::span<const TSearchItemKey> SearchItemKeys();

// Copies the field of every key of the given default kind from source to target.
void CopyItemFields(const TSearchItemData& source, TSearchItemData& target, TItemKeyDefault kind);
