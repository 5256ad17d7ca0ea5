/*
 * Removes each match that lies near one with fewer differing pixels, without comparing every pair.
 * Matches are put in grid cells one threshold plus one wide. Going from the last match to the
 * first, each match meets only the earlier, still present matches in the 3 x 3 cells around its
 * own. The survivors are then packed in their original order.
 */
#include "app/core/NearMatchFilter.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace {

// Rounds toward minus infinity, so -1 divided by 4 gives -1, not 0, and a negative position falls
// in its proper cell.
int64_t FloorDivide(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

uint64_t CellKey(int64_t cellX, int64_t cellY) {
    // Only the low 32 bits of each cell number are kept; cells that share a key only add
    // candidates, which the distance test then rejects.
    return (static_cast<uint64_t>(static_cast<uint32_t>(cellX)) << 32) | static_cast<uint32_t>(cellY);
}

} // namespace

void FilterNearMatches(std::vector<TPMResultMatches>& matches, int32_t thresholdX, int32_t thresholdY) {
    if ((thresholdX == 0 && thresholdY == 0) || thresholdX < 0 || thresholdY < 0 || matches.size() < 2)
        return;
    // Cells of threshold + 1 pixels: a near match lies in one of the 3 x 3 cells around a match's own.
    const int64_t cellWidth = int64_t{thresholdX} + 1;
    const int64_t cellHeight = int64_t{thresholdY} + 1;
    std::unordered_map<uint64_t, std::vector<uint32_t>> cells; // each in ascending order
    for (size_t i = 0; i < matches.size(); ++i)
        cells[CellKey(FloorDivide(matches[i].Position.X, cellWidth),
                      FloorDivide(matches[i].Position.Y, cellHeight))]
            .push_back(static_cast<uint32_t>(i));
    std::vector<char> removed(matches.size(), 0);
    std::vector<uint32_t> earlier;
    for (size_t i = matches.size(); i-- > 0;) {
        if (removed[i])
            continue;
        const TPMResultMatches& a = matches[i];
        const int64_t cx = FloorDivide(a.Position.X, cellWidth);
        const int64_t cy = FloorDivide(a.Position.Y, cellHeight);
        earlier.clear();
        for (int k = 0; k < 9; ++k) {
            const auto found = cells.find(CellKey(cx + k % 3 - 1, cy + k / 3 - 1));
            if (found == cells.end())
                continue;
            for (const uint32_t j : found->second) {
                if (j >= i)
                    break;
                if (!removed[j])
                    earlier.push_back(j);
            }
        }
        // Latest first, so a match meets its nearest earlier neighbours in list order.
        std::sort(earlier.begin(), earlier.end(), std::greater<>());
        for (const uint32_t j : earlier) {
            const TPMResultMatches& b = matches[j];
            if (std::abs(int64_t{a.Position.X} - b.Position.X) > thresholdX ||
                std::abs(int64_t{a.Position.Y} - b.Position.Y) > thresholdY)
                continue;
            // On equal differences the earlier match goes and a keeps meeting the next one; with
            // more differing pixels, a goes and stops.
            if (a.Difference > b.Difference) {
                removed[i] = 1;
                break;
            }
            removed[j] = 1;
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < matches.size(); ++i)
        if (!removed[i])
            matches[kept++] = matches[i];
    matches.resize(kept);
}
