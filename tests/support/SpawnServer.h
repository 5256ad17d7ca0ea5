// Starts a server program for a test, its output discarded. With a report descriptor (Xvfb's -displayfd,
// dbus-daemon's --print-address), descriptor 3 of the program is a pipe and the first line it writes there
// (once it takes connections: its display number, its address) is awaited.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The descriptor the program is told to report on.
inline constexpr int ServerReportFd = 3;

// Starts arguments[0] (found on PATH) with arguments. On success pid is set and, with awaitReport, line
// holds the first line reported (without its newline). On failure pid is -1 (the program stopped) and error
// says why, naming package when the program is missing.
bool SpawnServer(const std::vector<std::string>& arguments, const std::string& package, bool awaitReport,
                 pid_t& pid, std::string& line, std::string& error);

// Ends a server started so (SIGTERM) and waits for it; pid becomes -1.
void StopServer(pid_t& pid);
