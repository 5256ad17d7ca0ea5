// Every OpenCL platform with its devices, each device with a context of its own.
#pragma once

#include <string>
#include <vector>

#include "library/opencl/OpenCLApi.h"

struct TOCLDevice {
    cl_device_id ID = nullptr;
    std::string Name;
    cl_device_type Type = 0;
    cl_ulong MaxAllocation = 0;
    TCLObject<cl_context> Context;
};

struct TOCLPlatform {
    cl_platform_id ID = nullptr;
    std::string Profile, Version, Name, Vendor, Extensions;
    std::vector<TOCLDevice> Devices;
};

class TOCLPlatforms {
public:
    // Enumerates in the runtime's order; an empty list when the runtime reports nothing.
    explicit TOCLPlatforms(const TOpenCLApi& api);
    const std::vector<TOCLPlatform>& Platforms() const { return FPlatforms; }
    // Null when either index (taken as unsigned) is out of range.
    const TOCLPlatform* Platform(int32_t index) const;
    const TOCLDevice* Device(int32_t platformIndex, int32_t deviceIndex) const;

private:
    std::vector<TOCLPlatform> FPlatforms;
};
