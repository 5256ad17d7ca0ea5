#include "library/variants/VariantShapes.h"

#include <algorithm>
#include <mutex>

#include "common/FreeImageLoader.h"
#include "library/variants/VariantFamily.h"

TPMStretchCopy::~TPMStretchCopy() {
    UnloadDib(Dib);
}

std::unique_ptr<TPMStretchCopy> PrepareStretchCopy(const TBitmap32& picture) {
    TBitmap32 copy(picture);
    const TBitmapHandleRecord handle = copy.Handle();
    FIBITMAP* dib = BitmapHandleToDib(&handle);
    if (dib == nullptr)
        return nullptr;
    return std::make_unique<TPMStretchCopy>(dib);
}

void RotatePicture(const TBitmap32& source, TBitmap32& destination, float degrees) {
    std::lock_guard<std::mutex> lock(source.Lock());
    TransformRotate(source, destination, degrees);
}

int32_t RotateStepCount(const TPMProcessParameters& p) {
    return VariantAngleCount(p.RotateSearchStartDegrees, p.RotateSearchEndDegrees, p.RotateSearchStepDegrees);
}

bool UsableStretchRange(const TPMProcessParameters& p, const TBitmap32& searchIn, bool turned,
                        TPMStretchRange& range) {
    range = TPMStretchRange{};
    range.MinW = p.MinimalStretchSize.Width;
    range.MaxW = p.MaximalStretchSize.Width;
    range.MinH = p.MinimalStretchSize.Height;
    range.MaxH = p.MaximalStretchSize.Height;
    if (range.MinW > range.MaxW || range.MinH > range.MaxH)
        return false;
    // A turned w x h picture has a bounding box of at least w + h - 1 across and down together (rounded),
    // so no turn of a side longer than the search-in width + height fits.
    const int64_t largestW = turned ? int64_t{searchIn.Width()} + searchIn.Height() : searchIn.Width();
    const int64_t largestH = turned ? int64_t{searchIn.Width()} + searchIn.Height() : searchIn.Height();
    range.LowW = std::max<int64_t>(range.MinW, 1);
    range.HighW = std::min(range.MaxW, largestW);
    range.LowH = std::max<int64_t>(range.MinH, 1);
    range.HighH = std::min(range.MaxH, largestH);
    // The sizes passed over above the usable ones: a stretched search counts any of them, whatever the
    // other side (as it always has); a turned one those it could have made (both sides at least 1).
    if (turned)
        range.LargerSkipped =
            (range.MaxW > range.HighW && range.MaxH >= 1) || (range.MaxH > range.HighH && range.MaxW >= 1);
    else
        range.LargerSkipped = range.MaxW > range.HighW || range.MaxH > range.HighH;
    return true;
}

bool TurnFits(int64_t width, int64_t height, float degrees, const TBitmap32& searchIn) {
    if (width < 1 || height < 1 || width > searchIn.Width() + int64_t{searchIn.Height()} ||
        height > searchIn.Width() + int64_t{searchIn.Height()})
        return false;
    int32_t turnedWidth = 0;
    int32_t turnedHeight = 0;
    TurnedSize(static_cast<int32_t>(width), static_cast<int32_t>(height), degrees, turnedWidth, turnedHeight);
    return turnedWidth > 0 && turnedHeight > 0 && turnedWidth <= searchIn.Width() &&
           turnedHeight <= searchIn.Height();
}
