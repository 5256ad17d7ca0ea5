// The item file: one INI file per item (".gwsi"), section "Settings".
#pragma once

#include "app/SearchItemData.h"

#include <memory>

// Reads every stored key; a missing or malformed key, or a file that cannot be read, gives its default.
// FileName becomes fileName; Active is the stored active state.
std::unique_ptr<TSearchItemData> LoadSearchItemFile(const QString& fileName,
                                                    const TItemEditorDefaults& defaults);
// Writes every stored key to item.FileName, "Active" from active. Throws EProfileError (naming the file)
// when a write is refused; the keys after it are not written.
void SaveSearchItemFile(const TSearchItemData& item, bool active);
// Writes only "Active".
void SaveSearchItemActiveFlag(const QString& fileName, bool active);
