/*
 * Binds the OpenCL entry points at run time from libOpenCL.so.1 into one TOpenCLApi table.
 * OpenCLApi loads it on its first call and afterwards returns the same table, or null when the
 * library or any entry point is missing.
 */
#include "library/opencl/OpenCLApi.h"

#include <memory>

namespace {

// Stores whatever address Symbol gives for the name, cast to the pointer type, and reports whether
// it is non-null.
template <typename TFunction> bool Bind(const TDynamicLibrary& library, const char* name, TFunction& target) {
    target = reinterpret_cast<TFunction>(library.Symbol(name));
    return target != nullptr;
}

std::unique_ptr<TOpenCLApi> LoadOpenCL() {
    auto api = std::make_unique<TOpenCLApi>();
    // The loader keeps its vendors and platforms for the whole process; it is never unmapped.
    if (!api->Library.Open("libOpenCL.so.1", true))
        return nullptr;
    const TDynamicLibrary& l = api->Library;
    // The && chain stops at the first missing name; any one missing discards the whole table.
    const bool bound =
        Bind(l, "clGetPlatformIDs", api->GetPlatformIDs) &&
        Bind(l, "clGetPlatformInfo", api->GetPlatformInfo) && Bind(l, "clGetDeviceIDs", api->GetDeviceIDs) &&
        Bind(l, "clGetDeviceInfo", api->GetDeviceInfo) && Bind(l, "clCreateContext", api->CreateContext) &&
        Bind(l, "clGetContextInfo", api->GetContextInfo) &&
        Bind(l, "clReleaseContext", api->ReleaseContext) &&
        Bind(l, "clCreateCommandQueue", api->CreateCommandQueue) &&
        Bind(l, "clReleaseCommandQueue", api->ReleaseCommandQueue) &&
        Bind(l, "clCreateProgramWithSource", api->CreateProgramWithSource) &&
        Bind(l, "clBuildProgram", api->BuildProgram) &&
        Bind(l, "clGetProgramBuildInfo", api->GetProgramBuildInfo) &&
        Bind(l, "clReleaseProgram", api->ReleaseProgram) && Bind(l, "clCreateKernel", api->CreateKernel) &&
        Bind(l, "clReleaseKernel", api->ReleaseKernel) && Bind(l, "clCreateBuffer", api->CreateBuffer) &&
        Bind(l, "clReleaseMemObject", api->ReleaseMemObject) &&
        Bind(l, "clSetKernelArg", api->SetKernelArg) &&
        Bind(l, "clEnqueueNDRangeKernel", api->EnqueueNDRangeKernel) && Bind(l, "clFinish", api->Finish) &&
        Bind(l, "clEnqueueReadBuffer", api->EnqueueReadBuffer);
    return bound ? std::move(api) : nullptr;
}

} // namespace

const TOpenCLApi* OpenCLApi() {
    // A function-local static: initialised once even under concurrent first calls, and a failed
    // load is not retried.
    static const std::unique_ptr<TOpenCLApi> api = LoadOpenCL();
    return api.get();
}
