#include "library/search/PMFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "common/FreeImageLoader.h"
#include "library/objects/ImageObject.h"
#include "library/objects/PMStrings.h"
#include "library/parallel/ThreadProcess.h"
#include "library/search/PMResult.h"
#include "library/variants/VariantFamily.h"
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

// Reads the picture into the holder; the inner code (0, 1, 3 or 6).
int32_t ReadPicture(const TPictureSource& source, TBitmap32& picture,
                    const TPMCreateObjectParameters& parameters, TPMDimensions& asRead) {
    const bool resize = parameters.ProcessType == PM_PROCESS_RESIZE;
    const int32_t tw = parameters.Dimensions.Width;
    const int32_t th = parameters.Dimensions.Height;
    int32_t w = 0;
    int32_t h = 0;
    try {
        switch (source.Kind) {
        case TPictureSource::psFile: {
            if (source.FileName == nullptr)
                return PM_ERROR_LOAD;
            // Only a regular file is opened (a FIFO or a device of that name is refused, never waited on).
            const std::string name = Utf16ToFileName(source.FileName);
            if (name.empty())
                return PM_ERROR_LOAD;
            bool loaded;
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
    if (picture.Empty())
        return PM_ERROR_LOAD;
    asRead = {w, h};
    return PM_OK;
}

bool TimeUp(const TPMProcessParameters& p, TPMClock::time_point since) {
    return p.MaxProcessingTime != 0 && SecondsSince(since) > p.MaxProcessingTime;
}

// Runs one pass and appends its matches to found.
void PassAndMerge(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                  TPMMatchList& found, void* tag, TPoint start, int32_t rowCount, TPMSearchWorker* worker,
                  float angle, bool report) {
    TPMResultHolder pass;
    SearchPass(searchIn, searchFor, p, pass.Result, tag, start, rowCount, worker, angle, report);
    if (pass.Result.Success != 0)
        AppendMatches(found, pass.Result);
}

// Hands the caller's status callback on until it first asks to stop; after that the search is told to stop
// at every report, and the reports that workers had already sent never reach the caller. A plain pass on
// the calling thread makes no report after the stop but its closing one, which the caller still gets.
struct TPMCallbackGate {
    TPMStatusCallback Callback = nullptr;
    void* User = nullptr;
    bool Stopped = false;
    bool ClosingReportDue = false;

    static int32_t Call(double progress, int32_t statusType, void* gate) {
        auto& self = *static_cast<TPMCallbackGate*>(gate);
        if (!self.Stopped) {
            if (self.Callback(progress, statusType, self.User) != 0)
                self.Stopped = true;
        } else if (self.ClosingReportDue) {
            // Its answer changes nothing: the search has stopped already.
            self.ClosingReportDue = false;
            self.Callback(progress, statusType, self.User);
        }
        return self.Stopped ? 1 : 0;
    }
};

} // namespace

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

int32_t CreatePictureObject(const TPictureSource& source, TPMObject& object,
                            const TPMCreateObjectParameters& parameters) {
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
            const int32_t code = ReadPicture(source, image->Bitmap, parameters, asRead);
            if (code != PM_OK) {
                if (source.Kind != TPictureSource::psFile)
                    object.FileName = nullptr;
                object.Status = PM_ERROR_LOAD;
                return PM_ERROR_LOAD;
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

int32_t StretchSearch(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                      TPMMatchList& found, TPoint start, int32_t rowCount, TPMVariantReporter& reporter) {
    const auto copy = PrepareStretchCopy(searchFor);
    if (copy == nullptr)
        return PM_ERROR_PROCESSING;
    TPMStretchRange range;
    if (!UsableStretchRange(p, searchIn, false, range))
        return PM_ERROR_UNEXPECTED;
    // A size larger than the search-in picture has no position: it counts as searched without being made.
    // A size FreeImage cannot produce (0 or less) is not searched: an empty picture would match anywhere.
    bool searched = range.LargerSkipped;
    bool stopped = false;
    bool reportedLast = false;
    TBitmap32 stretched(TResamplerKind::rkNearest);
    for (int64_t sw = range.LowW; sw <= range.HighW && !stopped; ++sw) {
        for (int64_t sh = range.LowH; sh <= range.HighH; ++sh) {
            if (RescaleDibToPicture(copy->Dib, stretched, static_cast<int32_t>(sw), static_cast<int32_t>(sh),
                                    p.StretchResampler)) {
                searched = true;
                PassAndMerge(searchIn, stretched, p, found, reporter.Tag(), start, rowCount, nullptr, 0.0f,
                             false);
            }
            if (reporter.TimeUp() || reporter.Stopped()) {
                stopped = true;
                break;
            }
        }
        if (stopped || reporter.TimeUp())
            break;
        // Progress goes by widths: a range of a single width is whole after it.
        reportedLast = sw == range.MaxW;
        stopped = reporter.Report(static_cast<double>(sw - range.MinW),
                                  static_cast<double>(range.MaxW - range.MinW)) ||
                  reporter.Stopped();
    }
    // Widths passed over after the usable ones end at 100%, as going through them would have.
    if (!stopped && !reportedLast && !reporter.TimeUp())
        reporter.Report(1, 1);
    return searched ? PM_OK : PM_ERROR_UNEXPECTED;
}

int32_t RotateSearch(const TBitmap32& searchIn, const TBitmap32& searchFor, const TPMProcessParameters& p,
                     TPMMatchList& found, void* user, TPMClock::time_point searchStart) {
    TPMVariantRun run;
    run.Family = VariantFamilyOf(p, searchFor.Width(), searchFor.Height());
    run.LowW = run.HighW = searchFor.Width();
    run.LowH = run.HighH = searchFor.Height();
    run.AngleCount = run.Family.AngleCount;
    TPMCallerReporter reporter(p, user, searchStart);
    TPMCpuVariantPass pass(searchIn, p, {0, 0}, searchIn.Height());
    SearchVariantRun(searchIn, searchFor, nullptr, p, run, pass, reporter, found);
    return PM_OK;
}

int32_t StretchRotateSearch(const TBitmap32& searchIn, const TBitmap32& searchFor,
                            const TPMProcessParameters& p, TPMMatchList& found, void* user,
                            TPMClock::time_point searchStart) {
    const auto copy = PrepareStretchCopy(searchFor);
    if (copy == nullptr)
        return PM_ERROR_UNEXPECTED;
    TPMVariantRun run;
    if (!StretchedAndTurnedRun(p, searchIn, 0, 1, run))
        return PM_ERROR_UNEXPECTED;
    TPMCallerReporter reporter(p, user, searchStart);
    TPMCpuVariantPass pass(searchIn, p, {0, 0}, searchIn.Height());
    const TPMVariantRunOutcome outcome =
        SearchVariantRun(searchIn, searchFor, copy->Dib, p, run, pass, reporter, found);
    TPMStretchRange range;
    UsableStretchRange(p, searchIn, true, range);
    return outcome.Stopped || outcome.Searched || range.LargerSkipped ? PM_OK : PM_ERROR_UNEXPECTED;
}

bool StretchedAndTurnedRun(const TPMProcessParameters& p, const TBitmap32& searchIn, int32_t workerIndex,
                           int32_t workerCount, TPMVariantRun& run) {
    TPMStretchRange range;
    if (!UsableStretchRange(p, searchIn, true, range))
        return false;
    run = TPMVariantRun{};
    run.Family = VariantFamilyOf(p, 0, 0);
    run.LowW = range.LowW;
    run.HighW = range.HighW;
    run.LowH = range.LowH;
    run.HighH = range.HighH;
    const TPMAngleShare share = AngleShare(p, workerIndex, workerCount);
    run.FirstAngle = share.First;
    run.AngleCount = share.Count;
    return true;
}

int32_t SingleThreadedSearch(const TBitmap32& in, const TBitmap32& forPicture, const TPMProcessParameters& p,
                             TPMResult& result, void* user, TPMClock::time_point searchStart) {
    if (p.StretchCompare == 0 && p.RotateSearch == 0) {
        try {
            TPMResultHolder pass;
            const int32_t code =
                SearchPass(in, forPicture, p, pass.Result, user, {0, 0}, in.Height(), nullptr, 0.0f, true);
            result = pass.Result;
            pass.Result = {};
            return code;
        } catch (...) {
            return PM_ERROR_UNEXPECTED;
        }
    }
    TPMMatchList found;
    int32_t code = PM_ERROR_UNEXPECTED;
    try {
        if (p.StretchCompare != 0 && p.RotateSearch != 0)
            code = StretchRotateSearch(in, forPicture, p, found, user, searchStart);
        else if (p.StretchCompare != 0) {
            TPMCallerReporter reporter(p, user, searchStart);
            code = StretchSearch(in, forPicture, p, found, {0, 0}, in.Height(), reporter);
        } else
            code = RotateSearch(in, forPicture, p, found, user, searchStart);
    } catch (...) {
        code = PM_ERROR_UNEXPECTED;
    }
    // Matches gathered before a failure stay in the result.
    try {
        AssignResult(result, found);
    } catch (...) {
        return PM_ERROR_UNEXPECTED;
    }
    return code;
}

int32_t CompareObjects(const TPMObject& searchIn, const TPMObject& searchFor, const TPMProcessParameters& p,
                       TPMResult& result, void* user) {
    const TPMClock::time_point searchStart = TPMClock::now();
    if (searchIn.ImageObject == nullptr || searchFor.ImageObject == nullptr)
        return PM_ERROR_NO_IMAGE;
    const TBitmap32& in = ImageObjectOf(searchIn)->Bitmap;
    const TBitmap32& forPicture = ImageObjectOf(searchFor)->Bitmap;
    if (in.Empty() || forPicture.Empty())
        return PM_ERROR_SIZE;
    if (forPicture.Width() > in.Width() || forPicture.Height() > in.Height())
        return PM_ERROR_SIZE;

    TPMCallbackGate gate{p.StatusCallback, user};
    gate.ClosingReportDue = p.MultiThreadedProcessing == 0 && p.StretchCompare == 0 && p.RotateSearch == 0;
    TPMProcessParameters gated = p;
    void* tag = user;
    if (p.StatusCallback != nullptr) {
        gated.StatusCallback = &TPMCallbackGate::Call;
        tag = &gate;
    }
    const int32_t code = p.MultiThreadedProcessing != 0
                             ? ParallelSearch(in, forPicture, gated, result, tag)
                             : SingleThreadedSearch(in, forPicture, gated, result, tag, searchStart);
    // The filter belongs to the search: the time limit and the caller's stop end it too.
    FilterNearMatches(result, p.MultipleMatchesFilterTresholdX, p.MultipleMatchesFilterTresholdY,
                      [&] { return gate.Stopped || TimeUp(p, searchStart); });
    return code;
}
