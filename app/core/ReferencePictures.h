// The reference pictures of "detect change" items, held per item (not per row), so rows added, removed
// or reordered after switch-on never hand an item another item's picture.
#pragma once

#include "app/capture/ScreenCapture.h"
#include "app/core/OwnWindowMask.h"
#include "app/core/SearchItemData.h"

#include <map>
#include <memory>

using TScanPicture = TCapturedScreen;

class TReferencePictures {
public:
    // Null when the item has none.
    std::shared_ptr<const TScanPicture> Find(const std::shared_ptr<TSearchItemData>& item) const;
    // Where the program's windows covered the item's reference (in its pixels); empty when nowhere.
    const TOwnWindowRects& OwnWindows(const std::shared_ptr<TSearchItemData>& item) const;
    void Store(const std::shared_ptr<TSearchItemData>& item, std::shared_ptr<const TScanPicture> picture,
               TOwnWindowRects ownWindows = {});
    void Clear() { FPictures.clear(); }
    bool Empty() const { return FPictures.empty(); }

private:
    struct TReference {
        std::shared_ptr<const TScanPicture> Picture;
        TOwnWindowRects OwnWindows;
    };
    // weak_ptr keys stay distinct from a later item that happens to get a removed item's address.
    std::map<std::weak_ptr<TSearchItemData>, TReference, std::owner_less<>> FPictures;
};
