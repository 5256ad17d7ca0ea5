/*
 * Tests broadcasts over the D-Bus session bus. The fixture tests run against a private session
 * bus: they create receivers, post messages with PostBroadcast, then drain each receiver by
 * polling its descriptor and calling ProcessPending with a delivery callback. The bus-less tests
 * point the bus environment variables at unusable places and compare the sender's returned error
 * with the receiver's thrown one. The last test starts a dbus-daemon of its own and kills it under
 * a live receiver, expecting ProcessPending to report the lost connection by returning false.
 */
#include "platform/Broadcast.h"
#include "support/PrivateSessionBus.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

namespace {

// Sets an environment variable for one scope; nullptr unsets it.
class TScopedVariable {
public:
    // The old value is saved before anything changes, so the destructor can restore it; the
    // optional tells an unset variable from one set to an empty string.
    TScopedVariable(const char* name, const char* value) : FName(name) {
        if (const char* old = std::getenv(name))
            FOld = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~TScopedVariable() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* FName;
    std::optional<std::string> FOld;
};

// Prints both integers in decimal so their full ranges show, e.g. {"Another message", UINT64_MAX,
// -5} becomes "Another message 18446744073709551615 -5".
std::string Describe(const TBroadcastMessage& message) {
    return message.Name + " " + std::to_string(message.WParam) + " " + std::to_string(message.LParam);
}

// What the receiver delivers until it has count messages; gives up after about ten seconds, so a lost
// message fails the test instead of hanging it.
std::vector<std::string> Receive(TBroadcastReceiver& receiver, size_t count) {
    std::vector<std::string> received;
    // The poll result is ignored: ProcessPending runs even after a 100 ms timeout, and a false
    // return (connection lost) fails the test through EXPECT_TRUE.
    for (int round = 0; round < 100 && received.size() < count; ++round) {
        pollfd waiting{receiver.Descriptor(), POLLIN, 0};
        ::poll(&waiting, 1, 100);
        EXPECT_TRUE(receiver.ProcessPending(
            [&received](const TBroadcastMessage& message) { received.push_back(Describe(message)); }));
    }
    // Sorted because the order in which the messages arrive is not checked; expected lists are
    // therefore written in sorted order.
    std::sort(received.begin(), received.end());
    return received;
}

class BroadcastTest : public ::testing::Test {
protected:
    // An empty error string means the private bus is up; asserting here stops the test before it
    // touches any bus.
    void SetUp() override { ASSERT_EQ(FBus.Error(), ""); }

    // Broadcasts of tests running side by side would arrive here too.
    TPrivateSessionBus FBus;
};

} // namespace

TEST_F(BroadcastTest, EveryReceiverGetsEveryMessage) {
    TBroadcastReceiver first;
    TBroadcastReceiver second;
    // Both receivers exist before anything is posted, and each is expected to get both messages.
    ASSERT_EQ(PostBroadcast({GlintwatchActivateMessage, 0, 0}), "");
    ASSERT_EQ(PostBroadcast({"Another message", UINT64_MAX, -5}), "");
    const std::vector<std::string> expected{"Another message 18446744073709551615 -5",
                                            "Glintwatch Activate 0 0"};
    EXPECT_EQ(Receive(first, 2), expected);
    EXPECT_EQ(Receive(second, 2), expected);

    // Nothing waiting: returns at once with nothing delivered.
    int delivered = 0;
    EXPECT_TRUE(first.ProcessPending([&delivered](const TBroadcastMessage&) { ++delivered; }));
    EXPECT_EQ(delivered, 0);
}

TEST_F(BroadcastTest, DeliveryMayReenterTheReceiver) {
    // A message box opened for a delivered message runs an event loop that serves the receiver again.
    TBroadcastReceiver receiver;
    ASSERT_EQ(PostBroadcast({GlintwatchActivateMessage}), "");
    ASSERT_EQ(PostBroadcast({GlintwatchDeActivateMessage}), "");
    std::vector<std::string> received;
    bool nestedConnected = false;
    // A std::function is used so the lambda can pass itself to the nested ProcessPending; nesting
    // only on the first message keeps recursion one level deep, and the second message may arrive
    // inside it or in the outer loop.
    std::function<void(const TBroadcastMessage&)> deliver = [&](const TBroadcastMessage& message) {
        received.push_back(message.Name);
        if (received.size() == 1)
            nestedConnected = receiver.ProcessPending(deliver);
    };
    for (int round = 0; round < 100 && received.size() < 2; ++round) {
        pollfd waiting{receiver.Descriptor(), POLLIN, 0};
        ::poll(&waiting, 1, 100);
        receiver.ProcessPending(deliver);
    }
    EXPECT_TRUE(nestedConnected);
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<std::string>{GlintwatchActivateMessage, GlintwatchDeActivateMessage}));
}

TEST(BroadcastWithoutBusTest, SenderAndReceiverNameTheAddressTried) {
    const struct {
        const char* Address;
        const char* RuntimeFolder;
        const char* Named;
    } cases[] = {
        {"unix:path=/nonexistent/gw-test-bus", nullptr, "at unix:path=/nonexistent/gw-test-bus: "},
        {"not-an-address", nullptr, "at not-an-address: "},
        // Without an address sd-bus looks in the runtime folder.
        {nullptr, "/nonexistent/gw-runtime", "at unix:path=/nonexistent/gw-runtime/bus: "},
        {nullptr, nullptr, "bus: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Named);
        TScopedVariable address("DBUS_SESSION_BUS_ADDRESS", c.Address);
        TScopedVariable runtime("XDG_RUNTIME_DIR", c.RuntimeFolder);
        const std::string error = PostBroadcast({GlintwatchActivateMessage});
        // rfind with position 0 only matches at the start, so this checks the error begins with
        // that text.
        EXPECT_EQ(error.rfind("Cannot connect to the D-Bus session bus", 0), 0u) << error;
        EXPECT_NE(error.find(c.Named), std::string::npos) << error;
        // The receiver's constructor must throw an EBroadcastError carrying exactly the text
        // PostBroadcast returned.
        try {
            TBroadcastReceiver receiver;
            ADD_FAILURE() << "a receiver without a bus";
        } catch (const EBroadcastError& receiverError) {
            EXPECT_EQ(std::string(receiverError.what()), error);
        }
    }
}

TEST(BroadcastLostBusTest, ReceiverReportsTheEndOfItsBus) {
    // A bus of this test's own, ended under the receiver.
    FILE* output = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    ASSERT_NE(output, nullptr);
    char address[512] = {};
    long pid = 0;
    const bool read = std::fgets(address, sizeof address, output) && std::fscanf(output, "%ld", &pid) == 1;
    ::pclose(output);
    ASSERT_TRUE(read && pid > 0) << "dbus-daemon did not start (package dbus)";
    // fgets keeps the trailing newline, which would otherwise become part of the bus address.
    address[std::strcspn(address, "\n")] = '\0';

    TScopedVariable variable("DBUS_SESSION_BUS_ADDRESS", address);
    TBroadcastReceiver receiver;
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    bool connected = true;
    for (int round = 0; round < 100 && connected; ++round) {
        pollfd waiting{receiver.Descriptor(), POLLIN, 0};
        ::poll(&waiting, 1, 100);
        connected = receiver.ProcessPending([](const TBroadcastMessage&) {});
    }
    EXPECT_FALSE(connected);
}
