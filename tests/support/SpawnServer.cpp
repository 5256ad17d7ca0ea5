/*
 * Runs a test server program with posix_spawnp, sending its stdout and stderr to /dev/null. When a
 * report is awaited, it hands the program the write end of a pipe as descriptor ServerReportFd and
 * waits up to 10 seconds for the first line written there. StopServer ends a process started this
 * way with SIGTERM and reaps it; SpawnServer calls it itself when no line arrives.
 */
#include "support/SpawnServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

bool SpawnServer(const std::vector<std::string>& arguments, const std::string& package, bool awaitReport,
                 pid_t& pid, std::string& line, std::string& error) {
    pid = -1;
    line.clear();
    int report[2] = {-1, -1};
    // Both ends are close-on-exec so the child keeps neither; the dup2 copy on descriptor 3 does
    // not carry the flag, so only that one survives the exec.
    if (awaitReport && pipe2(report, O_CLOEXEC) != 0) {
        error = "cannot make a pipe: " + std::string(std::strerror(errno));
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (awaitReport)
        posix_spawn_file_actions_adddup2(&actions, report[1], ServerReportFd);
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (awaitReport)
        close(report[1]);
    if (spawned != 0) {
        pid = -1;
        if (awaitReport)
            close(report[0]);
        // posix_spawnp returns the error number instead of setting errno; ENOENT means
        // arguments[0] was not found on PATH.
        error = spawned == ENOENT ? arguments[0] + " is missing (package " + package + ")"
                                  : "cannot start " + arguments[0] + ": " + std::strerror(spawned);
        return false;
    }
    if (!awaitReport)
        return true;
    // End of file before the line: the program ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string read;
    while (read.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{report[0], POLLIN, 0};
        // The 100 ms timeout makes the deadline be checked at least that often; a timeout or a
        // failed poll only loops back.
        if (poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = ::read(report[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        read.append(buffer, static_cast<size_t>(got));
    }
    close(report[0]);
    if (read.find('\n') == std::string::npos) {
        error = arguments[0] + " reported nothing within 10 s";
        StopServer(pid);
        return false;
    }
    // Anything written after the first newline is dropped.
    line = read.substr(0, read.find('\n'));
    return true;
}

void StopServer(pid_t& pid) {
    // A pid of -1 means nothing runs, so a second call does nothing; kill with -1 or 0 would
    // signal whole process groups.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    // Blocking wait that reaps the child, so no zombie stays behind.
    waitpid(pid, &status, 0);
    pid = -1;
}
