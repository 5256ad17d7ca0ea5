#include "app/core/ScanResults.h"

#include <algorithm>

namespace {

bool SameOwner(const std::weak_ptr<const TScanPicture>& a, const std::weak_ptr<const TScanPicture>& b) {
    // The owner, not the address: a weak_ptr keeps its block, so a later picture never shares it.
    return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace

bool TSearchKey::Same(const TSearchKey& other) const {
    return Area == other.Area && CaptureWidth == other.CaptureWidth && CaptureHeight == other.CaptureHeight &&
           DetectType == other.DetectType && Transparency == other.Transparency &&
           DifferenceTolerance == other.DifferenceTolerance && SearchFor == other.SearchFor &&
           SameOwner(Reference, other.Reference) && (DetectType != dtChange || !Reference.expired()) &&
           OwnWindows == other.OwnWindows && ReferenceOwnWindows == other.ReferenceOwnWindows;
}

void TScanResults::Forget(const TScreenChanges& changes) {
    if (changes.All) {
        FEntries.clear();
        return;
    }
    std::erase_if(FEntries, [&](const auto& entry) {
        const TScreenRect& area = entry.second.Key.Area;
        return entry.first.expired() || std::any_of(changes.Rects.begin(), changes.Rects.end(),
                                                    [&](const TScreenRect& r) { return r.Meets(area); });
    });
}

const TSearchOutcome* TScanResults::Find(const std::shared_ptr<TSearchItemData>& item,
                                         const TSearchKey& key) const {
    const auto found = FEntries.find(item);
    return found != FEntries.end() && found->second.Key.Same(key) ? &found->second.Outcome : nullptr;
}

void TScanResults::Store(const std::shared_ptr<TSearchItemData>& item, TSearchKey key,
                         TSearchOutcome outcome) {
    FEntries.insert_or_assign(item, TEntry{std::move(key), std::move(outcome)});
}
