/* Pictomatch: records, constants, callback types and exports of libpictomatch.so.
   This is the library's public header; it needs nothing but the C/C++ standard headers and the
   small platform record header beside it. */
#ifndef PICTOMATCH_DEFS_H
#define PICTOMATCH_DEFS_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "PlatformRecords.h"

#if defined(PICTOMATCH_BUILDING_LIBRARY)
#define PM_API __attribute__((visibility("default")))
#else
#define PM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- constants ------------------------------------------------------------------------------- */

#define PM_TRUE (-1)
#define PM_FALSE 0

/* CompareType */
#define PM_COMPARE_EXACT 0
#define PM_COMPARE_ARGB 1
#define PM_COMPARE_AHSL 2
#define PM_COMPARE_ARGB_RELATIVE_ALPHA 3
#define PM_COMPARE_AHSL_RELATIVE_ALPHA 4

/* Result codes */
#define PM_OK 0
#define PM_ERROR_UNEXPECTED 1
#define PM_ERROR_PROCESSING 2
#define PM_ERROR_LOAD 3
#define PM_ERROR_NO_IMAGE 4
#define PM_ERROR_SIZE 5
#define PM_ERROR_NO_FREEIMAGE 6
#define PM_ERROR_OPENCL_NOT_INITIALIZED 8
#define PM_ERROR_OPENCL_NO_SEARCH_IN 9
#define PM_ERROR_OPENCL_NO_SEARCH_FOR 10
#define PM_ERROR_NO_SEARCH_QUEUE 11
#define PM_ERROR_OPENCL_SET_SEARCH_IN 12
#define PM_ERROR_OPENCL_SET_SEARCH_FOR 13
#define PM_ERROR_NO_LOAD_QUEUE 14

/* ProcessType */
#define PM_PROCESS_NONE 0
#define PM_PROCESS_RESIZE 1

/* StatusType */
#define PM_STATUS_PROGRESS 1

/* The largest picture the library holds: width x height at most 2^28 pixels (1 GiB of 32-bit pixels).
   A whole virtual desktop of eight 7680 x 4320 monitors (265 420 800 pixels) fits. A picture file or
   memory block that declares a larger size is refused before its pixels are decoded, as is a bitmap
   handle or a resize target beyond it: the creation answers PM_ERROR_LOAD. */
#define PM_MAX_PICTURE_PIXELS 268435456

/* ---- records ----------------------------------------------------------------------------------- */

typedef int32_t TPMBool32;

typedef struct TGUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} TGUID;

typedef struct TPoint {
    int32_t X;
    int32_t Y;
} TPoint;

typedef struct TPMDimensions {
    int32_t Width;
    int32_t Height;
} TPMDimensions;

/* A picture object. Pictomatch_CreateObject* fill it and Pictomatch_FreeObject releases it; give them a
   zero-filled record or one they filled before. A record that still holds a live picture of the library
   (its ImageObject and ID as a creation left them) is freed before it gets the new picture; anything else
   in the record (zeros, a picture freed already, garbage) is never freed or read through, only
   overwritten. Picture files are opened only when they are regular files: a FIFO or a device of that name
   answers PM_ERROR_LOAD at once. */
typedef struct TPMObject {
    int32_t Status;
    int32_t Reserved; /* padding */
    char16_t* FileName;
    void* ImageObject;
    TGUID ID;
    TPMDimensions OriginalDimensions;
    TPMDimensions ProcessedDimensions;
    void* User;
} TPMObject;

typedef struct TPMCreateObjectParameters {
    int32_t ProcessType;
    TPMDimensions Dimensions;
    int32_t Resampler;
} TPMCreateObjectParameters;

/* Reports the progress of a search (0..100) on the calling thread; answering non-zero stops the search.
   Once it has asked to stop, it is not called again during that search. */
typedef int32_t (*TPMStatusCallback)(double Progress, int32_t StatusType, void* User);

typedef struct TPMProcessParameters {
    int32_t CompareType;
    uint8_t ARGBATolerance;
    uint8_t ARGBRTolerance;
    uint8_t ARGBGTolerance;
    uint8_t ARGBBTolerance;
    double AHSLATolerance;
    double AHSLHTolerance;
    double AHSLSTolerance;
    double AHSLLTolerance;
    int32_t DifferenceTolerance;
    /* Every size of the range is searched. Sizes below 1 cannot be made, and sizes that fit nowhere in the
       search-in picture (at no angle, for a turned search) have no position: both are passed over without
       cost, so a range of any extent costs only its usable sizes. */
    TPMBool32 StretchCompare;
    TPMDimensions MinimalStretchSize;
    TPMDimensions MaximalStretchSize;
    int32_t StretchResampler;
    int32_t MultipleMatchesMax;
    /* Near matches (within these distances across and down) are merged, the better one kept; 0, 0 keeps
       every match. The merge takes time linear in the number of matches and counts toward
       MaxProcessingTime: it looks at the clock (and at a stop asked by the StatusCallback) after every
       65536 matches and then ends, leaving the matches it has not reached (the earliest found) unmerged. */
    int32_t MultipleMatchesFilterTresholdX;
    int32_t MultipleMatchesFilterTresholdY;
    TPMBool32 MultiThreadedProcessing;
    /* Workers of a parallel search; 0: one per logical processor; negative fails with
       PM_ERROR_PROCESSING. The library starts no more than can help: at most 4 per logical processor, and
       no more than the angles of a turned search or the rows of the search-in picture otherwise. */
    int32_t MultiThreadCount;
    TPMStatusCallback StatusCallback;
    TPMBool32 RotateSearch;
    float RotateSearchStartDegrees;
    float RotateSearchEndDegrees;
    float RotateSearchStepDegrees;
    TPMBool32 SearchSorroundingPixels;
    /* Time limit in seconds (0: none), checked after every column of a pass, every stretched size and
       every angle, and by the near-match merge. */
    float MaxProcessingTime;
} TPMProcessParameters;

