// The picture holder behind TPMObject.ImageObject.
#pragma once

#include "common/Bitmap32.h"
#include "common/PictomatchDefs.h"

struct TPMImageObject {
    TBitmap32 Bitmap{TResamplerKind::rkCubicKernel};
};

// Turns the record's untyped pointer back into a holder; a null ImageObject gives null.
inline TPMImageObject* ImageObjectOf(const TPMObject& object) {
    return static_cast<TPMImageObject*>(object.ImageObject);
}
