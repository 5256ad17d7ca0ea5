#include "platform/ProcessorInfo.h"

#include <charconv>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

#include "platform/FileDescriptor.h"

namespace {

bool ReadNumber(const std::filesystem::path& file, long& value) {
    int error = 0;
    const TFileDescriptor fd = OpenRegularFile(file.string(), error);
    std::string text;
    if (!fd || ReadAll(fd.Get(), text, 4096, error) != TReadResult::rrRead)
        return false;
    const char* const end = text.data() + text.size();
    const auto [next, code] = std::from_chars(text.data(), end, value);
    return code == std::errc{} && (next == end || *next == '\n');
}

bool IsCpuFolderName(const std::string& name) {
    return name.size() > 3 && name.starts_with("cpu") &&
           name.find_first_not_of("0123456789", 3) == std::string::npos;
}

} // namespace

int CountPhysicalCores(const std::string& cpuRoot) {
    std::set<std::tuple<long, long, long>> cores;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(cpuRoot, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path& folder = entry->path();
        if (!IsCpuFolderName(folder.filename().string()))
            continue;
        // Processors that cannot go offline (usually cpu0) have no "online" file.
        long online = 1;
        if (ReadNumber(folder / "online", online) && online == 0)
            continue;
        const std::filesystem::path topology = folder / "topology";
        long package = 0;
        long die = 0;
        long core = 0;
        if (!ReadNumber(topology / "physical_package_id", package) || !ReadNumber(topology / "core_id", core))
            return 0;
        // Core numbers may repeat on the dies of one package; kernels before dies were known have no die_id.
        ReadNumber(topology / "die_id", die);
        cores.emplace(package, die, core);
    }
    return error ? 0 : static_cast<int>(cores.size());
}

int GetProcessorCoreCount() {
    const int cores = CountPhysicalCores("/sys/devices/system/cpu");
    return cores > 0 ? cores : GetLogicalProcessorCount();
}

int GetLogicalProcessorCount() {
    // Asked at every parallel search, and the C library reads it from /sys each time: read it once.
    static const int logical = [] {
        const unsigned count = std::thread::hardware_concurrency();
        return count == 0 ? 1 : static_cast<int>(count);
    }();
    return logical;
}
