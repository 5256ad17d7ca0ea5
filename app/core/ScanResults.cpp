#include "app/core/ScanResults.h"

#include <algorithm>

namespace {

bool SameOwner(const std::weak_ptr<const TScanPicture>& a, const std::weak_ptr<const TScanPicture>& b) {
    // The owner, not the address: a weak_ptr keeps its block, so a later picture never shares it.
    return !a.owner_before(b) && !b.owner_before(a);
}

// Past this many rectangles an entry notes their bounding box: the search merges them anyway.
constexpr size_t MostChanges = 64;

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
    // Whether a result is to be dropped; one with matches to bring up to date notes where instead.
    const auto drop = [&](TEntry& kept) {
        const TScreenRect& area = kept.Key.Area;
        for (const TScreenRect& r : changes.Rects) {
            if (!r.Meets(area))
                continue;
            if (!kept.Bands)
                return true;
            const int32_t left = std::max(r.Left, area.Left);
            const int32_t top = std::max(r.Top, area.Top);
            const int32_t right = std::min(r.Left + r.Width, area.Left + area.Width);
            const int32_t bottom = std::min(r.Top + r.Height, area.Top + area.Height);
            kept.Changed.push_back({left - area.Left, top - area.Top, right - left, bottom - top});
        }
        if (kept.Changed.size() > MostChanges) {
            TScreenRect box = kept.Changed.front();
            for (const TScreenRect& c : kept.Changed) {
                const int32_t right = std::max(box.Left + box.Width, c.Left + c.Width);
                const int32_t bottom = std::max(box.Top + box.Height, c.Top + c.Height);
                box.Left = std::min(box.Left, c.Left);
                box.Top = std::min(box.Top, c.Top);
                box.Width = right - box.Left;
                box.Height = bottom - box.Top;
            }
            kept.Changed = {box};
        }
        return false;
    };
    for (auto it = FEntries.begin(); it != FEntries.end();)
        it = it->first.expired() || drop(it->second) ? FEntries.erase(it) : std::next(it);
}

const TScanResults::TEntry* TScanResults::Find(const std::shared_ptr<TSearchItemData>& item,
                                               const TSearchKey& key) const {
    const auto found = FEntries.find(item);
    return found != FEntries.end() && found->second.Key.Same(key) ? &found->second : nullptr;
}

void TScanResults::Store(const std::shared_ptr<TSearchItemData>& item, TSearchKey key, TSearchOutcome outcome,
                         std::optional<TMatchBands> bands) {
    FEntries.insert_or_assign(item, TEntry{std::move(key), std::move(outcome), std::move(bands), {}});
}
