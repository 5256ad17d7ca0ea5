// The picture holder behind TPMObject.ImageObject.
//
// Every holder is listed while it lives, so that the library can tell a record that holds one of its live
// pictures from a record with anything else in it (zeros, a picture already freed, or garbage): only the
// former is ever freed. A record is recognised by its ImageObject being a listed holder and its ID being
// the identifier the holder was handed out with; nothing is read through a pointer that is not listed.
#pragma once

#include "common/Bitmap32.h"
#include "pictomatch/PictomatchDefs.h"

struct TPMImageObject {
    TPMImageObject();
    ~TPMImageObject();
    TPMImageObject(const TPMImageObject&) = delete;
    TPMImageObject& operator=(const TPMImageObject&) = delete;

    TBitmap32 Bitmap{TResamplerKind::rkCubicKernel};
    TGUID ID{};                         // the identifier written into the record with this holder
    const char16_t* FileName = nullptr; // the name copy written into the record with it (freed with it)
};

inline TPMImageObject* ImageObjectOf(const TPMObject& object) {
    return static_cast<TPMImageObject*>(object.ImageObject);
}

// When the record holds a live picture of this library: takes its holder off the list and hands it to the
// caller to delete (so two frees of one picture, even at once, delete it once). Null otherwise.
TPMImageObject* TakeLivePicture(const TPMObject& record);

// The holders alive at the moment (for tests).
size_t LivePictureCount();
