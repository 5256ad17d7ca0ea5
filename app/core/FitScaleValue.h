// How far a window may be scaled so that it still fits on its monitor.
#pragma once

#include <cstdint>

// value (dots per inch, 96 = unscaled) when the window scaled by value/96 fits the monitor's width and its
// height less 64 pixels; otherwise the largest value, truncated, for which both would fit.
int32_t FitScaleValue(int32_t windowWidth, int32_t windowHeight, int32_t monitorWidth, int32_t monitorHeight,
                      int32_t value);
