// The OpenCL search engine's entry points. This build carries no engine: every call answers as on a
// machine without OpenCL.
#pragma once

#include "common/PictomatchDefs.h"

const char16_t* OpenCLGetPlatform(int32_t index);
const char16_t* OpenCLGetPlatformDevice(int32_t platformIndex, int32_t deviceIndex);
TPMOCLDevice OpenCLInit(int32_t platformIndex, int32_t deviceIndex, int32_t compareType, int32_t rotateSearch,
                        int32_t computeCoreCount);
int32_t OpenCLFree(TPMOCLDevice& device);
int32_t OpenCLSetSearchIn(const TPMOCLDevice& device, const TPMObject& searchIn);
int32_t OpenCLSetSearchFor(const TPMOCLDevice& device, const TPMObject& searchFor);
int32_t OpenCLPerformSearch(const TPMOCLDevice& device, const TPMProcessParameters& parameters,
                            TPMResult& result, void* user);