typedef struct TPMResultMatches {
    TPoint Position;
    TPMDimensions Dimensions;
    float Angle;
    int32_t Difference;
    float MatchPercentage;
} TPMResultMatches;

typedef struct TPMResult {
    TPMBool32 Success;
    int32_t MatchCount;
    TPMResultMatches* Matches;
} TPMResult;

typedef struct TPMOCLDevice {
    void* Instance;
    int32_t PlatformIndex;
    int32_t DeviceIndex;
} TPMOCLDevice;

typedef void (*TPMSearchQueueMatchCallback)(int32_t Status, void* WorkID, TPMResult* CompareResult,
                                            void* User);
typedef void (*TPMLoadQueueCallback)(int32_t Status, TPMObject* PMObject, void* User);

typedef struct TPMSearchQueueParameters {
    TPMOCLDevice* OCLDevices;
    uint32_t OCLDeviceCount;
    int32_t OCLThreadPriority;
    uint32_t CPUThreads;
    int32_t CPUThreadsPriority;
    int32_t ProcessingMode;
    int32_t Reserved; /* padding */
    TPMSearchQueueMatchCallback SearchQueueMatchCallback;
    TMessageWindowRecord* SearchQueueMatchMessageHandle;
    int32_t SearchQueueMatchMessageID;
    int32_t Reserved2; /* padding */
    void* User;
} TPMSearchQueueParameters;

typedef struct TPMSearchQueueWork {
    TPMObject PMObjectSearchIn;
    TPMObject PMObjectSearchFor;
    TPMProcessParameters Parameters;
    int32_t SearchMode;
    TPMBool32 AutoFreeSearchInPMObject;
    TPMBool32 AutoFreeSearchForPMObject;
    int32_t Reserved; /* padding */
    void* WorkID;
} TPMSearchQueueWork;

typedef struct TPMSearchQueueResult {
    int32_t Status;
    int32_t Reserved; /* padding, not initialised */
    void* WorkID;
    TPMResult Result;
    void* User;
} TPMSearchQueueResult;

typedef struct TPMLoadQueueParameters {
    uint32_t CPUThreads;
    int32_t CPUThreadsPriority;
    TPMLoadQueueCallback LoadQueueCallback;
    TMessageWindowRecord* LoadQueueMessageHandle;
    int32_t LoadQueueMessageID;
    int32_t Reserved; /* padding */
    void* User;
} TPMLoadQueueParameters;

/* ---- exports ----------------------------------------------------------------------------------- */

PM_API int32_t Pictomatch_CreateObject(const char16_t* FileName, TPMObject* PMObject,
                                       const TPMCreateObjectParameters* CreateObjectParameters);
PM_API int32_t Pictomatch_FreeObject(TPMObject* PMObject);
PM_API int32_t Pictomatch_Compare(const TPMObject* PMObjectSearchIn, const TPMObject* PMObjectSearchFor,
                                  const TPMProcessParameters* Parameters, TPMResult* Result, void* User);
PM_API int32_t Pictomatch_FreeResult(TPMResult* Result);
PM_API int32_t
Pictomatch_CreateObjectFromBitmapHandle(TBitmapHandleRecord* Bitmap, TPMObject* PMObject,
                                        const TPMCreateObjectParameters* CreateObjectParameters);
PM_API int32_t Pictomatch_CreateObjectFromMemory(const void* Data, uint64_t Size, TPMObject* PMObject,
                                                 const TPMCreateObjectParameters* CreateObjectParameters);
PM_API const char16_t* Pictomatch_OpenCLGetPlatform(int32_t Index);
PM_API const char16_t* Pictomatch_OpenCLGetPlatformDevice(int32_t PlatformIndex, int32_t DeviceIndex);
PM_API TPMOCLDevice Pictomatch_OpenCLInit(int32_t PlatformIndex, int32_t DeviceIndex, int32_t CompareType,
                                          int32_t RotateSearch, int32_t ComputeCoreCount);
PM_API int32_t Pictomatch_OpenCLFree(TPMOCLDevice* OCLDevice);
PM_API int32_t Pictomatch_OpenCLSetSearchIn(const TPMOCLDevice* OCLDevice, const TPMObject* PMObjectSearchIn);
PM_API int32_t Pictomatch_OpenCLSetSearchFor(const TPMOCLDevice* OCLDevice,
                                             const TPMObject* PMObjectSearchFor);
