// The background search queue: CPU workers and OpenCL workers, each side with its own first-in-first-out
// list, delivering every job's result by callback on the worker thread, by a block posted to a window, or
// both.
//
// A window named for results must outlive the queue: its workers post until they are stopped. When a
// post fails (the window's thread has ended) the block is released here.
//
// Idle workers block on their list instead of polling it. Freeing a queue from one of its own callbacks
// would have the worker wait for itself, so it is refused with PM_ERROR_UNEXPECTED.
#pragma once

#include "pictomatch/PictomatchDefs.h"

void* CreateSearchQueue(const TPMSearchQueueParameters& parameters);
int32_t FreeSearchQueue(void* queue);
int32_t AddSearchWork(void* queue, const TPMSearchQueueWork& work);
int32_t AbortSearchQueue(void* queue);
// Releases a posted result block and its matches.
void ReleaseSearchQueueResult(TPMSearchQueueResult* block);
