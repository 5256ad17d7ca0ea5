// The virtual desktop put together from one picture per monitor, for captures that receive each monitor
// apart (the desktop portal's streams): which stream shows which monitor, the desktop's pixel scale, and
// the composed picture.
#pragma once

#include "platform/ScreenCapture.h"

#include <cstdint>
#include <vector>

// A monitor as the window system places it: logical coordinates, and the scale from those to its pixels.
struct TMonitorGeometry {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    double Scale = 1.0;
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
// pixels (or, failing that, in logical units) is the frame's size; among several such monitors the one at
// the portal's position wins, else the first in the monitors' order still free. When no monitor has the
// frame's size and there are as many streams as monitors, streams and monitors pair in order (the frame is
// then scaled into its monitor).
std::vector<int> MatchStreamsToMonitors(const std::vector<TStreamShape>& streams,
                                        const std::vector<TMonitorGeometry>& monitors);

// Pixels per logical unit of the composed desktop: the monitors' scale when they share one, else the
// largest, so no monitor loses detail (the others are enlarged by repeating pixels).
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
