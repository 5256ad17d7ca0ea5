// Picture objects: reading a picture from a file, a bitmap handle or memory into a record, and freeing it.
#pragma once

#include <cstdint>

#include "pictomatch/PictomatchDefs.h"
#include "platform/PictureRefusal.h"

// Where a picture object is read from.
struct TPictureSource {
    enum TKind { psFile, psBitmapHandle, psMemory };
    TKind Kind = psFile;
    const char16_t* FileName = nullptr;
    TBitmapHandleRecord* Bitmap = nullptr;
    const void* Data = nullptr;
    uint64_t Size = 0;
};

// The library's code for a picture read, or not read for the reason given: the one place where a refusal
// becomes a code.
int32_t PictureRefusalCode(const TPictureRefusal& refusal);

// refusal, when given, receives why the picture was not read.
int32_t CreatePictureObject(const TPictureSource& source, TPMObject& object,
                            const TPMCreateObjectParameters& parameters, TPictureRefusal* refusal = nullptr);
int32_t FreePictureObject(TPMObject& object);