PM_API int32_t Pictomatch_OpenCLPerformSearch(const TPMOCLDevice* OCLDevice,
                                              const TPMProcessParameters* Parameters, TPMResult* Result,
                                              void* User);
PM_API void* Pictomatch_CreateSearchQueue(const TPMSearchQueueParameters* Parameters);
PM_API int32_t Pictomatch_FreeSearchQueue(void** SearchQueue);
PM_API int32_t Pictomatch_AddSearchWork(void* SearchQueue, const TPMSearchQueueWork* Work);
PM_API int32_t Pictomatch_FreeSearchQueueResult(TPMSearchQueueResult** Result);
PM_API int32_t Pictomatch_AbortSearchQueue(void* SearchQueue);
PM_API void* Pictomatch_CreateLoadQueue(const TPMLoadQueueParameters* Parameters);
PM_API int32_t Pictomatch_FreeLoadQueue(void** LoadQueue);
PM_API int32_t Pictomatch_AddLoadWork(void* LoadQueue, const char16_t* FileName,
                                      const TPMCreateObjectParameters* CreateObjectParameters, void* User);
PM_API int32_t Pictomatch_AddLoadWorkBitmapHandle(void* LoadQueue, TBitmapHandleRecord* Bitmap,
                                                  const TPMCreateObjectParameters* CreateObjectParameters,
                                                  void* User);
PM_API int32_t Pictomatch_FreeLoadQueueResult(TPMObject** Result);
PM_API int32_t Pictomatch_AbortLoadQueue(void* LoadQueue);

#ifdef __cplusplus
}

/* Layouts are part of the interface. */
static_assert(sizeof(TGUID) == 16);
static_assert(sizeof(TPMDimensions) == 8);
static_assert(sizeof(TPMObject) == 64);
static_assert(offsetof(TPMObject, FileName) == 8 && offsetof(TPMObject, ImageObject) == 16);
static_assert(offsetof(TPMObject, ID) == 24 && offsetof(TPMObject, OriginalDimensions) == 40);
static_assert(offsetof(TPMObject, ProcessedDimensions) == 48 && offsetof(TPMObject, User) == 56);
static_assert(sizeof(TPMCreateObjectParameters) == 16);
static_assert(offsetof(TPMCreateObjectParameters, Dimensions) == 4);
static_assert(offsetof(TPMCreateObjectParameters, Resampler) == 12);
static_assert(sizeof(TPMProcessParameters) == 120);
static_assert(offsetof(TPMProcessParameters, ARGBATolerance) == 4);
static_assert(offsetof(TPMProcessParameters, AHSLATolerance) == 8);
static_assert(offsetof(TPMProcessParameters, DifferenceTolerance) == 40);
static_assert(offsetof(TPMProcessParameters, StretchCompare) == 44);
static_assert(offsetof(TPMProcessParameters, MinimalStretchSize) == 48);
static_assert(offsetof(TPMProcessParameters, StretchResampler) == 64);
static_assert(offsetof(TPMProcessParameters, MultipleMatchesMax) == 68);
static_assert(offsetof(TPMProcessParameters, MultiThreadedProcessing) == 80);
static_assert(offsetof(TPMProcessParameters, StatusCallback) == 88);
static_assert(offsetof(TPMProcessParameters, RotateSearch) == 96);
static_assert(offsetof(TPMProcessParameters, RotateSearchStepDegrees) == 108);
static_assert(offsetof(TPMProcessParameters, SearchSorroundingPixels) == 112);
static_assert(offsetof(TPMProcessParameters, MaxProcessingTime) == 116);
static_assert(sizeof(TPMResultMatches) == 28);
static_assert(offsetof(TPMResultMatches, Angle) == 16 && offsetof(TPMResultMatches, MatchPercentage) == 24);
static_assert(sizeof(TPMResult) == 16 && offsetof(TPMResult, Matches) == 8);
static_assert(sizeof(TPMOCLDevice) == 16 && offsetof(TPMOCLDevice, DeviceIndex) == 12);
static_assert(sizeof(TPMSearchQueueParameters) == 64);
static_assert(offsetof(TPMSearchQueueParameters, SearchQueueMatchCallback) == 32);
static_assert(offsetof(TPMSearchQueueParameters, SearchQueueMatchMessageID) == 48);
static_assert(offsetof(TPMSearchQueueParameters, User) == 56);
static_assert(sizeof(TPMSearchQueueWork) == 272);
static_assert(offsetof(TPMSearchQueueWork, Parameters) == 128 &&
              offsetof(TPMSearchQueueWork, SearchMode) == 248);
static_assert(offsetof(TPMSearchQueueWork, WorkID) == 264);
static_assert(sizeof(TPMSearchQueueResult) == 40 && offsetof(TPMSearchQueueResult, Result) == 16);
static_assert(sizeof(TPMLoadQueueParameters) == 40);
static_assert(offsetof(TPMLoadQueueParameters, LoadQueueMessageHandle) == 16);
static_assert(offsetof(TPMLoadQueueParameters, User) == 32);
#endif

#endif
