// The OpenCL search engine's entry points: one engine per device record, for one comparison rule, over
// the search-in and search-for pictures last set in it.
#pragma once

#include <string>

#include "pictomatch/PictomatchDefs.h"

const char16_t* OpenCLGetPlatform(int32_t index);
const char16_t* OpenCLGetPlatformDevice(int32_t platformIndex, int32_t deviceIndex);
TPMOCLDevice OpenCLInit(int32_t platformIndex, int32_t deviceIndex, int32_t compareType, int32_t rotateSearch,
                        int32_t computeCoreCount);
int32_t OpenCLFree(TPMOCLDevice& device);
int32_t OpenCLSetSearchIn(const TPMOCLDevice& device, const TPMObject& searchIn);
int32_t OpenCLSetSearchFor(const TPMOCLDevice& device, const TPMObject& searchFor);
int32_t OpenCLPerformSearch(const TPMOCLDevice& device, const TPMProcessParameters& parameters,
                            TPMResult& result, void* user);

// Why the last OpenCLInit on this thread made no engine (with the device's build log when the kernel
// failed to build); empty after success.
std::string OpenCLLastInitFailure();
// As OpenCLInit with another kernel source and name in place of the library's own.
TPMOCLDevice OpenCLInitWithKernel(int32_t platformIndex, int32_t deviceIndex, int32_t compareType,
                                  int32_t rotateSearch, int32_t computeCoreCount, const char* source,
                                  const char* kernelName);

// The work split of one launch: JobPerColumn work items per line of positions, each scanning
// ColumnsToProcess positions. A core count above the number of positions counts as that number: a launch
// never holds more work items than positions.
struct TOCLWorkSplit {
    int32_t JobPerColumn;
    int32_t ColumnsToProcess;
};
TOCLWorkSplit OpenCLWorkSplit(int32_t lines, int32_t positionsPerLine, int32_t computeCoreCount);
