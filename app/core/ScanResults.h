// What each item's last search found, kept while nothing it depended on changed: the same pixels of its
// area, the same search picture, reference and settings give the same result, so the scan hands it on
// without asking the library again. A picture item's matches before the near-match filter are kept too,
// with the parts of its area that changed since, so that only placements over those need a search.
#pragma once

#include "app/capture/ScreenCapture.h"
#include "app/core/MatchBands.h"
#include "app/core/OwnWindowMask.h"
#include "app/core/ReferencePictures.h"
#include "app/core/SearchItemData.h"
#include "pictomatch/PictomatchDefs.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Everything a search's result depends on besides the pixels of its area.
struct TSearchKey {
    TScreenRect Area; // in capture pixels
    int32_t CaptureWidth = 0;
    int32_t CaptureHeight = 0;
    TDetectType DetectType = dtPicture;
    uint8_t Transparency = 0;
    int32_t DifferenceTolerance = 0;
    uint64_t SearchFor = 0;                      // picture items: the search picture's object
    std::weak_ptr<const TScanPicture> Reference; // change items: their reference picture
    TOwnWindowRects OwnWindows;                  // in the area's pixels
    TOwnWindowRects ReferenceOwnWindows;
    bool Same(const TSearchKey& other) const;
};

// A search's result with the matches on the program's own windows already dropped.
struct TSearchOutcome {
    bool Success = false;
    std::vector<TPMResultMatches> Matches;
};

class TScanResults {
public:
    struct TEntry {
        TSearchKey Key;
        TSearchOutcome Outcome;
        std::optional<TMatchBands> Bands; // picture items whose search no band's maximum stopped
        std::vector<TScreenRect> Changed; // in the area's pixels since the search; none: Outcome holds
    };
    // A new picture: results whose area meets a change are forgotten (every one with changes.All), but
    // those with matches to bring up to date, which note where their area changed.
    void Forget(const TScreenChanges& changes);
    // The item's last search when key is the same as its own; null otherwise.
    const TEntry* Find(const std::shared_ptr<TSearchItemData>& item, const TSearchKey& key) const;
    void Store(const std::shared_ptr<TSearchItemData>& item, TSearchKey key, TSearchOutcome outcome,
               std::optional<TMatchBands> bands = std::nullopt);
    void Clear() { FEntries.clear(); }

private:
    // weak_ptr keys stay distinct from a later item that happens to get a removed item's address.
    std::map<std::weak_ptr<TSearchItemData>, TEntry, std::owner_less<>> FEntries;
};
