// The shapes of the search-for picture's variants: turning, the stretch copy, which sizes of a stretch
// range are searched and which turns fit.
#pragma once

#include <cstdint>
#include <memory>

#include "common/Bitmap32.h"
#include "pictomatch/PictomatchDefs.h"

struct FIBITMAP;

// The FreeImage copy of a search-for picture that every stretched size is rescaled from.
struct TPMStretchCopy {
    explicit TPMStretchCopy(FIBITMAP* dib) : Dib(dib) {}
    ~TPMStretchCopy();
    TPMStretchCopy(const TPMStretchCopy&) = delete;
    TPMStretchCopy& operator=(const TPMStretchCopy&) = delete;
    FIBITMAP* Dib;
};
// Null when the picture cannot be prepared (FreeImage unavailable, for one).
std::unique_ptr<TPMStretchCopy> PrepareStretchCopy(const TBitmap32& picture);

// Turns source by degrees into destination (resized), holding the source's lock.
void RotatePicture(const TBitmap32& source, TBitmap32& destination, float degrees);

// The number of angles of a turned search (VariantAngleCount of the parameters' turn range).
int32_t RotateStepCount(const TPMProcessParameters& parameters);

// The part of a stretch range that a search goes through size by size. Sizes below 1 cannot be made;
// sizes whose every placement is larger than the search-in picture have no position: both are passed over
// without a step each, so a range of any extent costs only its usable sizes. A stretched search uses widths
// up to the search-in width and heights up to its height; a stretched and turned one sizes up to
// width + height of the search-in picture, beyond which no turn fits (see TurnFits for the rest).
struct TPMStretchRange {
    int64_t MinW = 0, MaxW = -1, MinH = 0, MaxH = -1;   // as asked
    int64_t LowW = 0, HighW = -1, LowH = 0, HighH = -1; // the sizes gone through (may be empty)
    // Whether the range holds sizes beyond the ones gone through that the search counts as searched
    // without any match (larger than every placement).
    bool LargerSkipped = false;
};
// False when the range is empty (a minimum above its maximum).
bool UsableStretchRange(const TPMProcessParameters& parameters, const TBitmap32& searchIn, bool turned,
                        TPMStretchRange& range);

// Whether a width x height picture turned by degrees has a position inside searchIn: the turned size is
// computed, nothing is turned. An angle that turns the picture into nothing never fits.
bool TurnFits(int64_t width, int64_t height, float degrees, const TBitmap32& searchIn);
