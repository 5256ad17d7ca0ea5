// The virtual desktop put together from one picture per monitor, for captures that receive each monitor
// apart (the desktop portal's streams): which stream shows which monitor, the desktop's pixel scale, and
// the composed picture.
#pragma once

#include "app/capture/ScreenCapture.h"

#include <cstdint>
#include <vector>

// A monitor as the window system places it: logical coordinates, and the scale from those to its pixels.
struct TMonitorGeometry {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    double Scale = 1.0;
    bool operator==(const TMonitorGeometry&) const = default;
};

// What is known of one stream: the size of its frames, and what the portal said of it (not to be trusted:
// some backends give every stream the position 0,0, or the size in pixels rather than logical units).
struct TStreamShape {
    int32_t FrameWidth = 0;
    int32_t FrameHeight = 0;
    bool HasPosition = false;
    int32_t X = 0;
    int32_t Y = 0;
};

// For each stream, the index of the monitor it shows, or -1. A stream belongs to a monitor whose size in
// pixels, else in logical units, else in proportions (a fractional scale that Qt rounds) is the frame's;
// among several such monitors the one at the portal's position wins, else the first in the monitors' order
// still free. When there are as many streams as monitors, streams left over take the monitors left over in
// order (the frame is then scaled into its monitor).
std::vector<int> MatchStreamsToMonitors(const std::vector<TStreamShape>& streams,
                                        const std::vector<TMonitorGeometry>& monitors);

// The monitors with each one's scale taken from the frames it gets (frame width over logical width), which
// holds also where Qt reports a rounded scale; a monitor without a stream gets 0, so it does not decide the
// desktop's scale.
std::vector<TMonitorGeometry> MonitorsAsStreamed(std::vector<TMonitorGeometry> monitors,
                                                 const std::vector<TStreamShape>& streams,
                                                 const std::vector<int>& match);

// Pixels per logical unit of the composed desktop: the monitors' scale when they share one, else the
// largest, so no monitor loses detail (the others are enlarged by repeating pixels); 1 when none is above 0.
double DesktopScale(const std::vector<TMonitorGeometry>& monitors);

// One stream's newest frame: opaque ARGB rows without gaps.
struct TMonitorFrame {
    std::vector<uint32_t>* Pixels = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    int Monitor = -1; // from MatchStreamsToMonitors
};

// The virtual desktop: the bounding box of every monitor at DesktopScale, its top-left corner at 0,0, each
// frame at its monitor's place (nearest-pixel sampling when the sizes differ), opaque black where no
// monitor is or no frame arrived. A single monitor filled by its frame hands the frame's pixels over
// rather than copying them (the frame's vector then holds out's former storage). False, with out empty,
// when there is no monitor or the desktop would be too large to hold.
bool ComposeDesktop(const std::vector<TMonitorGeometry>& monitors, const std::vector<TMonitorFrame>& frames,
                    TCapturedScreen& out);

// The part of the desktop ComposeDesktop makes from the same monitors that pixels of rect (in frame's
// pixels) fill, clipped to the desktop; empty when the frame shows nowhere.
TScreenRect DesktopRectOf(const std::vector<TMonitorGeometry>& monitors, const TMonitorFrame& frame,
                          const TScreenRect& rect);
