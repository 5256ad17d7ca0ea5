/*
 * Starts count copies of the running executable through /proc/self/exe with BusyLoopArgument,
 * which RunBusyLoopIfAsked turns into an endless spin. The parent keeps each child's pid and kills
 * and reaps them all, including when a later spawn throws, since the destructor does not run then.
 */
#include "bench/BusyProcesses.h"

#include <cstring>
#include <stdexcept>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

void RunBusyLoopIfAsked(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], BusyLoopArgument) != 0)
        return;
    // Never outlive the benchmark, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The volatile counter keeps the increment from being optimised away, so the loop really
    // occupies a processor.
    volatile unsigned long spin = 0;
    for (;;)
        spin = spin + 1;
}

TBusyProcesses::TBusyProcesses(int count) {
    char self[] = "/proc/self/exe";
    std::string argument = BusyLoopArgument;
    char* arguments[] = {self, argument.data(), nullptr};
    for (int k = 0; k < count; ++k) {
        pid_t child = 0;
        if (posix_spawn(&child, self, nullptr, nullptr, arguments, environ) != 0) {
            StopAll();
            throw std::runtime_error("cannot start a busy process");
        }
        FChildren.push_back(child);
    }
}

TBusyProcesses::~TBusyProcesses() {
    StopAll();
}

void TBusyProcesses::StopAll() {
    for (pid_t child : FChildren) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    FChildren.clear();
}
