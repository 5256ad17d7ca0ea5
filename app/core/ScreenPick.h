// Picking a search picture on the frozen desktop: the rectangle dragged over the capture (in capture
// pixels, whichever monitor the mouse is on), its edges moved by the arrow keys, where each monitor's
// pixels lie in the capture, where the loupe goes beside the mouse, the area to watch around the picked
// pixels, and the file the picture is saved to. The overlay's windows only forward their events here.
#pragma once

#include "app/capture/DesktopComposition.h"
#include "app/core/SelectionRectangle.h"

#include <QString>

#include <cstdint>
#include <vector>

// How a capture lays the monitors out: the X server's root window keeps each monitor's corner and scales
// its size by the monitor's ratio; a desktop composed from the portal's streams puts the monitors' bounding
// box at 0,0 at one scale for all.
enum TDesktopLayout : uint8_t { dlRootWindow, dlComposed };

// Each monitor's pixels in the capture, in the monitors' order.
std::vector<TPictureRegion> MonitorsInCapture(const std::vector<TMonitorGeometry>& monitors,
                                              TDesktopLayout layout);

enum TPickArrow : uint8_t { paLeft, paUp, paRight, paDown };

class TScreenPick {
public:
    TScreenPick(int32_t desktopWidth, int32_t desktopHeight);

    // The capture seen as a picture view at 1:1 without scrolling.
    TViewGeometry Geometry() const { return {0, 0, FWidth, FHeight, 1}; }
    const TSelectionRectangle& Selection() const { return FSelection; }

    // The mouse, in capture pixels; the last position is where the loupe looks.
    void MousePress(int32_t x, int32_t y);
    // Returns the cursor to show; dragged is set when the rectangle changed.
    TSelectionCursor MouseMove(int32_t x, int32_t y, bool* dragged = nullptr);
    void MouseRelease() { FSelection.MouseUp(); }
    int32_t MouseX() const { return FMouseX; }
    int32_t MouseY() const { return FMouseY; }

    // An arrow key moves the right or bottom edge by one pixel; with Shift the left or top edge; with Ctrl
    // the whole rectangle. False when nothing changed.
    bool ArrowKey(TPickArrow arrow, bool shift, bool control);

    // Enter or a double click accepts a rectangle that holds at least one pixel.
    bool CanAccept() const;
    // The picked pixels (left, top, width, height).
    TPictureRegion Picked() const;

    bool WatchAround = false; // "Also watch only around here"

private:
    int32_t FWidth;
    int32_t FHeight;
    TSelectionRectangle FSelection;
    int32_t FMouseX = 0;
    int32_t FMouseY = 0;
};

// What the item watches when "Also watch only around here" is ticked: the picked pixels grown by the
// margin on every side, cut to the desktop.
inline constexpr int32_t PickAreaMargin = 32;
TPictureRegion AreaAround(const TPictureRegion& picked, int32_t margin, int32_t desktopWidth,
                          int32_t desktopHeight);

// The loupe's top-left corner: below and right of the mouse by gap, flipped to the other side of the mouse
// where it would leave the area (width x height), and kept inside it.
struct TLoupePlace {
    int32_t Left = 0;
    int32_t Top = 0;
    bool operator==(const TLoupePlace&) const = default;
};
TLoupePlace PlaceLoupe(int32_t mouseX, int32_t mouseY, int32_t loupeWidth, int32_t loupeHeight,
                       int32_t areaWidth, int32_t areaHeight, int32_t gap);

// The data folder's "Pictures/" (not created here).
QString GetPicturesFolder();
// A file of folder (ending in "/") named after the item, ".png", that does not exist yet: "Door.png", else
// "Door (2).png", "Door (3).png", ... An item name that gives no file name proposes "Search image".
QString PickedPictureFileName(const QString& folder, const QString& itemName);
