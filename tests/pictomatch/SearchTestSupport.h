// Picture objects made straight from pixels, so search tests need no picture files.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "common/Bitmap32.h"
#include "library/objects/ImageObject.h"
#include "library/objects/PictureObjects.h"
#include "library/search/PMFunctions.h"
#include "library/search/SearchRoutines.h"
#include "library/variants/VariantShapes.h"
#include "pictomatch/PictomatchDefs.h"

// A picture object over a copy of picture; freed with the object.
class TTestObject {
public:
    explicit TTestObject(const TBitmap32& picture) {
        auto holder = std::make_unique<TPMImageObject>();
        holder->Bitmap.Assign(picture);
        Object.ImageObject = holder.release();
        Object.ProcessedDimensions = {picture.Width(), picture.Height()};
        Object.OriginalDimensions = Object.ProcessedDimensions;
    }
    ~TTestObject() { FreePictureObject(Object); }
    TTestObject(const TTestObject&) = delete;
    TTestObject& operator=(const TTestObject&) = delete;
    TPMObject Object{};
};

inline TBitmap32 SolidPicture(int32_t w, int32_t h, uint32_t color) {
    TBitmap32 b;
    b.SetSize(w, h);
    b.Clear(color);
    return b;
}

// A deterministic picture whose every pixel is distinct enough that a patch cut from it occurs once.
inline TBitmap32 NoisePicture(int32_t w, int32_t h, uint32_t seed) {
    TBitmap32 b;
    b.SetSize(w, h);
    uint32_t s = seed * 2654435761u + 1;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            b.ScanLine(y)[x] = 0xFF000000u | (s & 0x00FFFFFFu);
        }
    return b;
}

inline TBitmap32 Crop(const TBitmap32& source, int32_t x, int32_t y, int32_t w, int32_t h) {
    TBitmap32 b;
    b.SetSize(w, h);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c)
            b.ScanLine(r)[c] = source.Pixel(x + c, y + r);
    return b;
}

inline void Paste(TBitmap32& target, const TBitmap32& patch, int32_t x, int32_t y) {
    for (int32_t r = 0; r < patch.Height(); ++r)
        for (int32_t c = 0; c < patch.Width(); ++c)
            target.ScanLine(y + r)[x + c] = patch.Pixel(c, r);
}

inline TPMProcessParameters ExactParameters() {
    TPMProcessParameters p{};
    p.CompareType = PM_COMPARE_EXACT;
    p.MultipleMatchesMax = 1000;
    return p;
}

// Two matches are the same when every field a search writes agrees.
inline bool SameMatch(const TPMResultMatches& a, const TPMResultMatches& b) {
    return a.Position.X == b.Position.X && a.Position.Y == b.Position.Y && a.Difference == b.Difference &&
           a.Dimensions.Width == b.Dimensions.Width && a.Dimensions.Height == b.Dimensions.Height &&
           a.MatchPercentage == b.MatchPercentage && a.Angle == b.Angle;
}

// Runs the whole search and hands back the matches; the code goes to *code when given.
struct TSearchOutcome {
    int32_t Code = -1;
    bool Success = false;
    std::vector<TPMResultMatches> Matches;
};

inline TSearchOutcome RunSearch(const TBitmap32& in, const TBitmap32& forPicture,
                                const TPMProcessParameters& p, void* user = nullptr) {
    TTestObject a(in);
    TTestObject b(forPicture);
    TPMResult result{};
    TSearchOutcome outcome;
    outcome.Code = Pictomatch_Compare(&a.Object, &b.Object, &p, &result, user);
    outcome.Success = result.Success != 0;
    if (result.Matches != nullptr)
        outcome.Matches.assign(result.Matches, result.Matches + result.MatchCount);
    Pictomatch_FreeResult(&result);
    return outcome;
}

// Collects every progress value a search reports; answers Abort once the count of calls reaches AbortAt.
struct TProgressLog {
    std::vector<double> Values;
    size_t AbortAt = SIZE_MAX;
    static int32_t Callback(double progress, int32_t statusType, void* user) {
        auto* log = static_cast<TProgressLog*>(user);
        EXPECT_EQ(statusType, PM_STATUS_PROGRESS);
        log->Values.push_back(progress);
        return log->Values.size() >= log->AbortAt ? 1 : 0;
    }
};
