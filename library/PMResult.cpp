/*
 * Keeps match arrays on the malloc heap and replaces them whole: each merge or filter allocates a
 * new array, copies into it, then frees the old one. AllocateMatches answers null for zero and
 * otherwise throws std::bad_alloc rather than return null, so a nonempty list always has an array.
 */
#include "library/PMResult.h"

#include <cstdlib>
#include <cstring>
#include <new>

TPMResultMatches* AllocateMatches(size_t count) {
    if (count == 0)
        return nullptr;
    // Rejects counts whose byte size would wrap around size_t.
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
    // An empty list skips the copy, since the array is then null.
    if (!matches.empty())
        std::memcpy(array, matches.data(), matches.size() * sizeof(TPMResultMatches));
    result.Success = matches.empty() ? PM_FALSE : PM_TRUE;
    result.MatchCount = static_cast<int32_t>(matches.size());
    result.Matches = array;
}

void AppendResult(TPMResult& target, const TPMResult& source) {
    // An empty source leaves the target untouched, Success included.
    if (source.MatchCount <= 0)
        return;
    // A negative target count is taken as none.
    const size_t targetCount = target.MatchCount > 0 ? static_cast<size_t>(target.MatchCount) : 0;
    const size_t sourceCount = static_cast<size_t>(source.MatchCount);
    // The new array is made before the old one is freed, so a failed allocation leaves target as
    // it was.
    TPMResultMatches* array = AllocateMatches(targetCount + sourceCount);
    if (targetCount > 0)
        std::memcpy(array, target.Matches, targetCount * sizeof(TPMResultMatches));
    std::memcpy(array + targetCount, source.Matches, sourceCount * sizeof(TPMResultMatches));
    ReleaseMatches(target.Matches);
    target.Matches = array;
    target.MatchCount = static_cast<int32_t>(targetCount + sourceCount);
}

// Releasing a null array does nothing, so clearing twice leaves the same empty result.
void ClearResult(TPMResult& result) {
    ReleaseMatches(result.Matches);
    result.Matches = nullptr;
    result.MatchCount = 0;
    result.Success = PM_FALSE;
}

void FilterNearMatches(TPMResult& result, int32_t thresholdX, int32_t thresholdY) {
    // Both 0 switches the filter off; a negative threshold never finds two matches at one place.
    if ((thresholdX == 0 && thresholdY == 0) || thresholdX < 0 || thresholdY < 0)
        return;
    std::vector<TPMResultMatches> list;
    if (result.MatchCount > 0 && result.Matches != nullptr)
        list.assign(result.Matches, result.Matches + result.MatchCount);
    // From the last match backwards: the first earlier match at the same place decides which one goes.
    // When the earlier one goes, the survivor has moved down one index and meets the earlier ones again.
    for (ptrdiff_t i = static_cast<ptrdiff_t>(list.size()) - 1; i >= 0; --i) {
        for (ptrdiff_t j = i - 1; j >= 0; --j) {
            const TPMResultMatches& a = list[static_cast<size_t>(i)];
            const TPMResultMatches& b = list[static_cast<size_t>(j)];
            // Differences are taken in 64 bits so positions at opposite int32 extremes cannot
            // overflow.
            if (std::abs(static_cast<int64_t>(a.Position.X) - b.Position.X) <= thresholdX &&
                std::abs(static_cast<int64_t>(a.Position.Y) - b.Position.Y) <= thresholdY) {
                // The higher Difference goes and a tie removes the earlier match: i at (10,10)
                // with 5 and j at (12,11) with 3, thresholds 3 and 3, erases i.
                if (a.Difference > b.Difference)
                    list.erase(list.begin() + i);
                else
                    list.erase(list.begin() + j);
                break;
            }
        }
    }
    TPMResultMatches* array = AllocateMatches(list.size());
    if (!list.empty())
        std::memcpy(array, list.data(), list.size() * sizeof(TPMResultMatches));
    ReleaseMatches(result.Matches);
    result.Matches = array;
    result.MatchCount = static_cast<int32_t>(list.size());
}
