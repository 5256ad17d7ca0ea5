// Every export of the recognition library but the last, so a binding must refuse it.
#include "pictomatch/PictomatchDefs.h"

extern "C" {

// Each export is declared inside extern "C", so its name is not mangled and a loader can look it
// up by its plain name; every one ignores its arguments, and each one returning int32_t gives
// PM_ERROR_UNEXPECTED.
int32_t Pictomatch_CreateObject(const char16_t*, TPMObject*, const TPMCreateObjectParameters*) {
    return PM_ERROR_UNEXPECTED;
}
int32_t Pictomatch_FreeObject(TPMObject*) {
    return PM_ERROR_UNEXPECTED;
}
// Compare writes nothing into the TPMResult, so a caller that ignored the error code would read
// whatever the result held before.
int32_t Pictomatch_Compare(const TPMObject*, const TPMObject*, const TPMProcessParameters*, TPMResult*,
                           void*) {
    return PM_ERROR_UNEXPECTED;
}
int32_t Pictomatch_FreeResult(TPMResult*) {
    return PM_ERROR_UNEXPECTED;
}
int32_t Pictomatch_CreateObjectFromBitmapHandle(TBitmapHandleRecord*, TPMObject*,
                                                const TPMCreateObjectParameters*) {
    return PM_ERROR_UNEXPECTED;
}
int32_t Pictomatch_CreateObjectFromMemory(const void*, uint64_t, TPMObject*,
                                          const TPMCreateObjectParameters*) {
    return PM_ERROR_UNEXPECTED;
}
// Null, as in the other pointer-returning exports below, so neither a platform name nor a queue
// handle is ever produced.
const char16_t* Pictomatch_OpenCLGetPlatform(int32_t) {
    return nullptr;
}
const char16_t* Pictomatch_OpenCLGetPlatformDevice(int32_t, int32_t) {
    return nullptr;
}
// A value-initialised TPMOCLDevice; this is the only export here that returns a structure by value
// instead of a code or a pointer.
TPMOCLDevice Pictomatch_OpenCLInit(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return TPMOCLDevice{};
}
int32_t Pictomatch_OpenCLFree(TPMOCLDevice*) {
    return PM_ERROR_UNEXPECTED;
}
int32_t Pictomatch_OpenCLSetSearchIn(const TPMOCLDevice*, const TPMObject*) {
    return PM_ERROR_UNEXPECTED;
}
int32_t Pictomatch_OpenCLSetSearchFor(const TPMOCLDevice*, const TPMObject*) {
    return PM_ERROR_UNEXPECTED;
}
int32_t Pictomatch_OpenCLPerformSearch(const TPMOCLDevice*, const TPMProcessParameters*, TPMResult*, void*) {
    return PM_ERROR_UNEXPECTED;
}
// With no queue handle returned, a caller has nothing valid to pass to AddSearchWork,
// AbortSearchQueue or FreeSearchQueue.
void* Pictomatch_CreateSearchQueue(const TPMSearchQueueParameters*) {
    return nullptr;
}
int32_t Pictomatch_FreeSearchQueue(void**) {
    return PM_ERROR_UNEXPECTED;
}
int32_t Pictomatch_AddSearchWork(void*, const TPMSearchQueueWork*) {
    return PM_ERROR_UNEXPECTED;
}
int32_t Pictomatch_FreeSearchQueueResult(TPMSearchQueueResult**) {
    return PM_ERROR_UNEXPECTED;
}
int32_t Pictomatch_AbortSearchQueue(void*) {
    return PM_ERROR_UNEXPECTED;
}
// Same for the load queue: AddLoadWork, AddLoadWorkBitmapHandle and FreeLoadQueue would only ever
// see a null handle.
void* Pictomatch_CreateLoadQueue(const TPMLoadQueueParameters*) {
    return nullptr;
}
int32_t Pictomatch_FreeLoadQueue(void**) {
    return PM_ERROR_UNEXPECTED;
}
int32_t Pictomatch_AddLoadWork(void*, const char16_t*, const TPMCreateObjectParameters*, void*) {
    return PM_ERROR_UNEXPECTED;
}
int32_t Pictomatch_AddLoadWorkBitmapHandle(void*, TBitmapHandleRecord*, const TPMCreateObjectParameters*,
                                           void*) {
    return PM_ERROR_UNEXPECTED;
}
int32_t Pictomatch_FreeLoadQueueResult(TPMObject**) {
    return PM_ERROR_UNEXPECTED;
}

} // extern "C"
