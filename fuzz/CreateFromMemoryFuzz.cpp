// Pictomatch_CreateObjectFromMemory over arbitrary bytes, as it is and resized: a picture within the size
// limit or PM_ERROR_LOAD, a record that says what it holds, and a record that is always freed.
#include "common/FreeImageLoader.h"
#include "fuzz/FuzzCheck.h"
#include "library/objects/ImageObject.h"
#include "pictomatch/PictomatchDefs.h"

#include <cstdint>

namespace {
// The library binds FreeImage when it is loaded; the fuzz program holds its code, so it binds it here.
const bool FreeImageBound = LoadFreeImage();

void CheckRecord(int32_t code, const TPMObject& record, const TPMCreateObjectParameters& parameters) {
    GW_FUZZ_CHECK(code == PM_OK || code == PM_ERROR_LOAD);
    GW_FUZZ_CHECK(record.Status == code);
    GW_FUZZ_CHECK(record.FileName == nullptr);
    GW_FUZZ_CHECK(record.ImageObject != nullptr);
    if (code != PM_OK)
        return;
    const TBitmap32& picture = ImageObjectOf(record)->Bitmap;
    GW_FUZZ_CHECK(!picture.Empty());
    GW_FUZZ_CHECK(PictureSizeAllowed(picture.Width(), picture.Height()));
    GW_FUZZ_CHECK(record.ProcessedDimensions.Width == picture.Width());
    GW_FUZZ_CHECK(record.ProcessedDimensions.Height == picture.Height());
    GW_FUZZ_CHECK(PictureSizeAllowed(record.OriginalDimensions.Width, record.OriginalDimensions.Height));
    if (parameters.ProcessType == PM_PROCESS_RESIZE) {
        GW_FUZZ_CHECK(picture.Width() == parameters.Dimensions.Width);
        GW_FUZZ_CHECK(picture.Height() == parameters.Dimensions.Height);
    } else {
        GW_FUZZ_CHECK(record.OriginalDimensions.Width == picture.Width());
        GW_FUZZ_CHECK(record.OriginalDimensions.Height == picture.Height());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GW_FUZZ_CHECK(FreeImageBound && FreeImageAvailable());
    const TPMCreateObjectParameters asItIs{};
    const TPMCreateObjectParameters resized{PM_PROCESS_RESIZE, {17, 9}, static_cast<int32_t>(size % 6)};
    const TPMCreateObjectParameters tooLarge{PM_PROCESS_RESIZE, {65535, 65535}, 0};
    // One record for all three: each creation frees the picture the one before left in it.
    TPMObject record{};
    for (const TPMCreateObjectParameters* parameters : {&asItIs, &resized}) {
        const int32_t code = Pictomatch_CreateObjectFromMemory(data, size, &record, parameters);
        if (size == 0) {
            GW_FUZZ_CHECK(code == PM_ERROR_LOAD);
            continue;
        }
        CheckRecord(code, record, *parameters);
    }
    if (size > 0)
        GW_FUZZ_CHECK(Pictomatch_CreateObjectFromMemory(data, size, &record, &tooLarge) == PM_ERROR_LOAD);
    GW_FUZZ_CHECK(Pictomatch_FreeObject(&record) == PM_OK);
    GW_FUZZ_CHECK(record.ImageObject == nullptr);
    GW_FUZZ_CHECK(LivePictureCount() == 0);
    return 0;
}
