// The OpenCL runtime, reached through the system's ICD loader opened at run time so that the library
// loads and answers "no OpenCL" on machines without one.
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 110
#endif
#include <CL/cl.h>

#include "platform/DynamicLibrary.h"

struct TOpenCLApi {
    decltype(&::clGetPlatformIDs) GetPlatformIDs = nullptr;
    decltype(&::clGetPlatformInfo) GetPlatformInfo = nullptr;
    decltype(&::clGetDeviceIDs) GetDeviceIDs = nullptr;
    decltype(&::clGetDeviceInfo) GetDeviceInfo = nullptr;
    decltype(&::clCreateContext) CreateContext = nullptr;
    decltype(&::clGetContextInfo) GetContextInfo = nullptr;
    decltype(&::clReleaseContext) ReleaseContext = nullptr;
    decltype(&::clCreateCommandQueue) CreateCommandQueue = nullptr;
    decltype(&::clReleaseCommandQueue) ReleaseCommandQueue = nullptr;
    decltype(&::clCreateProgramWithSource) CreateProgramWithSource = nullptr;
    decltype(&::clBuildProgram) BuildProgram = nullptr;
    decltype(&::clGetProgramBuildInfo) GetProgramBuildInfo = nullptr;
    decltype(&::clReleaseProgram) ReleaseProgram = nullptr;
    decltype(&::clCreateKernel) CreateKernel = nullptr;
    decltype(&::clReleaseKernel) ReleaseKernel = nullptr;
    decltype(&::clCreateBuffer) CreateBuffer = nullptr;
    decltype(&::clReleaseMemObject) ReleaseMemObject = nullptr;
    decltype(&::clSetKernelArg) SetKernelArg = nullptr;
    decltype(&::clEnqueueNDRangeKernel) EnqueueNDRangeKernel = nullptr;
    decltype(&::clFinish) Finish = nullptr;
    decltype(&::clEnqueueReadBuffer) EnqueueReadBuffer = nullptr;

    TDynamicLibrary Library;
};

// Loaded on the first call and kept until the library is unloaded; null when the loader is missing or
// lacks one of the entry points.
const TOpenCLApi* OpenCLApi();

// A released-on-destruction OpenCL object of any kind.
template <typename THandle> class TCLObject {
public:
    using TRelease = cl_int(CL_API_CALL*)(THandle);
    TCLObject() = default;
    TCLObject(THandle handle, TRelease release) : FHandle(handle), FRelease(release) {}
    ~TCLObject() { Reset(); }
    TCLObject(const TCLObject&) = delete;
    TCLObject& operator=(const TCLObject&) = delete;
    TCLObject(TCLObject&& other) noexcept : FHandle(other.FHandle), FRelease(other.FRelease) {
        other.FHandle = nullptr;
    }
    TCLObject& operator=(TCLObject&& other) noexcept {
        if (this != &other) {
            Reset();
            FHandle = other.FHandle;
            FRelease = other.FRelease;
            other.FHandle = nullptr;
        }
        return *this;
    }
    void Reset() {
        if (FHandle != nullptr && FRelease != nullptr)
            FRelease(FHandle);
        FHandle = nullptr;
    }
    THandle Get() const { return FHandle; }
    explicit operator bool() const { return FHandle != nullptr; }

private:
    THandle FHandle = nullptr;
    TRelease FRelease = nullptr;
};
