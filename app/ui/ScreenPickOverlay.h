// The frozen desktop shown over every monitor (one borderless window per monitor, at its place and
// scale), on which the user drags the rectangle of a new search picture, with a loupe beside the mouse and
// the rectangle's size in pixels. The decisions are TScreenPick's; these windows only show and forward.
#pragma once

#include "app/capture/ScreenCapture.h"
#include "app/core/ScreenPick.h"

#include <optional>

struct TScreenPickResult {
    TPictureRegion Picked; // in the capture's pixels
    bool WatchAround = false;
};

// Shows desktop (a capture laid out as layout says) until the user accepts a rectangle with Enter or a
// double click (the result) or cancels with Escape (nothing). watchAround is where "Also watch only around
// here" starts.
std::optional<TScreenPickResult> PickOnFrozenScreen(const TCapturedScreen& desktop, TDesktopLayout layout,
                                                    bool watchAround);

// The object name of the overlay's windows, so that they can be told from the program's other windows.
inline constexpr const char* ScreenPickWindowName = "ScreenPickWindow";
// Their property with the marked rectangle (a QRect in capture pixels, empty while none can be taken).
inline constexpr const char* PickedRegionProperty = "pickedRegion";
