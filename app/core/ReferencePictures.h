// The reference pictures of "detect change" items, held per item (not per row), so rows added, removed
// or reordered after switch-on never hand an item another item's picture.
#pragma once

#include "app/core/SearchItemData.h"
#include "platform/ScreenCapture.h"

#include <map>
#include <memory>

using TScanPicture = TCapturedScreen;

class TReferencePictures {
public:
    // Null when the item has none.
    std::shared_ptr<const TScanPicture> Find(const std::shared_ptr<TSearchItemData>& item) const;
    void Store(const std::shared_ptr<TSearchItemData>& item, std::shared_ptr<const TScanPicture> picture);
    void Clear() { FPictures.clear(); }
    bool Empty() const { return FPictures.empty(); }

private:
    // weak_ptr keys stay distinct from a later item that happens to get a removed item's address.
    std::map<std::weak_ptr<TSearchItemData>, std::shared_ptr<const TScanPicture>, std::owner_less<>>
        FPictures;
};
