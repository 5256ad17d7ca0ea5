// Picture objects and the search: the routines behind the picture and search exports, shared with the
// parallel search, the OpenCL engine and the queues.
#pragma once

#include <cstdint>
#include <memory>

#include "common/Bitmap32.h"
#include "library/search/PMResult.h"
#include "library/search/SearchPass.h"
#include "library/variants/VariantSearch.h"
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

// The whole search of one call; result must be empty on entry.
int32_t CompareObjects(const TPMObject& searchIn, const TPMObject& searchFor,
                       const TPMProcessParameters& parameters, TPMResult& result, void* user);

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

// Searches every usable stretched size (see TPMStretchRange) over rowCount rows of positions from start;
// 0, 1 when no size was searched, 2 when searchFor cannot be prepared. The time limit and a stop are
// checked after every size, progress is reported after every width.
int32_t StretchSearch(const TBitmap32& searchIn, const TBitmap32& searchFor,
                      const TPMProcessParameters& parameters, TPMMatchList& found, TPoint start,
                      int32_t rowCount, TPMVariantReporter& reporter);

// The run of a stretched and turned search for worker workerIndex of workerCount (0 of 1 on the calling
// thread): the usable sizes (see TPMStretchRange) and the worker's run of angles. False for an empty range.
bool StretchedAndTurnedRun(const TPMProcessParameters& parameters, const TBitmap32& searchIn,
                           int32_t workerIndex, int32_t workerCount, TPMVariantRun& run);

// The search of CompareObjects on the calling thread; matches gathered before a failure stay in result.
int32_t SingleThreadedSearch(const TBitmap32& searchIn, const TBitmap32& searchFor,
                             const TPMProcessParameters& parameters, TPMResult& result, void* user,
                             TPMClock::time_point searchStart);

// The single-threaded searches of CompareObjects; matches are appended to found. Turns that do not fit in
// the search-in picture are neither made nor searched.
int32_t RotateSearch(const TBitmap32& searchIn, const TBitmap32& searchFor,
                     const TPMProcessParameters& parameters, TPMMatchList& found, void* user,
                     TPMClock::time_point searchStart);
int32_t StretchRotateSearch(const TBitmap32& searchIn, const TBitmap32& searchFor,
                            const TPMProcessParameters& parameters, TPMMatchList& found, void* user,
                            TPMClock::time_point searchStart);
