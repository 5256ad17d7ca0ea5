/*
 * Keeps each change item's reference picture, together with the own-window rectangles taken with
 * it, in a map keyed by weak pointer. Lookups of an unknown item give null or an empty list.
 */
#include "app/core/ReferencePictures.h"

std::shared_ptr<const TScanPicture>
TReferencePictures::Find(const std::shared_ptr<TSearchItemData>& item) const {
    const auto found = FPictures.find(item);
    return found == FPictures.end() ? nullptr : found->second.Picture;
}

const TOwnWindowRects& TReferencePictures::OwnWindows(const std::shared_ptr<TSearchItemData>& item) const {
    // A static empty list, so a reference can still be returned for items that have no entry.
    static const TOwnWindowRects None;
    const auto found = FPictures.find(item);
    return found == FPictures.end() ? None : found->second.OwnWindows;
}

void TReferencePictures::Store(const std::shared_ptr<TSearchItemData>& item,
                               std::shared_ptr<const TScanPicture> picture, TOwnWindowRects ownWindows) {
    // Entries of items that are gone are dropped on the way.
    std::erase_if(FPictures, [](const auto& entry) { return entry.first.expired(); });
    // Replaces any earlier reference of the same item, with picture and rectangles together.
    FPictures[item] = {std::move(picture), std::move(ownWindows)};
}
