#include "library/search/PMFunctions.h"

#include "library/objects/ImageObject.h"
#include "library/parallel/ThreadProcess.h"
#include "library/search/PMResult.h"
#include "library/search/SearchRoutines.h"

namespace {

bool TimeUp(const TPMProcessParameters& p, TPMClock::time_point since) {
    return p.MaxProcessingTime != 0 && SecondsSince(since) > p.MaxProcessingTime;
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
