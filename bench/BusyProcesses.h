// Other programs keeping the processors busy beside a benchmark: copies of the benchmark itself, started
// with BusyLoopArgument, each spinning at normal priority until they are stopped.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

inline constexpr const char* BusyLoopArgument = "--busy-loop";

// Spins for ever when the program was started as a busy process; returns at once otherwise.
void RunBusyLoopIfAsked(int argc, char** argv);

class TBusyProcesses {
public:
    // Starts count busy copies of the running program; throws when one cannot be started.
    explicit TBusyProcesses(int count);
    // Kills and reaps the copies it started.
    ~TBusyProcesses();
    TBusyProcesses(const TBusyProcesses&) = delete;
    TBusyProcesses& operator=(const TBusyProcesses&) = delete;

private:
    void StopAll();
    std::vector<pid_t> FChildren;
};
