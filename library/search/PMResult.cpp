#include "library/search/PMResult.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

TPMResultMatches* AllocateMatches(size_t count) {
    if (count == 0)
        return nullptr;
    if (count > SIZE_MAX / sizeof(TPMResultMatches))
        throw std::bad_alloc();
    auto* matches = static_cast<TPMResultMatches*>(std::malloc(count * sizeof(TPMResultMatches)));
    if (matches == nullptr)
        throw std::bad_alloc();
    return matches;
}

void ReleaseMatches(TPMResultMatches* matches) {
    std::free(matches);
}

void AssignResult(TPMResult& result, const std::vector<TPMResultMatches>& matches) {
    TPMResultMatches* array = AllocateMatches(matches.size());
    if (!matches.empty())
        std::memcpy(array, matches.data(), matches.size() * sizeof(TPMResultMatches));
    result.Success = matches.empty() ? PM_FALSE : PM_TRUE;
    result.MatchCount = static_cast<int32_t>(matches.size());
    result.Matches = array;
}

void AppendResult(TPMResult& target, const TPMResult& source) {
    if (source.MatchCount <= 0)
        return;
    const size_t targetCount = target.MatchCount > 0 ? static_cast<size_t>(target.MatchCount) : 0;
    const size_t sourceCount = static_cast<size_t>(source.MatchCount);
    TPMResultMatches* array = AllocateMatches(targetCount + sourceCount);
    if (targetCount > 0)
        std::memcpy(array, target.Matches, targetCount * sizeof(TPMResultMatches));
    std::memcpy(array + targetCount, source.Matches, sourceCount * sizeof(TPMResultMatches));
    ReleaseMatches(target.Matches);
    target.Matches = array;
    target.MatchCount = static_cast<int32_t>(targetCount + sourceCount);
}

void ClearResult(TPMResult& result) {
    ReleaseMatches(result.Matches);
    result.Matches = nullptr;
    result.MatchCount = 0;
    result.Success = PM_FALSE;
}

void AppendMatches(TPMMatchList& list, const TPMResult& pass) {
    if (pass.MatchCount > 0 && pass.Matches != nullptr)
        list.insert(list.end(), pass.Matches, pass.Matches + pass.MatchCount);
}

namespace {

int64_t FloorDivide(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

uint64_t CellKey(int64_t cellX, int64_t cellY) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(cellX)) << 32) | static_cast<uint32_t>(cellY);
}

