// The background load queue's entry points. This build runs no queue workers: creating a queue fails,
// so callers only ever hold a null handle.
#pragma once

#include "common/PictomatchDefs.h"

void* CreateLoadQueue(const TPMLoadQueueParameters& parameters);
int32_t FreeLoadQueue(void* queue);
int32_t AddLoadWork(void* queue, const char16_t* fileName, const TPMCreateObjectParameters& parameters,
                    void* user);
int32_t AddLoadWorkBitmapHandle(void* queue, TBitmapHandleRecord* bitmap,
                                const TPMCreateObjectParameters& parameters, void* user);
int32_t AbortLoadQueue(void* queue);
// Releases a posted block: its picture object as Pictomatch_FreeObject does, then the block.
bool ReleaseLoadQueueResult(TPMObject* block);
