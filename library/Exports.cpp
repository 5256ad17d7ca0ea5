// The library's C interface: every export checks its arguments, copies the caller's records, calls the
// C++ core and turns any failure into its result code.
#include "library/objects/PictureObjects.h"
#include "library/opencl/PMOpenCL.h"
#include "library/queues/LoadQueue.h"
#include "library/queues/SearchQueue.h"
#include "library/search/PMFunctions.h"
#include "library/search/PMResult.h"
#include "pictomatch/PictomatchDefs.h"

namespace {
// A null parameters pointer gives a value-initialized record, so callers may leave it out.
TPMCreateObjectParameters CopyOrDefault(const TPMCreateObjectParameters* parameters) {
    return parameters != nullptr ? *parameters : TPMCreateObjectParameters{};
}

// Shared by the three creation exports. A null object record is refused before any work, the core
// gets its own copy of the parameters, and any exception becomes PM_ERROR_UNEXPECTED.
int32_t CreateFrom(const TPictureSource& source, TPMObject* object,
                   const TPMCreateObjectParameters* parameters) {
    if (object == nullptr)
        return PM_ERROR_UNEXPECTED;
    try {
        return CreatePictureObject(source, *object, CopyOrDefault(parameters));
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}
} // namespace

extern "C" {

PM_API int32_t Pictomatch_CreateObject(const char16_t* FileName, TPMObject* PMObject,
                                       const TPMCreateObjectParameters* CreateObjectParameters) {
    // The file name is passed on unchecked, and a null name is left for the core to answer.
    TPictureSource source;
    source.Kind = TPictureSource::psFile;
    source.FileName = FileName;
    return CreateFrom(source, PMObject, CreateObjectParameters);
}

PM_API int32_t
Pictomatch_CreateObjectFromBitmapHandle(TBitmapHandleRecord* Bitmap, TPMObject* PMObject,
                                        const TPMCreateObjectParameters* CreateObjectParameters) {
    // A null handle is passed on as it is; the memory export also sends its empty input down this
    // path.
    TPictureSource source;
    source.Kind = TPictureSource::psBitmapHandle;
    source.Bitmap = Bitmap;
    return CreateFrom(source, PMObject, CreateObjectParameters);
}

PM_API int32_t Pictomatch_CreateObjectFromMemory(const void* Data, uint64_t Size, TPMObject* PMObject,
                                                 const TPMCreateObjectParameters* CreateObjectParameters) {
    TPictureSource source;
    // A null pointer or a zero size never reaches the memory decoder; the fuzz test expects
    // PM_ERROR_LOAD for empty input.
    if (Data != nullptr && Size != 0) {
        source.Kind = TPictureSource::psMemory;
        source.Data = Data;
        source.Size = Size;
    } else {
        source.Kind = TPictureSource::psBitmapHandle; // answers as a null handle does
    }
    return CreateFrom(source, PMObject, CreateObjectParameters);
}

// A null record is nothing to free and counts as success.
PM_API int32_t Pictomatch_FreeObject(TPMObject* PMObject) {
    if (PMObject == nullptr)
        return PM_OK;
    try {
        return FreePictureObject(*PMObject);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

// Null pictures give PM_ERROR_NO_IMAGE, and null parameters or a null result give
// PM_ERROR_UNEXPECTED. The input records are copied to locals before the core runs, while the
// result is filled in the caller's record.
PM_API int32_t Pictomatch_Compare(const TPMObject* PMObjectSearchIn, const TPMObject* PMObjectSearchFor,
                                  const TPMProcessParameters* Parameters, TPMResult* Result, void* User) {
    if (PMObjectSearchIn == nullptr || PMObjectSearchFor == nullptr)
        return PM_ERROR_NO_IMAGE;
    if (Parameters == nullptr || Result == nullptr)
        return PM_ERROR_UNEXPECTED;
    try {
        const TPMObject searchIn = *PMObjectSearchIn;
        const TPMObject searchFor = *PMObjectSearchFor;
        const TPMProcessParameters parameters = *Parameters;
        return CompareObjects(searchIn, searchFor, parameters, *Result, User);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

// Answers PM_TRUE or PM_FALSE rather than a status code, with PM_FALSE for a null record.
PM_API int32_t Pictomatch_FreeResult(TPMResult* Result) {
    if (Result == nullptr)
        return PM_FALSE;
    ReleaseMatches(Result->Matches);
    return PM_TRUE;
}

// Any exception gives null.
PM_API const char16_t* Pictomatch_OpenCLGetPlatform(int32_t Index) {
    try {
        return OpenCLGetPlatform(Index);
    } catch (...) {
        return nullptr;
    }
}

PM_API const char16_t* Pictomatch_OpenCLGetPlatformDevice(int32_t PlatformIndex, int32_t DeviceIndex) {
    try {
        return OpenCLGetPlatformDevice(PlatformIndex, DeviceIndex);
    } catch (...) {
        return nullptr;
    }
}

// On an exception the returned device has a null Instance, which the SetSearchIn, SetSearchFor and
// PerformSearch exports answer with PM_ERROR_OPENCL_NOT_INITIALIZED.
PM_API TPMOCLDevice Pictomatch_OpenCLInit(int32_t PlatformIndex, int32_t DeviceIndex, int32_t CompareType,
                                          int32_t RotateSearch, int32_t ComputeCoreCount) {
    try {
        return OpenCLInit(PlatformIndex, DeviceIndex, CompareType, RotateSearch, ComputeCoreCount);
    } catch (...) {
        return TPMOCLDevice{nullptr, -1, -1};
    }
}

// A null device or an exception gives PM_FALSE; otherwise OpenCLFree's own answer is returned.
PM_API int32_t Pictomatch_OpenCLFree(TPMOCLDevice* OCLDevice) {
    if (OCLDevice == nullptr)
        return PM_FALSE;
    try {
        return OpenCLFree(*OCLDevice);
    } catch (...) {
        return PM_FALSE;
    }
}

PM_API int32_t Pictomatch_OpenCLSetSearchIn(const TPMOCLDevice* OCLDevice,
                                            const TPMObject* PMObjectSearchIn) {
    // The device is checked before the picture, so an uninitialized device is reported even when
    // the picture is also null.
    if (OCLDevice == nullptr || OCLDevice->Instance == nullptr)
        return PM_ERROR_OPENCL_NOT_INITIALIZED;
    if (PMObjectSearchIn == nullptr)
        return PM_ERROR_UNEXPECTED;
    try {
        return OpenCLSetSearchIn(*OCLDevice, *PMObjectSearchIn);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

PM_API int32_t Pictomatch_OpenCLSetSearchFor(const TPMOCLDevice* OCLDevice,
                                             const TPMObject* PMObjectSearchFor) {
    if (OCLDevice == nullptr || OCLDevice->Instance == nullptr)
        return PM_ERROR_OPENCL_NOT_INITIALIZED;
    if (PMObjectSearchFor == nullptr)
        return PM_ERROR_UNEXPECTED;
    try {
        return OpenCLSetSearchFor(*OCLDevice, *PMObjectSearchFor);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

PM_API int32_t Pictomatch_OpenCLPerformSearch(const TPMOCLDevice* OCLDevice,
                                              const TPMProcessParameters* Parameters, TPMResult* Result,
                                              void* User) {
    // Checked in the same order as SetSearchIn: the device first, then the parameters and the
    // result.
    if (OCLDevice == nullptr || OCLDevice->Instance == nullptr)
        return PM_ERROR_OPENCL_NOT_INITIALIZED;
    if (Parameters == nullptr || Result == nullptr)
        return PM_ERROR_UNEXPECTED;
    try {
        // The parameters are copied, and the result is written in the caller's record.
        const TPMProcessParameters parameters = *Parameters;
        return OpenCLPerformSearch(*OCLDevice, parameters, *Result, User);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

// Null parameters and any exception both give a null handle, which is how this export reports
// failure.
PM_API void* Pictomatch_CreateSearchQueue(const TPMSearchQueueParameters* Parameters) {
    if (Parameters == nullptr)
        return nullptr;
    try {
        return CreateSearchQueue(*Parameters);
    } catch (...) {
        return nullptr;
    }
}

PM_API int32_t Pictomatch_FreeSearchQueue(void** SearchQueue) {
    // Takes the handle's address: a null address or a null handle gives PM_ERROR_NO_SEARCH_QUEUE
    // before FreeSearchQueue is called.
    if (SearchQueue == nullptr || *SearchQueue == nullptr)
        return PM_ERROR_NO_SEARCH_QUEUE;
    try {
        return FreeSearchQueue(*SearchQueue);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

PM_API int32_t Pictomatch_AddSearchWork(void* SearchQueue, const TPMSearchQueueWork* Work) {
    // A null queue is checked before a null work record.
    if (SearchQueue == nullptr)
        return PM_ERROR_NO_SEARCH_QUEUE;
    if (Work == nullptr)
        return PM_ERROR_UNEXPECTED;
    try {
        // The work record is copied before it is queued.
        const TPMSearchQueueWork work = *Work;
        return AddSearchWork(SearchQueue, work);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

PM_API int32_t Pictomatch_FreeSearchQueueResult(TPMSearchQueueResult** Result) {
    if (Result == nullptr || *Result == nullptr)
        return PM_FALSE;
    try {
        // The caller's pointer is set to null after release, so freeing the same result twice
        // gives PM_FALSE the second time.
        ReleaseSearchQueueResult(*Result);
        *Result = nullptr;
        return PM_TRUE;
    } catch (...) {
        return PM_FALSE;
    }
}

PM_API int32_t Pictomatch_AbortSearchQueue(void* SearchQueue) {
    if (SearchQueue == nullptr)
        return PM_ERROR_NO_SEARCH_QUEUE;
    try {
        return AbortSearchQueue(SearchQueue);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

// Null parameters and exceptions give a null handle, as for the search queue.
PM_API void* Pictomatch_CreateLoadQueue(const TPMLoadQueueParameters* Parameters) {
    if (Parameters == nullptr)
        return nullptr;
    try {
        return CreateLoadQueue(*Parameters);
    } catch (...) {
        return nullptr;
    }
}

PM_API int32_t Pictomatch_FreeLoadQueue(void** LoadQueue) {
    if (LoadQueue == nullptr || *LoadQueue == nullptr)
        return PM_ERROR_NO_SEARCH_QUEUE;
    try {
        return FreeLoadQueue(*LoadQueue);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

PM_API int32_t Pictomatch_AddLoadWork(void* LoadQueue, const char16_t* FileName,
                                      const TPMCreateObjectParameters* CreateObjectParameters, void* User) {
    if (LoadQueue == nullptr)
        return PM_ERROR_NO_LOAD_QUEUE;
    try {
        // The file name is not checked here, and null creation parameters become the default
        // record.
        return AddLoadWork(LoadQueue, FileName, CopyOrDefault(CreateObjectParameters), User);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

PM_API int32_t Pictomatch_AddLoadWorkBitmapHandle(void* LoadQueue, TBitmapHandleRecord* Bitmap,
                                                  const TPMCreateObjectParameters* CreateObjectParameters,
                                                  void* User) {
    if (LoadQueue == nullptr)
        return PM_ERROR_NO_LOAD_QUEUE;
    try {
        // The bitmap handle is passed on unchecked, like the file name above.
        return AddLoadWorkBitmapHandle(LoadQueue, Bitmap, CopyOrDefault(CreateObjectParameters), User);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

PM_API int32_t Pictomatch_FreeLoadQueueResult(TPMObject** Result) {
    if (Result == nullptr || *Result == nullptr)
        return PM_FALSE;
    try {
        // The caller's pointer is cleared only when the release succeeds; otherwise it is kept and
        // PM_FALSE is returned.
        if (!ReleaseLoadQueueResult(*Result))
            return PM_FALSE;
        *Result = nullptr;
        return PM_TRUE;
    } catch (...) {
        return PM_FALSE;
    }
}

PM_API int32_t Pictomatch_AbortLoadQueue(void* LoadQueue) {
    // A null handle gives PM_ERROR_NO_LOAD_QUEUE, as it does when adding work.
    if (LoadQueue == nullptr)
        return PM_ERROR_NO_LOAD_QUEUE;
    try {
        return AbortLoadQueue(LoadQueue);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

} // extern "C"
