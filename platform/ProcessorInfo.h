// How many processors the machine has: physical cores (which bound useful search workers) and logical
// processors.
#pragma once

#include <string>

// Physical cores of the online processors, from the system's processor topology; the logical processor
// count when the topology cannot be read. At least 1.
int GetProcessorCoreCount();

// Logical processors as the system reported them at the first call. At least 1.
int GetLogicalProcessorCount();

// Distinct (package, die, core) triples of the online processors under cpuRoot, a folder laid out as
// /sys/devices/system/cpu. 0 when the topology cannot be read there.
int CountPhysicalCores(const std::string& cpuRoot);
