// Match lists handed across the library boundary, and the routines that merge and filter them.
#pragma once

#include <cstddef>
#include <vector>

#include "common/PictomatchDefs.h"

// The library's heap for memory it hands out (released only through the library's own exports).
TPMResultMatches* AllocateMatches(size_t count);
void ReleaseMatches(TPMResultMatches* matches);

// Moves a list into a result: Success and MatchCount from the list, a new array (null when empty).
void AssignResult(TPMResult& result, const std::vector<TPMResultMatches>& matches);
void AppendResult(TPMResult& target, const TPMResult& source);
void ClearResult(TPMResult& result);
void FilterNearMatches(TPMResult& result, int32_t thresholdX, int32_t thresholdY);

// Owns the array of a library-internal result until it is handed on.
class TPMResultHolder {
public:
    TPMResultHolder() = default;
    ~TPMResultHolder() { ClearResult(Result); }
    TPMResultHolder(const TPMResultHolder&) = delete;
    TPMResultHolder& operator=(const TPMResultHolder&) = delete;
    TPMResult Result{};
};
