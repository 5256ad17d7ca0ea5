/*
 * Search queue entry points with no queue behind them. Creating one gives null; the other calls
 * answer PM_ERROR_NO_SEARCH_QUEUE for a null handle and PM_ERROR_UNEXPECTED otherwise.
 */
#include "library/SearchQueue.h"

#include <cstdlib>

#include "library/PMResult.h"

void* CreateSearchQueue(const TPMSearchQueueParameters&) {
    return nullptr;
}

int32_t FreeSearchQueue(void* queue) {
    return queue == nullptr ? PM_ERROR_NO_SEARCH_QUEUE : PM_ERROR_UNEXPECTED;
}

int32_t AddSearchWork(void* queue, const TPMSearchQueueWork&) {
    return queue == nullptr ? PM_ERROR_NO_SEARCH_QUEUE : PM_ERROR_UNEXPECTED;
}

int32_t AbortSearchQueue(void* queue) {
    return queue == nullptr ? PM_ERROR_NO_SEARCH_QUEUE : PM_ERROR_UNEXPECTED;
}

// The block must not be null; its matches are released before std::free frees the block itself.
void ReleaseSearchQueueResult(TPMSearchQueueResult* block) {
    ReleaseMatches(block->Result.Matches);
    std::free(block);
}
