#include "platform/TerminationSignal.h"

#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>

TEST(TerminationSignalTest, SignalsBecomeReadableInput) {
    TTerminationSignal signal;
    EXPECT_EQ(signal.Acknowledge(), 0);
    ASSERT_EQ(::raise(SIGTERM), 0); // blocked, so it waits on the descriptor instead of ending the test
    pollfd waiting{signal.Descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 5000), 1);
    EXPECT_EQ(signal.Acknowledge(), SIGTERM);
    EXPECT_EQ(signal.Acknowledge(), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_EQ(signal.Acknowledge(), SIGINT);
}