// Marks the matches the filter drops in removed; see FilterNearMatches.
void MarkNearMatches(const TPMResultMatches* matches, size_t count, int64_t thresholdX, int64_t thresholdY,
                     const std::function<bool()>& stop, std::vector<char>& removed) {
    // Cells of (threshold + 1) pixels: two matches of one cell are always near, and a near match lies in
    // the 3 x 3 cells around a match's own. Each cell lists its matches in ascending order (offsets into
    // one array); its end moves down as the filter goes backwards, so it lists only earlier matches.
    const int64_t cellWidth = thresholdX + 1;
    const int64_t cellHeight = thresholdY + 1;
    std::unordered_map<uint64_t, uint32_t> cellIndex;
    cellIndex.reserve(count);
    std::vector<int64_t> cellXY; // pairs of cell coordinates
    std::vector<uint32_t> cellOf(count);
    for (size_t i = 0; i < count; ++i) {
        const int64_t cx = FloorDivide(matches[i].Position.X, cellWidth);
        const int64_t cy = FloorDivide(matches[i].Position.Y, cellHeight);
        const auto [where, added] =
            cellIndex.try_emplace(CellKey(cx, cy), static_cast<uint32_t>(cellXY.size() / 2));
        if (added) {
            cellXY.push_back(cx);
            cellXY.push_back(cy);
        }
        cellOf[i] = where->second;
    }
    const size_t cellCount = cellXY.size() / 2;
    std::vector<size_t> begin(cellCount + 1, 0);
    for (size_t i = 0; i < count; ++i)
        ++begin[cellOf[i] + 1];
    for (size_t c = 0; c < cellCount; ++c)
        begin[c + 1] += begin[c];
    std::vector<size_t> end(begin.begin(), begin.end() - 1);
    std::vector<uint32_t> members(count);
    for (size_t i = 0; i < count; ++i)
        members[end[cellOf[i]]++] = static_cast<uint32_t>(i);

    // The up to nine cells around each cell, found once per cell.
    constexpr uint32_t NoCell = UINT32_MAX;
    std::vector<uint32_t> around(cellCount * 9, NoCell);
    std::vector<char> aroundKnown(cellCount, 0);

    struct TCursor {
        uint32_t Cell;
        size_t Position; // one past the next member to look at
    };
    TCursor cursors[9];
    for (size_t step = 0, i = count; i-- > 0; ++step) {
        if (stop && step > 0 && step % FilterStopInterval == 0 && stop())
            return;
        const uint32_t own = cellOf[i];
        --end[own]; // match i itself: every later member of its cell is gone from the list already
        if (removed[i])
            continue;
        if (!aroundKnown[own]) {
            aroundKnown[own] = 1;
            for (int k = 0; k < 9; ++k) {
                const int64_t cx = cellXY[2 * own] + k % 3 - 1;
                const int64_t cy = cellXY[2 * own + 1] + k / 3 - 1;
                if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX)
                    continue; // no position lies there
                const auto found = cellIndex.find(CellKey(cx, cy));
                if (found != cellIndex.end())
                    around[own * 9 + static_cast<size_t>(k)] = found->second;
            }
        }
        int cursorCount = 0;
        for (int k = 0; k < 9; ++k) {
            const uint32_t cell = around[own * 9 + static_cast<size_t>(k)];
            if (cell != NoCell && end[cell] > begin[cell])
                cursors[cursorCount++] = TCursor{cell, end[cell]};
        }
        const TPMResultMatches& a = matches[i];
        // The earlier matches of the nine cells from the latest down, as the straightforward scan meets them.
        for (;;) {
            int latest = -1;
            for (int k = 0; k < cursorCount; ++k)
                if (cursors[k].Position > begin[cursors[k].Cell] &&
                    (latest < 0 || members[cursors[k].Position - 1] > members[cursors[latest].Position - 1]))
                    latest = k;
            if (latest < 0)
                break; // no earlier match near: this one stays
            const uint32_t j = members[--cursors[latest].Position];
            if (removed[j])
                continue;
            const TPMResultMatches& b = matches[j];
            if (std::abs(static_cast<int64_t>(a.Position.X) - b.Position.X) > thresholdX ||
                std::abs(static_cast<int64_t>(a.Position.Y) - b.Position.Y) > thresholdY)
                continue;
            if (a.Difference > b.Difference) {
                removed[i] = 1;
                break;
            }
            removed[j] = 1; // the survivor goes on meeting the earlier ones
        }
    }
}

} // namespace

void FilterNearMatches(TPMResult& result, int32_t thresholdX, int32_t thresholdY,
                       const std::function<bool()>& stop) {
    // Both 0 switches the filter off; a negative threshold never finds two matches at one place.
    if ((thresholdX == 0 && thresholdY == 0) || thresholdX < 0 || thresholdY < 0)
        return;
    const size_t count =
        result.MatchCount > 0 && result.Matches != nullptr ? static_cast<size_t>(result.MatchCount) : 0;
    std::vector<char> removed(count, 0);
    MarkNearMatches(result.Matches, count, thresholdX, thresholdY, stop, removed);
    std::vector<TPMResultMatches> list;
    list.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (!removed[i])
            list.push_back(result.Matches[i]);
    TPMResultMatches* array = AllocateMatches(list.size());
    if (!list.empty())
        std::memcpy(array, list.data(), list.size() * sizeof(TPMResultMatches));
    ReleaseMatches(result.Matches);
    result.Matches = array;
    result.MatchCount = static_cast<int32_t>(list.size());
}
