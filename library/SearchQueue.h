// The background search queue's entry points. This build runs no queue workers: creating a queue fails,
// so callers only ever hold a null handle.
#pragma once

#include "common/PictomatchDefs.h"

void* CreateSearchQueue(const TPMSearchQueueParameters& parameters);
int32_t FreeSearchQueue(void* queue);
int32_t AddSearchWork(void* queue, const TPMSearchQueueWork& work);
int32_t AbortSearchQueue(void* queue);
// Releases a posted result block and its matches.
void ReleaseSearchQueueResult(TPMSearchQueueResult* block);
