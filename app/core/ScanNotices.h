// What the scan last wrote to the global log about each item it could not search. An item that stays
// unsearchable (a missing picture, an area off the desktop) logs its reason once, not at every scan of a
// detector that scans each second; a new reason, or the same one after the item was searched, is logged
// again.
#pragma once

#include "app/core/SearchItemData.h"

#include <QString>

#include <map>
#include <memory>

class TScanNotices {
public:
    // True when text is news for the item; it is then remembered as the item's last notice.
    bool Note(const std::shared_ptr<TSearchItemData>& item, const QString& text);
    // The item was searched: its next failure is news again.
    void Forget(const std::shared_ptr<TSearchItemData>& item) { FNotices.erase(item); }
    void Clear() { FNotices.clear(); }

private:
    // weak_ptr keys stay distinct from a later item that happens to get a removed item's address.
    std::map<std::weak_ptr<TSearchItemData>, QString, std::owner_less<>> FNotices;
};
