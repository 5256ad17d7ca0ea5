#include "support/PrivateSessionBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

TPrivateSessionBus::TPrivateSessionBus() {
    int address[2] = {-1, -1};
    if (pipe2(address, O_CLOEXEC) != 0) {
        FError = "cannot make a pipe: " + std::string(std::strerror(errno));
        return;
    }
    // dbus-daemon writes its address, a newline, to the descriptor named, once it takes connections.
    const char* const arguments[] = {"dbus-daemon", "--session", "--nofork", "--print-address=3", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, address[1], 3);
    const int spawned =
        posix_spawnp(&FPid, "dbus-daemon", &actions, nullptr, const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(address[1]);
    if (spawned != 0) {
        FPid = -1;
        close(address[0]);
        FError = spawned == ENOENT ? "dbus-daemon is missing (package dbus)"
                                   : "cannot start dbus-daemon: " + std::string(std::strerror(spawned));
        return;
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{address[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = read(address[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        line.append(buffer, static_cast<size_t>(got));
    }
    close(address[0]);
    if (line.find('\n') == std::string::npos) {
        FError = "dbus-daemon gave no address within 10 s";
        return;
    }
    FAddress = line.substr(0, line.find('\n'));
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        FOldAddress = old;
    setenv("DBUS_SESSION_BUS_ADDRESS", FAddress.c_str(), 1);
}

TPrivateSessionBus::~TPrivateSessionBus() {
    if (!FAddress.empty()) {
        if (FOldAddress)
            setenv("DBUS_SESSION_BUS_ADDRESS", FOldAddress->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        int status = 0;
        waitpid(FPid, &status, 0);
    }
}
