// The background load queue: workers that read pictures (files or bitmap handles) into picture objects
// and deliver each by callback on the worker thread, by a block posted to a window, or both.
//
// A window named for results must outlive the queue: its workers post until they are stopped. When a
// post fails (the window's thread has ended) the block is released here.
//
// Idle workers block on the list instead of polling it. Freeing a queue from one of its own callbacks
// would have the worker wait for itself, so it is refused with PM_ERROR_UNEXPECTED. With neither a
// callback nor a window nobody receives the loaded object, so the queue releases it.
#pragma once

#include "pictomatch/PictomatchDefs.h"

void* CreateLoadQueue(const TPMLoadQueueParameters& parameters);
// A null handle answers PM_ERROR_NO_SEARCH_QUEUE here, as callers of the freeing call rely on.
int32_t FreeLoadQueue(void* queue);
int32_t AddLoadWork(void* queue, const char16_t* fileName, const TPMCreateObjectParameters& parameters,
                    void* user);
int32_t AddLoadWorkBitmapHandle(void* queue, TBitmapHandleRecord* bitmap,
                                const TPMCreateObjectParameters& parameters, void* user);
int32_t AbortLoadQueue(void* queue);
// Releases a posted block: its picture object as Pictomatch_FreeObject does, then the block.
bool ReleaseLoadQueueResult(TPMObject* block);
