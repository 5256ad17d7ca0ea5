// The item file: one INI file per item (".gwsi"), section "Settings", keys as SearchItemKeys lists them.
#pragma once

#include "app/core/SearchItemData.h"

#include <memory>

// Reads the file once and every stored key; a missing or malformed key, or a file that cannot be read,
// gives its default. FileName becomes fileName; Active is the stored active state. readError, when
// given, receives why an existing file could not be read (empty otherwise).
std::unique_ptr<TSearchItemData> LoadSearchItemFile(const QString& fileName,
                                                    const TItemEditorDefaults& defaults,
                                                    QString* readError = nullptr);
// Writes every stored key to item.FileName in one replacement of the file, "Active" from active.
// Throws EProfileError (naming the file) when the write is refused; the file then stays as it was.
void SaveSearchItemFile(const TSearchItemData& item, bool active);
// Writes only "Active".
void SaveSearchItemActiveFlag(const QString& fileName, bool active);
// "Active" as the file holds it; fallback when the file or the key is missing.
bool LoadSearchItemActiveFlag(const QString& fileName, bool fallback);
// A new item: the record's values, the editor's current values for the editor-bound keys, the name
// and the placeholder picture text.
std::unique_ptr<TSearchItemData> NewSearchItem(const QString& itemName, const QString& fileName,
                                               const TItemEditorDefaults& defaults);
