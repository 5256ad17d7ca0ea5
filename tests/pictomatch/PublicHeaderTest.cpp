// The public header stands alone: this file includes nothing else of ours.
#include "pictomatch/PictomatchDefs.h"

#include <gtest/gtest.h>

// The sizes of the public records are pinned, so a change to any layout is caught here; the
// message names the index of the record that differs.
TEST(PublicHeader, RecordSizesInListedOrder) {
    const size_t sizes[] = {sizeof(TPMDimensions),
                            sizeof(TPMObject),
                            sizeof(TPMCreateObjectParameters),
                            sizeof(TPMProcessParameters),
                            sizeof(TPMResultMatches),
                            sizeof(TPMResult),
                            sizeof(TPMOCLDevice),
                            sizeof(TPMSearchQueueParameters),
                            sizeof(TPMSearchQueueWork),
                            sizeof(TPMLoadQueueParameters)};
    const size_t expected[] = {8, 64, 16, 120, 28, 16, 16, 64, 272, 40};
    for (size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_EQ(sizes[i], expected[i]) << "record #" << i;
}
