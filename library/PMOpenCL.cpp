#include "library/PMOpenCL.h"

// No OpenCL runtime is bound, so there are no platforms and no engine can be made; callers then hold a
// record without engine, which every other call refuses with PM_ERROR_OPENCL_NOT_INITIALIZED.

const char16_t* OpenCLGetPlatform(int32_t) {
    return nullptr;
}

const char16_t* OpenCLGetPlatformDevice(int32_t, int32_t) {
    return nullptr;
}

TPMOCLDevice OpenCLInit(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return TPMOCLDevice{nullptr, -1, -1};
}

int32_t OpenCLFree(TPMOCLDevice& device) {
    if (device.Instance == nullptr)
        return PM_FALSE;
    device.Instance = nullptr;
    device.PlatformIndex = -1;
    device.DeviceIndex = -1;
    return PM_TRUE;
}

int32_t OpenCLSetSearchIn(const TPMOCLDevice&, const TPMObject&) {
    return PM_ERROR_OPENCL_NOT_INITIALIZED;
}

int32_t OpenCLSetSearchFor(const TPMOCLDevice&, const TPMObject&) {
    return PM_ERROR_OPENCL_NOT_INITIALIZED;
}

int32_t OpenCLPerformSearch(const TPMOCLDevice&, const TPMProcessParameters&, TPMResult&, void*) {
    return PM_ERROR_OPENCL_NOT_INITIALIZED;
}
