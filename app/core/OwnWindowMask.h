// The program's own windows kept out of what it searches: the editor's picture view shows the search picture
// pixel for pixel, and balloons and dialogs show pictures and texts of their own, so a capture taken while
// they are on the screen would find the program itself. The windows' rectangles come from the user
// interface as plain data; here matches on them are dropped and change items look past them.
#pragma once

#include "app/capture/DesktopComposition.h"
#include "app/capture/ScreenCapture.h"
#include "pictomatch/PictomatchDefs.h"

#include <cstdint>
#include <memory>
#include <vector>

// A rectangle in capture pixels (or, after RectsInArea, in the pixels of an area of the capture).
struct TOwnWindowRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const TOwnWindowRect&) const = default;
};
using TOwnWindowRects = std::vector<TOwnWindowRect>;

// Where the program's windows are.
class TOwnWindows {
public:
    virtual ~TOwnWindows() = default;
    // The visible windows with their frames, in the capture's pixels; empty where they cannot be known.
    virtual TOwnWindowRects VisibleRects() const = 0;
};

// A window's rectangle in logical units (frame included) to capture pixels, by the monitor it is on: the
// monitor's top-left corner stays where it is and the rest is scaled by its pixel ratio (as Qt places
// windows on X11). Rounded outwards, so a partly covered pixel counts as covered.
TOwnWindowRect WindowToCapturePixels(double left, double top, double width, double height,
                                     const TMonitorGeometry& monitor);

// The rectangles that reach into the area at (left, top) of width x height, moved into its coordinates and
// clipped to it.
TOwnWindowRects RectsInArea(const TOwnWindowRects& rects, int64_t left, int64_t top, int64_t width,
                            int64_t height);

// Removes from result the matches whose rectangle (position and size, in the searched picture's pixels)
// overlaps one of rects, keeping the order of the others; a result left without matches is not a success.
// The array stays the library's, to be freed by it.
void DropOwnWindowMatches(TPMResult& result, const TOwnWindowRects& rects);

// For a change item: current with every pixel that lies under one of the program's windows now
// (currentRects) or when the reference was taken (referenceRects) replaced by the reference's, so only
// pixels outside the windows in both pictures are compared. Null when no rectangle touches the picture or
// the two differ in size (nothing to replace then).
// What is left of rect once every one of covers is taken away, as rectangles that do not overlap (a window
// of another program stacked over one of ours shows that program, not ours).
TOwnWindowRects SubtractRects(const TOwnWindowRect& rect, const TOwnWindowRects& covers);

// For the closest place of a picture that was not found: picture with every pixel under one of the
// program's windows replaced by a fine two-colour hatch that no real picture resembles, so the editor's
// own preview is never offered as the closest place. Null when no rectangle touches the picture.
std::unique_ptr<TCapturedScreen> HatchOwnWindows(const TCapturedScreen& picture,
                                                 const TOwnWindowRects& rects);

std::unique_ptr<TCapturedScreen> MaskChangeArea(const TCapturedScreen& current,
                                                const TOwnWindowRects& currentRects,
                                                const TCapturedScreen& reference,
                                                const TOwnWindowRects& referenceRects);

// What one scan knows of the program's windows: taken when its desktop is captured.
class TOwnWindowMask {
public:
    void SetSource(const TOwnWindows* source) { FSource = source; }
    // Just before a capture: where the windows are in it.
    void Take() { FRects = FSource != nullptr ? FSource->VisibleRects() : TOwnWindowRects{}; }
    const TOwnWindowRects& Rects() const { return FRects; }
    TOwnWindowRects InArea(int64_t left, int64_t top, int64_t width, int64_t height) const {
        return RectsInArea(FRects, left, top, width, height);
    }

private:
    const TOwnWindows* FSource = nullptr;
    TOwnWindowRects FRects;
};
