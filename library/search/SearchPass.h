// One scan of the search-for picture over a band of positions of the search-in picture.
#pragma once

#include <chrono>
#include <cstdint>

#include "common/Bitmap32.h"
#include "pictomatch/PictomatchDefs.h"

struct TPMProbeSet;

// What a pass needs of the worker thread that runs it.
class TPMSearchWorker {
public:
    virtual void PostProgress(int32_t percent) = 0;
    virtual bool StopRequested() const = 0;
    virtual void RequestStop() = 0;
    // The probes that the worker's search chose once for all its passes of searchFor over searchIn, or
    // null: the pass then chooses its own.
    virtual const TPMProbeSet* SharedProbes(const TBitmap32&, const TBitmap32&) const { return nullptr; }

protected:
    ~TPMSearchWorker() = default;
};

using TPMClock = std::chrono::steady_clock;

inline double SecondsSince(TPMClock::time_point start) {
    return std::chrono::duration<double>(TPMClock::now() - start).count();
}

// Scans columns X0..IW-FW (outer) and rows Y0..Y0+rowCount-1 (inner) and writes the matches found, in that
// order, into result (which must hold no array). Always returns 0.
int32_t SearchPass(const TBitmap32& searchIn, const TBitmap32& searchFor,
                   const TPMProcessParameters& parameters, TPMResult& result, void* tag, TPoint start,
                   int32_t rowCount, TPMSearchWorker* worker, float angle, bool report);

// The same pass testing every position in full, in the order the matches are reported: the yardstick
// that the fast pass is checked against.
int32_t ReferenceSearchPass(const TBitmap32& searchIn, const TBitmap32& searchFor,
                            const TPMProcessParameters& parameters, TPMResult& result, void* tag,
                            TPoint start, int32_t rowCount, TPMSearchWorker* worker, float angle,
                            bool report);

// The difference count of one position under the parameters' rule, or -1 when it fails.
int32_t TestPosition(const TBitmap32& searchIn, const TBitmap32& searchFor,
                     const TPMProcessParameters& parameters, int32_t x, int32_t y);
