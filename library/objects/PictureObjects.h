// Picture objects: reading a picture from a file, a bitmap handle or memory into a record, and freeing it.
#pragma once

#include <cstdint>

#include "pictomatch/PictomatchDefs.h"

// Where a picture object is read from.
struct TPictureSource {
    enum TKind { psFile, psBitmapHandle, psMemory };
    TKind Kind = psFile;
    const char16_t* FileName = nullptr;
    TBitmapHandleRecord* Bitmap = nullptr;
    const void* Data = nullptr;
    uint64_t Size = 0;
};

int32_t CreatePictureObject(const TPictureSource& source, TPMObject& object,
                            const TPMCreateObjectParameters& parameters);
int32_t FreePictureObject(TPMObject& object);
