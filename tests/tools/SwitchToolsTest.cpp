// The switch tools as a user runs them, against the session bus of the test run.
#include "platform/Broadcast.h"
#include "support/PrivateSessionBus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct TRun {
    int ExitCode = -1;
    std::string Output;
};

// Runs a shell command line and collects what it writes to standard output.
TRun RunTool(const std::string& commandLine) {
    TRun run;
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.Output.append(buffer, count);
    const int status = ::pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Tool(const char* name) {
    return std::string("'" GW_BINARY_DIR "/bin/") + name + "'";
}

} // namespace

TEST(SwitchToolsTest, WithABusTheToolsSayNothingAndEveryReceiverGetsTheirMessage) {
    // Of this test alone: the tools' messages would switch other tests' detectors on and off.
    const TPrivateSessionBus bus;
    ASSERT_EQ(bus.Error(), "");
    TBroadcastReceiver receiver;
    // Arguments other than --help and --version are ignored.
    const TRun activate = RunTool(Tool("GlintwatchActivate") + " -startminimized --verbose x 2>&1");
    const TRun deactivate = RunTool(Tool("GlintwatchDeActivate") + " 2>&1");
    EXPECT_EQ(activate.ExitCode, 0);
    EXPECT_EQ(activate.Output, "");
    EXPECT_EQ(deactivate.ExitCode, 0);
    EXPECT_EQ(deactivate.Output, "");

    std::vector<std::string> received;
    for (int round = 0; round < 100 && received.size() < 2; ++round) {
        pollfd waiting{receiver.Descriptor(), POLLIN, 0};
        ::poll(&waiting, 1, 100);
        receiver.ProcessPending([&received](const TBroadcastMessage& message) {
            received.push_back(message.Name + " " + std::to_string(message.WParam) + " " +
                               std::to_string(message.LParam));
        });
    }
    // Each tool has its own connection, so their order on the bus is not fixed.
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<std::string>{"Glintwatch Activate 0 0", "Glintwatch DeActivate 0 0"}));
}

TEST(SwitchToolsTest, WithoutABusTheToolsPrintOneLineAndStillExitWithZero) {
    for (const char* tool : {"GlintwatchActivate", "GlintwatchDeActivate"}) {
        SCOPED_TRACE(tool);
        const std::string environment = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/gw-test-bus ";
        const TRun run = RunTool(environment + Tool(tool) + " 2>/dev/null");
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Output, "EBroadcastError: Cannot connect to the D-Bus session bus at "
                              "unix:path=/nonexistent/gw-test-bus: No such file or directory\n");
        // Nothing on standard error either.
        EXPECT_EQ(RunTool(environment + Tool(tool) + " 2>&1 >/dev/null").Output, "");
    }
}
