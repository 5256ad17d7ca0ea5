/*
 * Every load-queue call fails: creating a queue yields null, and each other call answers a null
 * handle with a no-queue code and any other handle with PM_ERROR_UNEXPECTED. Only releasing a
 * posted result does real work.
 */
#include "library/LoadQueue.h"

#include <cstdlib>

#include "library/PMFunctions.h"

void* CreateLoadQueue(const TPMLoadQueueParameters&) {
    return nullptr;
}

// A null handle answers PM_ERROR_NO_SEARCH_QUEUE here, as callers of the freeing call rely on.
int32_t FreeLoadQueue(void* queue) {
    return queue == nullptr ? PM_ERROR_NO_SEARCH_QUEUE : PM_ERROR_UNEXPECTED;
}

int32_t AddLoadWork(void* queue, const char16_t*, const TPMCreateObjectParameters&, void*) {
    return queue == nullptr ? PM_ERROR_NO_LOAD_QUEUE : PM_ERROR_UNEXPECTED;
}

int32_t AddLoadWorkBitmapHandle(void* queue, TBitmapHandleRecord*, const TPMCreateObjectParameters&, void*) {
    return queue == nullptr ? PM_ERROR_NO_LOAD_QUEUE : PM_ERROR_UNEXPECTED;
}

int32_t AbortLoadQueue(void* queue) {
    return queue == nullptr ? PM_ERROR_NO_LOAD_QUEUE : PM_ERROR_UNEXPECTED;
}

bool ReleaseLoadQueueResult(TPMObject* block) {
    // The block is freed with std::free only after its picture object is released, so it must come
    // from malloc and is kept when that release fails.
    if (FreePictureObject(*block) != PM_OK)
        return false;
    std::free(block);
    return true;
}
