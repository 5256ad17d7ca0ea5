#include "library/objects/PictureObjects.h"

#include <algorithm>
#include <memory>

#include "common/Bitmap32.h"
#include "common/FreeImageLoader.h"
#include "library/objects/ImageObject.h"
#include "library/objects/PMStrings.h"
#include "platform/Uuid.h"

namespace {

TGUID NewGuid() {
    const auto b = GenerateUuid4();
    TGUID id{};
    id.Data1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    id.Data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
    id.Data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
    for (int k = 0; k < 8; ++k)
        id.Data4[k] = b[static_cast<size_t>(8 + k)];
    return id;
}

TPictureRefusal Refused(TPictureRefusal::TReason reason) {
    TPictureRefusal refusal;
    refusal.Reason = reason;
    return refusal;
}

// Reads the picture into the holder; why not when it cannot.
TPictureRefusal ReadPicture(const TPictureSource& source, TBitmap32& picture,
                            const TPMCreateObjectParameters& parameters, TPMDimensions& asRead) {
    const bool resize = parameters.ProcessType == PM_PROCESS_RESIZE;
    const int32_t tw = parameters.Dimensions.Width;
    const int32_t th = parameters.Dimensions.Height;
    int32_t w = 0;
    int32_t h = 0;
    TPictureRefusal refusal;
    try {
        switch (source.Kind) {
        case TPictureSource::psFile: {
            if (source.FileName == nullptr)
                return Refused(TPictureRefusal::prNoSource);
            // Only a regular file is opened (a FIFO or a device of that name is refused, never waited on).
            const std::string name = Utf16ToFileName(source.FileName);
            if (name.empty())
                return Refused(TPictureRefusal::prNoSource);
            // Without FreeImage a file is read at its own size, asked to resize or not.
            if (resize && FreeImageAvailable()) {
                int32_t format = -1;
                LoadPictureFileResized(name, picture, tw, th, parameters.Resampler, w, h, false, format,
                                       &refusal);
            } else if (ReadPictureFile(name, picture, &refusal)) {
                w = picture.Width();
                h = picture.Height();
            }
            break;
        }
        case TPictureSource::psMemory:
            if (source.Data == nullptr || source.Size == 0)
                return Refused(TPictureRefusal::prNoSource);
            if (resize) {
                LoadPictureMemoryResized(source.Data, source.Size, picture, tw, th, parameters.Resampler,
                                         false, w, h, &refusal);
            } else if (LoadPictureMemory(source.Data, source.Size, picture, &refusal)) {
                w = picture.Width();
                h = picture.Height();
            }
            break;
        case TPictureSource::psBitmapHandle:
            if (source.Bitmap == nullptr)
                return Refused(TPictureRefusal::prNoSource);
            if (resize) {
                LoadPictureBitmapHandleResized(source.Bitmap, picture, tw, th, parameters.Resampler, w, h,
                                               &refusal);
            } else if (LoadPictureBitmapHandle(source.Bitmap, picture, &refusal)) {
                w = picture.Width();
                h = picture.Height();
            }
            break;
        }
    } catch (...) {
        return CaughtRefusal();
    }
    if (refusal.Refused())
        return refusal;
    if (picture.Empty())
        return Refused(TPictureRefusal::prFailed);
    asRead = {w, h};
    return {};
}

} // namespace

int32_t PictureRefusalCode(const TPictureRefusal& refusal) {
    // A picture not read answers PM_ERROR_LOAD whatever the reason, as it always has: callers test for that
    // code. The reason itself is for messages, which find it through the same readers.
    switch (refusal.Reason) {
    case TPictureRefusal::prNone:
        return PM_OK;
    case TPictureRefusal::prNoPictureLibrary:
    case TPictureRefusal::prNoSource:
    case TPictureRefusal::prMissing:
    case TPictureRefusal::prNotRegularFile:
    case TPictureRefusal::prUnreadable:
    case TPictureRefusal::prEmpty:
    case TPictureRefusal::prTooLarge:
    case TPictureRefusal::prUnknownFormat:
    case TPictureRefusal::prUnsupported:
    case TPictureRefusal::prDamaged:
    case TPictureRefusal::prTooManyPixels:
    case TPictureRefusal::prBadTargetSize:
    case TPictureRefusal::prBadBitmapHandle:
    case TPictureRefusal::prOutOfMemory:
    case TPictureRefusal::prFailed:
        return PM_ERROR_LOAD;
    }
    return PM_ERROR_LOAD;
}

int32_t CreatePictureObject(const TPictureSource& source, TPMObject& object,
                            const TPMCreateObjectParameters& parameters, TPictureRefusal* refusal) {
    try {
        // A record that still holds one of the library's pictures gets a new one: the old one is freed
        // first. Anything else found in the record (a zero-filled record, or garbage) is only overwritten.
        FreePictureObject(object);
        auto holder = std::make_unique<TPMImageObject>();
        TPMImageObject* image = holder.get();
        image->ID = object.ID; // until the picture is read, so that even a failed record is freed
        object.ImageObject = holder.release(); // owned through the record from here on
        try {
            TPMDimensions asRead{};
            TPictureRefusal found = ReadPicture(source, image->Bitmap, parameters, asRead);
            const int32_t code = PictureRefusalCode(found);
            if (refusal != nullptr)
                *refusal = std::move(found);
            if (code != PM_OK) {
                if (source.Kind != TPictureSource::psFile)
                    object.FileName = nullptr;
                object.Status = code;
                return code;
            }
            object.OriginalDimensions = asRead;
            if (source.Kind == TPictureSource::psFile)
                object.FileName = DuplicateString(source.FileName);
            else
                object.FileName = nullptr;
            image->FileName = object.FileName;
            object.ProcessedDimensions = {image->Bitmap.Width(), image->Bitmap.Height()};
            object.ID = NewGuid();
            image->ID = object.ID;
            object.Status = PM_OK;
            return PM_OK;
        } catch (...) {
            delete image;
            object.ImageObject = nullptr;
            object.Status = PM_ERROR_PROCESSING;
            return PM_ERROR_PROCESSING;
        }
    } catch (...) {
        object.ImageObject = nullptr;
        object.Status = PM_ERROR_PROCESSING;
        return PM_ERROR_PROCESSING;
    }
}

int32_t FreePictureObject(TPMObject& object) {
    try {
        // Only a picture the library recognises as its own live one is freed, with the name it was handed
        // out with; whatever else the record holds is let go without being touched.
        if (TPMImageObject* image = TakeLivePicture(object)) {
            if (object.FileName != nullptr && object.FileName == image->FileName)
                ReleaseString(object.FileName);
            delete image;
        }
        object.ImageObject = nullptr;
        object.FileName = nullptr;
        return PM_OK;
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}
