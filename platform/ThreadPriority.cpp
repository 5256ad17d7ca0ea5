#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace {

bool SetPolicy(int policy) {
    sched_param param{};
    param.sched_priority = 0;
    return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

bool SetNice(pid_t thread, int nice) {
    return setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0;
}

bool IsCpuFolderName(const std::string& name) {
    if (name.size() <= 3 || name.compare(0, 3, "cpu") != 0) {
        return false;
    }
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

// The list of logical processors sharing the core of one processor; empty when it cannot be read.
std::string CoreSiblings(const std::filesystem::path& cpuFolder) {
    for (const char* name : {"core_cpus_list", "thread_siblings_list"}) {
        std::ifstream file(cpuFolder / "topology" / name);
        std::string line;
        if (file && std::getline(file, line) && !line.empty()) {
            return line;
        }
    }
    return {};
}

} // namespace

bool SetCurrentThreadPriority(int32_t level) {
    // Nice values of the levels above idle, indexed by level.
    static constexpr int NiceValues[] = {0, 10, 5, 0, -5, -10, -20};
    if (level < tpIdle || level > tpTimeCritical) {
        return false;
    }
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) {
        return false;
    }
    if (level == tpIdle) {
        return policy == SCHED_IDLE || SetPolicy(SCHED_IDLE);
    }
    // The policy first: leaving the idle class is what the system may refuse, and going back to it never
    // is, so a refused nice value can be undone.
    if (policy != SCHED_OTHER && !SetPolicy(SCHED_OTHER)) {
        return false;
    }
    if (!SetNice(gettid(), NiceValues[level])) {
        if (policy != SCHED_OTHER) {
            pthread_setschedparam(pthread_self(), policy, &param);
        }
        return false;
    }
    return true;
}

int32_t PhysicalCoreCount() {
    // A core is known by the set of logical processors it runs; offline processors have no topology.
    std::set<std::string> cores;
    try {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/sys/devices/system/cpu", error)) {
            if (IsCpuFolderName(entry.path().filename().string())) {
                std::string siblings = CoreSiblings(entry.path());
                if (!siblings.empty()) {
                    cores.insert(std::move(siblings));
                }
            }
        }
    } catch (const std::exception&) {
        cores.clear();
    }
    if (cores.empty()) {
        return LogicalProcessorCount();
    }
    return static_cast<int32_t>(cores.size());
}

int32_t LogicalProcessorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int32_t>(count);
}
