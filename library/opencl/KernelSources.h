// The OpenCL C sources the library carries, looked up by resource type and name ("CL", "EXACT").
#pragma once

#include <string_view>

// The zero-terminated source text, or null when there is none of that type and name.
const char* KernelSource(std::string_view type, std::string_view name);
