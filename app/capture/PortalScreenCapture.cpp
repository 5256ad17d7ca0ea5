/*
 * Fills a caller's picture from the shared portal session, and when the caller hands back the same
 * picture it was given last time it updates that picture in place and reports what changed. It
 * remembers the picture as it left it: the object, its pixel buffer and its size. A reused picture
 * gets the new frame through FFrame, and only the producer's damage rectangles or the tiles that
 * differ are copied into it. Each damage-based call also checks one band of rows against the full
 * frame, and a single mismatch switches to tile comparison for good.
 */
#include "app/capture/PortalScreenCapture.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Offsets use frame.Width for both pictures, so they must be the same size and the rectangle must
// lie inside them.
void CopyRect(const TCapturedScreen& frame, TCapturedScreen& kept, const TScreenRect& rect) {
    for (int32_t y = rect.Top; y < rect.Top + rect.Height; ++y) {
        const size_t at =
            static_cast<size_t>(y) * static_cast<size_t>(frame.Width) + static_cast<size_t>(rect.Left);
        std::memcpy(&kept.Pixels[at], &frame.Pixels[at], static_cast<size_t>(rect.Width) * sizeof(uint32_t));
    }
}

} // namespace

std::string TPortalScreenCapture::Description() const {
    // The count comes from the session, so it reflects the streams that session has at the time of
    // the call.
    return "desktop portal screen cast (" + std::to_string(FSession->StreamCount()) + " streams)";
}

// setup is const but Session is a reference, so the session made here lands in the caller's holder
// and every later capture built from it shares that one session.
std::unique_ptr<TScreenCapture> CreatePortalScreenCapture(const TPortalSetup& setup) {
    if (!setup.Session)
        setup.Session = std::make_shared<TScreenCastSession>(setup.TokenFileName, setup.Monitors,
                                                             qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    return std::make_unique<TPortalScreenCapture>(setup.Session);
}

bool TPortalScreenCapture::CaptureChanges(TCapturedScreen& out, TScreenChanges& changes, std::string& error) {
    changes = {};
    // The picture is reused only when it is the same object, still on the same pixel buffer and at
    // the same size; any reallocation or resize by the caller makes this a full capture into out.
    const bool kept = FKept == &out && FKeptPixels == out.Pixels.data() && FKeptWidth == out.Width &&
                      FKeptHeight == out.Height;
    // Cleared before capturing, so a failed capture leaves no picture for the next call to reuse.
    FKept = nullptr;
    if (!kept) {
        if (!FSession->Capture(out, error, FCastChanges))
            return false;
    } else {
        if (!FSession->Capture(FFrame, error, FCastChanges)) {
            out = {};
            return false;
        }
        if (FFrame.Width != out.Width || FFrame.Height != out.Height) {
            // On a size change the new frame replaces the picture whole and changes keeps its
            // reset value.
            std::swap(out, FFrame);
        } else if (FCastChanges.Known && !FDamageUntrusted) {
            changes.All = false;
            for (const TScreenRect& rect : FCastChanges.Rects)
                CopyRect(FFrame, out, rect);
            changes.Rects = FCastChanges.Rects;
            // For example, with 10 bands and a height of 1080, the call where FVerifyBand is 3
            // checks rows 324 up to 432.
            const int32_t band = FVerifyBand++ % FVerifyBands;
            const int64_t top = int64_t{out.Height} * band / FVerifyBands;
            const int64_t bottom = int64_t{out.Height} * (band + 1) / FVerifyBands;
            const size_t from = static_cast<size_t>(top) * static_cast<size_t>(out.Width);
            const size_t to = static_cast<size_t>(bottom) * static_cast<size_t>(out.Width);
            // After the damaged rectangles are copied, out should equal FFrame, so any difference
            // inside the band is a change the damage left out.
            if (!std::equal(out.Pixels.begin() + std::ptrdiff_t(from),
                            out.Pixels.begin() + std::ptrdiff_t(to),
                            FFrame.Pixels.begin() + std::ptrdiff_t(from))) {
                FDamageUntrusted = true;
                changes.Notice =
                    "The desktop portal's screen cast does not report every change of the screen "
                    "(damage metadata): from now on every frame is compared whole with the last one";
                std::vector<TScreenRect> missed;
                // CopyChangedTiles clears missed first and also copies those tiles into out, so
                // the picture ends up whole and the notice is given once.
                CopyChangedTiles(FFrame, out, missed);
                changes.Rects.insert(changes.Rects.end(), missed.begin(), missed.end());
            }
        } else {
            changes.All = false;
            CopyChangedTiles(FFrame, out, changes.Rects);
        }
    }
    // Recorded only on success, and after every copy and swap, so the next call can tell whether
    // the caller left the picture untouched.
    FKept = &out;
    FKeptPixels = out.Pixels.data();
    FKeptWidth = out.Width;
    FKeptHeight = out.Height;
    return true;
}
