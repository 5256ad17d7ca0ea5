/*
 * Fixes the byte offsets and size that these shared record layouts must keep.
 */
#include "pictomatch/PlatformRecords.h"

#include <cstddef>
#include <gtest/gtest.h>

TEST(PlatformRecords, FixedLayouts) {
    EXPECT_EQ(offsetof(TBitmapHandleRecord, Stride), 12u);
    EXPECT_EQ(offsetof(TBitmapHandleRecord, Bits), 16u);
    EXPECT_EQ(sizeof(TMessageWindowRecord), 8u);
}
