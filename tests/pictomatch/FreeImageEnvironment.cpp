// The library binds FreeImage when it is loaded; the tests link its core statically, so they bind it here.
#include <gtest/gtest.h>

#include "common/FreeImageLoader.h"
#include "library/parallel/ThreadProcess.h"

namespace {
class TFreeImageEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(LoadFreeImage())
            << "FreeImage could not be bound: install the Debian package libfreeimage3";
    }
    void TearDown() override {
        WaitForSearchHelpers();
        UnloadFreeImage();
    }
};

[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new TFreeImageEnvironment);
} // namespace
