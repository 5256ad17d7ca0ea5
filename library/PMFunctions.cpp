/*
 * Turns a file, memory block or bitmap handle into a picture object and searches for one object's
 * picture inside another's. CreatePictureObject attaches a heap holder to the record and fills it
 * through ReadPicture; FreePictureObject later deletes that holder and the duplicated file name.
 * CompareObjects checks both holders and their sizes, then either calls ParallelSearch or lets
 * SingleThreadedSearch choose a plain, stretch, rotate or combined search. Stretch and rotate
 * searches build transformed copies of the searched-for picture, run one pass per copy and merge
 * each pass's matches into the shared result through PassAndMerge. FilterNearMatches thins that
 * result last.
 */
#include "library/PMFunctions.h"

#include <cmath>
#include <limits>
#include <memory>

#include "common/FreeImageLoader.h"
#include "library/ImageObject.h"
#include "library/PMResult.h"
#include "library/PMStrings.h"
#include "library/ThreadProcess.h"
#include "platform/Uuid.h"

namespace {

// Fills the GUID fields big-endian from the generated bytes: bytes 0 to 3 form Data1 with byte 0
// highest, 4 and 5 form Data2, 6 and 7 form Data3, and 8 to 15 go into Data4 in order.
TGUID NewGuid() {
    const auto b = GenerateUuid4();
    TGUID id{};
    // Each byte is widened to uint32_t before the shift, since a byte of 0x80 or more shifted 24
    // places as an int would reach the sign bit.
    id.Data1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    id.Data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
    id.Data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
    for (int k = 0; k < 8; ++k)
        id.Data4[k] = b[static_cast<size_t>(8 + k)];
    return id;
}

// Reads the picture into the holder; the inner code (0, 1, 3 or 6).
int32_t ReadPicture(const TPictureSource& source, TBitmap32& picture,
                    const TPMCreateObjectParameters& parameters, TPMDimensions& asRead) {
    // Only PM_PROCESS_RESIZE asks for resampling; the target size in tw and th is used only on the
    // resize paths.
    const bool resize = parameters.ProcessType == PM_PROCESS_RESIZE;
    const int32_t tw = parameters.Dimensions.Width;
    const int32_t th = parameters.Dimensions.Height;
    int32_t w = 0;
    int32_t h = 0;
    // Any exception from a loader or from the name conversion becomes PM_ERROR_UNEXPECTED instead
    // of reaching CreatePictureObject.
    try {
        switch (source.Kind) {
        case TPictureSource::psFile: {
            if (source.FileName == nullptr)
                return PM_ERROR_LOAD;
            // Only a regular file is opened (a FIFO or a device of that name is refused, never waited on).
            const std::string name = Utf16ToUtf8(source.FileName);
            if (name.empty())
                return PM_ERROR_LOAD;
            bool loaded;
            // Without FreeImage a file is still read, through the bitmap's own loader and at full
            // size even when a resize was asked for; memory and handle sources instead refuse a
            // resize with PM_ERROR_NO_FREEIMAGE.
            if (!FreeImageAvailable()) {
                loaded = picture.LoadFromFile(name);
                w = picture.Width();
                h = picture.Height();
            } else if (resize) {
                int32_t format = -1;
                loaded =
                    LoadPictureFileResized(name, picture, tw, th, parameters.Resampler, w, h, false, format);
            } else {
                int32_t format = -1;
                loaded = LoadPictureFile(name, picture, format, w, h, 0);
            }
            if (!loaded)
                return PM_ERROR_LOAD;
            break;
        }
        case TPictureSource::psMemory:
            if (source.Data == nullptr || source.Size == 0)
                return PM_ERROR_LOAD;
            if (resize) {
                if (!FreeImageAvailable())
                    return PM_ERROR_NO_FREEIMAGE;
                if (!LoadPictureMemoryResized(source.Data, source.Size, picture, tw, th, parameters.Resampler,
                                              false, w, h))
                    return PM_ERROR_LOAD;
            } else {
                // Unresized reads take the recorded size from the decoded bitmap itself, while
                // resized reads take it from the loader's out parameters.
                if (!LoadPictureMemory(source.Data, source.Size, picture))
                    return PM_ERROR_LOAD;
                w = picture.Width();
                h = picture.Height();
            }
            break;
        case TPictureSource::psBitmapHandle:
            if (source.Bitmap == nullptr)
                return PM_ERROR_LOAD;
            if (resize) {
                if (!FreeImageAvailable())
                    return PM_ERROR_NO_FREEIMAGE;
                if (!LoadPictureBitmapHandleResized(source.Bitmap, picture, tw, th, parameters.Resampler, w,
                                                    h))
                    return PM_ERROR_LOAD;
            } else {
                if (!LoadPictureBitmapHandle(source.Bitmap, picture))
                    return PM_ERROR_LOAD;
                w = picture.Width();
                h = picture.Height();
            }
            break;
        }
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
    // A loader that reports success but leaves an empty bitmap still counts as a failed load.
    if (picture.Empty())
        return PM_ERROR_LOAD;
    // asRead is written only on success, so a failed read leaves the caller's value untouched.
    asRead = {w, h};
    return PM_OK;
}

// True once a successful result holds at least MultipleMatchesMax matches: with a maximum of 3,
// the third match ends the loop; a maximum of 0 or less ends it at the first pass that finds
// anything.
bool ResultReached(const TPMResult& result, const TPMProcessParameters& p) {
    return result.Success != 0 && result.MatchCount >= p.MultipleMatchesMax;
}

// A MaxProcessingTime of 0 means no limit; otherwise time is up only when elapsed seconds exceed
// the limit, so reaching it exactly does not stop.
bool TimeUp(const TPMProcessParameters& p, TPMClock::time_point since) {
    return p.MaxProcessingTime != 0 && SecondsSince(since) > p.MaxProcessingTime;
}

// Runs one pass into a temporary result and merges its matches into result.
void PassAndMerge(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                  TPMResult& result, void* tag, TPoint start, int32_t rowCount, TPMSearchWorker* worker,
                  float angle, bool report) {
    // Each pass writes into its own holder, whose destructor frees the pass's array after
    // AppendResult has copied it.
    TPMResultHolder pass;
    SearchPass(searchIn, searchFor, p, pass.Result, tag, start, rowCount, worker, angle, report);
    // Only a successful pass touches result, so a later pass that finds nothing never clears the
    // Success an earlier one set.
    if (pass.Result.Success != 0) {
        AppendResult(result, pass.Result);
        result.Success = PM_TRUE;
    }
}

} // namespace

TPMStretchCopy::~TPMStretchCopy() {
    UnloadDib(Dib);
}

// Converts the searched-for picture to a FreeImage bitmap once, so every stretch size is rescaled
// from the same unscaled source; null when the conversion fails.
std::unique_ptr<TPMStretchCopy> PrepareStretchCopy(const TBitmap32& picture) {
    TBitmap32 copy(picture);
    const TBitmapHandleRecord handle = copy.Handle();
    FIBITMAP* dib = BitmapHandleToDib(&handle);
    if (dib == nullptr)
        return nullptr;
    return std::make_unique<TPMStretchCopy>(dib);
}

int32_t CreatePictureObject(const TPictureSource& source, TPMObject& object,
                            const TPMCreateObjectParameters& parameters) {
    try {
        auto holder = std::make_unique<TPMImageObject>();
        TPMImageObject* image = holder.get();
        // From here the record owns the holder even when reading fails below, so a failed record
        // still needs FreePictureObject to release it.
        object.ImageObject = holder.release(); // owned through the record from here on
        try {
            TPMDimensions asRead{};
            const int32_t code = ReadPicture(source, image->Bitmap, parameters, asRead);
            if (code != PM_OK) {
                // A file source's record keeps whatever FileName it already had.
                if (source.Kind != TPictureSource::psFile)
                    object.FileName = nullptr;
                // Every inner failure, including PM_ERROR_NO_FREEIMAGE and PM_ERROR_UNEXPECTED,
                // reaches both the record and the caller as PM_ERROR_LOAD.
                object.Status = PM_ERROR_LOAD;
                return PM_ERROR_LOAD;
            }
            object.OriginalDimensions = asRead;
            // The name is copied onto the library heap so the record does not depend on the
            // caller's string; FreePictureObject releases it.
            if (source.Kind == TPictureSource::psFile)
                object.FileName = DuplicateString(source.FileName);
            else
                object.FileName = nullptr;
            // OriginalDimensions holds what the reader reported, while this is the bitmap as held,
            // after any resize.
            object.ProcessedDimensions = {image->Bitmap.Width(), image->Bitmap.Height()};
            object.ID = NewGuid();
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

// Both pointers are cleared after release, so a second call on the same record does nothing and
// still answers PM_OK.
int32_t FreePictureObject(TPMObject& object) {
    try {
        if (object.ImageObject != nullptr) {
            delete ImageObjectOf(object);
            object.ImageObject = nullptr;
        }
        if (object.FileName != nullptr) {
            ReleaseString(object.FileName);
            object.FileName = nullptr;
        }
        return PM_OK;
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

// The source's lock is held for the whole transform, so no other holder of that lock works on the
// picture during the rotation.
void RotatePicture(const TBitmap32& source, TBitmap32& destination, float degrees) {
    std::lock_guard<std::mutex> lock(source.Lock());
    TransformRotate(source, destination, degrees);
}

// Counts angles as (end - start) / step rounded to nearest and clamped to 1 through INT32_MAX:
// start 0, end 360, step 10 gives 36 angles from 0 to 350, so the end angle is not searched; 0,
// 45, 10 gives 4.5, rounded to 4.
int32_t RotateStepCount(const TPMProcessParameters& p) {
    const double span = (static_cast<double>(p.RotateSearchEndDegrees) - p.RotateSearchStartDegrees) /
                        p.RotateSearchStepDegrees;
    // A zero step over a nonzero span gives infinity and 0/0 gives NaN; either way only the start
    // angle is searched.
    if (!std::isfinite(span))
        return 1;
    const double steps = std::nearbyint(span); // ties to even
    if (steps < 1)
        return 1;
    if (steps > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(steps);
}

int32_t StretchSearch(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                      TPMResult& result, void* tag, TPoint start, int32_t rowCount, TPMSearchWorker* worker) {
    // The time limit here counts from this call, not from when the comparison began.
    const TPMClock::time_point began = TPMClock::now();
    const auto copy = PrepareStretchCopy(searchFor);
    if (copy == nullptr)
        return PM_ERROR_PROCESSING;
    const int32_t minW = p.MinimalStretchSize.Width;
    const int32_t maxW = p.MaximalStretchSize.Width;
    const int32_t minH = p.MinimalStretchSize.Height;
    const int32_t maxH = p.MaximalStretchSize.Height;
    if (minW > maxW || minH > maxH)
        return PM_ERROR_UNEXPECTED;
    TBitmap32 stretched(TResamplerKind::rkNearest);
    bool searched = false;
    // The counters are 64-bit so sw <= maxW still ends when maxW is INT32_MAX.
    for (int64_t sw = minW; sw <= maxW; ++sw) {
        for (int64_t sh = minH; sh <= maxH; ++sh) {
            // A size larger than the search-in picture has no position: no need to rescale for it. A size
            // FreeImage cannot produce (0 or less) is not searched: an empty picture would match anywhere.
            if (sw > searchIn.Width() || sh > searchIn.Height()) {
                // A size skipped as too large still counts as searched, so a range made only of
                // such sizes answers PM_OK with no matches.
                searched = true;
                continue;
            }
            if (!RescaleDibToPicture(copy->Dib, stretched, static_cast<int32_t>(sw), static_cast<int32_t>(sh),
                                     p.StretchResampler))
                continue;
            searched = true;
            // Passes get no worker and report nothing themselves; progress is posted here once per
            // width.
            PassAndMerge(searchIn, stretched, p, result, tag, start, rowCount, nullptr, 0.0f, false);
        }
        // The time limit is checked only after all heights of one width, and it also asks the
        // worker to stop.
        if (TimeUp(p, began)) {
            if (worker != nullptr)
                worker->RequestStop();
            break;
        }
        // Progress is the finished share of the width range: widths 10 to 20 report 50 after width
        // 15, and a single width reports 100 at once.
        const double percent =
            maxW == minW ? 100.0
                         : static_cast<double>(sw - minW) / (static_cast<double>(maxW) - minW) * 100.0;
        // With a worker, progress goes to it and its stop request ends the loop; without one, a
        // nonzero answer from the status callback does.
        if (worker != nullptr) {
            worker->PostProgress(static_cast<int32_t>(percent));
            if (worker->StopRequested())
                break;
        } else if (p.StatusCallback != nullptr) {
            if (p.StatusCallback(percent, PM_STATUS_PROGRESS, tag) != 0)
                break;
        }
    }
    // PM_ERROR_UNEXPECTED only when no size was searched or skipped as too large.
    return searched ? PM_OK : PM_ERROR_UNEXPECTED;
}

int32_t RotateSearch(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                     TPMResult& result, void* user, TPMClock::time_point searchStart) {
    const int32_t steps = RotateStepCount(p);
    float angle = p.RotateSearchStartDegrees;
    TBitmap32 turned(TResamplerKind::rkNearest);
    for (int32_t k = 0; k < steps; ++k) {
        RotatePicture(searchFor, turned, angle);
        // An angle that is not a number turns the picture into nothing, which is never found.
        if (!turned.Empty())
            PassAndMerge(searchIn, turned, p, result, user, {0, 0}, searchIn.Height(), nullptr, angle, true);
        angle = angle + p.RotateSearchStepDegrees;
        // Stopping is checked after each angle, so the angle that reached the match count or the
        // time limit has been searched in full.
        if (ResultReached(result, p) || TimeUp(p, searchStart))
            break;
        // Progress reports k/steps after step k: with 36 steps the first report is 0 and the last
        // is about 97.2.
        if (p.StatusCallback != nullptr &&
            p.StatusCallback(static_cast<double>(k) / steps * 100.0, PM_STATUS_PROGRESS, user) != 0)
            break;
    }
    // Always PM_OK; whether anything was found shows only in result.Success.
    return PM_OK;
}

int32_t StretchRotateSearch(const TBitmap32& searchIn, const TBitmap32& searchFor,
                            const TPMProcessParameters& p, TPMResult& result, void* user,
                            TPMClock::time_point searchStart) {
    // Here a failed conversion answers PM_ERROR_UNEXPECTED, where StretchSearch answers
    // PM_ERROR_PROCESSING.
    const auto copy = PrepareStretchCopy(searchFor);
    if (copy == nullptr)
        return PM_ERROR_UNEXPECTED;
    const int32_t minW = p.MinimalStretchSize.Width;
    const int32_t maxW = p.MaximalStretchSize.Width;
    const int32_t minH = p.MinimalStretchSize.Height;
    const int32_t maxH = p.MaximalStretchSize.Height;
    if (minW > maxW || minH > maxH)
        return PM_ERROR_UNEXPECTED;
    const int32_t steps = RotateStepCount(p);
    // Progress counts every width, height and angle: widths 10 to 12, heights 20 to 21 and 36
    // angles give 216; doubles keep the product from overflowing.
    const double total =
        (static_cast<double>(maxW) - minW + 1) * (static_cast<double>(maxH) - minH + 1) * steps;
    double done = 0;
    TBitmap32 stretched(TResamplerKind::rkNearest);
    TBitmap32 turned(TResamplerKind::rkNearest);
    bool searched = false;
    for (int64_t sw = minW; sw <= maxW; ++sw) {
        for (int64_t sh = minH; sh <= maxH; ++sh) {
            if (!RescaleDibToPicture(copy->Dib, stretched, static_cast<int32_t>(sw), static_cast<int32_t>(sh),
                                     p.StretchResampler)) {
                // A size that cannot be rescaled still advances progress by all its angles,
                // keeping the share on the same scale.
                done += steps;
                continue;
            }
            searched = true;
            float angle = p.RotateSearchStartDegrees;
            for (int32_t k = 0; k < steps; ++k) {
                RotatePicture(stretched, turned, angle);
                if (!turned.Empty())
                    PassAndMerge(searchIn, turned, p, result, user, {0, 0}, searchIn.Height(), nullptr, angle,
                                 true);
                angle = angle + p.RotateSearchStepDegrees;
                // Returning here ends all three loops at once.
                if (ResultReached(result, p) || TimeUp(p, searchStart))
                    return PM_OK;
                if (p.StatusCallback != nullptr &&
                    p.StatusCallback(done / total * 100.0, PM_STATUS_PROGRESS, user) != 0)
                    return PM_OK;
                done += 1;
            }
        }
    }
    // PM_ERROR_UNEXPECTED only when no stretch size could be rescaled.
    return searched ? PM_OK : PM_ERROR_UNEXPECTED;
}

// The combined search is checked first, so setting both flags never runs stretch or rotate alone;
// with neither flag, one plain pass covers the whole picture.
int32_t SingleThreadedSearch(const TBitmap32& in, const TBitmap32& forPicture, const TPMProcessParameters& p,
                             TPMResult& result, void* user, TPMClock::time_point searchStart) {
    try {
        if (p.StretchCompare != 0 && p.RotateSearch != 0)
            return StretchRotateSearch(in, forPicture, p, result, user, searchStart);
        if (p.StretchCompare != 0)
            return StretchSearch(in, forPicture, p, result, user, {0, 0}, in.Height(), nullptr);
        if (p.RotateSearch != 0)
            return RotateSearch(in, forPicture, p, result, user, searchStart);
        TPMResultHolder pass;
        const int32_t code =
            SearchPass(in, forPicture, p, pass.Result, user, {0, 0}, in.Height(), nullptr, 0.0f, true);
        // The pass's array moves into result and the holder's pointer is cleared, so the holder's
        // destructor does not free what result now holds.
        result = pass.Result;
        pass.Result = {};
        return code;
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
}

int32_t CompareObjects(const TPMObject& searchIn, const TPMObject& searchFor, const TPMProcessParameters& p,
                       TPMResult& result, void* user) {
    // The clock starts before the checks, so the time limits of the rotate searches count from
    // this call.
    const TPMClock::time_point searchStart = TPMClock::now();
    // Null holders answer PM_ERROR_NO_IMAGE before any bitmap is touched.
    if (searchIn.ImageObject == nullptr || searchFor.ImageObject == nullptr)
        return PM_ERROR_NO_IMAGE;
    const TBitmap32& in = ImageObjectOf(searchIn)->Bitmap;
    const TBitmap32& forPicture = ImageObjectOf(searchFor)->Bitmap;
    if (in.Empty() || forPicture.Empty())
        return PM_ERROR_SIZE;
    // The searched-for picture must fit in both directions: 50x10 inside 40x100 is refused though
    // its area is smaller.
    if (forPicture.Width() > in.Width() || forPicture.Height() > in.Height())
        return PM_ERROR_SIZE;

    // ParallelSearch is not given the start time, unlike the single-threaded searches.
    const int32_t code = p.MultiThreadedProcessing != 0
                             ? ParallelSearch(in, forPicture, p, result, user)
                             : SingleThreadedSearch(in, forPicture, p, result, user, searchStart);
    // The filter runs whatever code the search returned, on whatever matches it left in result.
    FilterNearMatches(result, p.MultipleMatchesFilterTresholdX, p.MultipleMatchesFilterTresholdY);
    return code;
}
