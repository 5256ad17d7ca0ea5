/*
 * IsStartMinimized receives argc and a null-terminated argv as main does. Only argv[1] exactly
 * equal to "-startminimized" counts: other case, a second dash, a trailing space, a later position
 * or no argument at all give false.
 */
#include "app/core/StartupArguments.h"

#include <gtest/gtest.h>

#include <vector>

TEST(StartupArgumentsTest, StartMinimizedOnlyAsTheExactFirstArgument) {
    const struct {
        std::vector<const char*> Arguments;
        bool Expected;
    } cases[] = {
        {{"glintwatch", "-startminimized"}, true},
        {{"glintwatch", "-startminimized", "more"}, true},
        {{"glintwatch"}, false},
        {{"glintwatch", "more", "-startminimized"}, false},
        {{"glintwatch", "-StartMinimized"}, false},
        {{"glintwatch", "--startminimized"}, false},
        {{"glintwatch", "-startminimized "}, false},
        {{"glintwatch", ""}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = c.Arguments;
        // argc leaves out this null, so the empty case passes argc 0 with an argv holding only
        // null.
        argv.push_back(nullptr);
        EXPECT_EQ(IsStartMinimized(static_cast<int>(c.Arguments.size()), argv.data()), c.Expected)
            << (c.Arguments.size() > 1 ? c.Arguments[1] : "(none)");
    }
}
