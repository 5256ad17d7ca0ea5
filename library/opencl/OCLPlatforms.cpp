/*
 * Snapshots the OpenCL runtime once at construction, read through the TOpenCLApi table: each
 * platform's descriptive strings, and for each of its devices the name, type, allocation limit and
 * a single-device context. Lookups afterwards only index the stored vectors.
 */
#include "library/opencl/OCLPlatforms.h"

namespace {

// Two-call query: first the byte size, then the text; a failed call or a zero size gives an empty
// string.
std::string PlatformText(const TOpenCLApi& api, cl_platform_id platform, cl_platform_info what) {
    size_t size = 0;
    if (api.GetPlatformInfo(platform, what, 0, nullptr, &size) != CL_SUCCESS || size == 0)
        return {};
    std::string text(size, '\0');
    if (api.GetPlatformInfo(platform, what, size, text.data(), nullptr) != CL_SUCCESS)
        return {};
    // The size counts the terminator, so the text is cut at the first zero: a 13-byte
    // "FULL_PROFILE" answer becomes 12 characters.
    text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));
    return text;
}

std::string DeviceText(const TOpenCLApi& api, cl_device_id device, cl_device_info what) {
    size_t size = 0;
    if (api.GetDeviceInfo(device, what, 0, nullptr, &size) != CL_SUCCESS || size == 0)
        return {};
    std::string text(size, '\0');
    if (api.GetDeviceInfo(device, what, size, text.data(), nullptr) != CL_SUCCESS)
        return {};
    text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));
    return text;
}

} // namespace

TOCLPlatforms::TOCLPlatforms(const TOpenCLApi& api) {
    cl_uint count = 0;
    // The ICD loader answers CL_PLATFORM_NOT_FOUND_KHR when no vendor is installed.
    if (api.GetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0)
        return;
    std::vector<cl_platform_id> ids(count);
    if (api.GetPlatformIDs(count, ids.data(), nullptr) != CL_SUCCESS)
        return;
    FPlatforms.reserve(count);
    for (cl_platform_id id : ids) {
        // A platform is kept even when its devices cannot be listed; it then has an empty Devices
        // vector.
        TOCLPlatform& p = FPlatforms.emplace_back();
        p.ID = id;
        p.Profile = PlatformText(api, id, CL_PLATFORM_PROFILE);
        p.Version = PlatformText(api, id, CL_PLATFORM_VERSION);
        p.Name = PlatformText(api, id, CL_PLATFORM_NAME);
        p.Vendor = PlatformText(api, id, CL_PLATFORM_VENDOR);
        p.Extensions = PlatformText(api, id, CL_PLATFORM_EXTENSIONS);
        cl_uint deviceCount = 0;
        if (api.GetDeviceIDs(id, CL_DEVICE_TYPE_ALL, 0, nullptr, &deviceCount) != CL_SUCCESS ||
            deviceCount == 0)
            continue;
        std::vector<cl_device_id> devices(deviceCount);
        if (api.GetDeviceIDs(id, CL_DEVICE_TYPE_ALL, deviceCount, devices.data(), nullptr) != CL_SUCCESS)
            continue;
        p.Devices.reserve(deviceCount);
        for (cl_device_id deviceId : devices) {
            TOCLDevice& d = p.Devices.emplace_back();
            d.ID = deviceId;
            d.Name = DeviceText(api, deviceId, CL_DEVICE_NAME);
            api.GetDeviceInfo(deviceId, CL_DEVICE_TYPE, sizeof(d.Type), &d.Type, nullptr);
            api.GetDeviceInfo(deviceId, CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof(d.MaxAllocation),
                              &d.MaxAllocation, nullptr);
            cl_int status = CL_SUCCESS;
            // The handle is wrapped together with api.ReleaseContext; a failed create yields a
            // null handle, and the device is still listed.
            d.Context = TCLObject<cl_context>(
                api.CreateContext(nullptr, 1, &deviceId, nullptr, nullptr, &status), api.ReleaseContext);
            cl_uint contextDevices = 0;
            if (d.Context)
                api.GetContextInfo(d.Context.Get(), CL_CONTEXT_NUM_DEVICES, sizeof(contextDevices),
                                   &contextDevices, nullptr);
        }
    }
}

const TOCLPlatform* TOCLPlatforms::Platform(int32_t index) const {
    // A negative index wraps to a large unsigned value and so falls out of range: -1 becomes
    // 4294967295.
    const auto i = static_cast<uint32_t>(index);
    return i < FPlatforms.size() ? &FPlatforms[i] : nullptr;
}

const TOCLDevice* TOCLPlatforms::Device(int32_t platformIndex, int32_t deviceIndex) const {
    const TOCLPlatform* p = Platform(platformIndex);
    const auto i = static_cast<uint32_t>(deviceIndex);
    // Null when the platform index is out of range as well as when the device index is.
    return p != nullptr && i < p->Devices.size() ? &p->Devices[i] : nullptr;
}
