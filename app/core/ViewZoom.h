// The zoom of the picture views: the steps Ctrl+wheel goes through, the zoom that fits a picture into the
// view, and the scroll position that keeps the picture point under the mouse where it is.
#pragma once

#include <cstdint>

// Zoom factors are view units (one picture pixel at 1:1) per picture pixel.
inline constexpr float MinViewZoom = 1.0f / 16;
inline constexpr float MaxViewZoom = 16;

// The largest zoom that shows the whole picture in a view of viewWidth x viewHeight units. Above 1 it is
// a whole number, so that every picture pixel covers the same number of screen pixels; 1 for an empty
// picture or view.
float FitViewZoom(int32_t bitmapWidth, int32_t bitmapHeight, double viewWidth, double viewHeight);

// The zoom steps steps away from zoom on the ladder 1/16 ... 1/2, 1, 2, 3, 4, 6, 8, 12, 16 (upwards for
// positive steps); a zoom between two rungs (a fit) counts as lying between them.
float StepViewZoom(float zoom, int steps);

// The scroll offset (view units) after a zoom from one factor to another, such that the picture point at
// viewport position at (view units from the viewport's corner) stays at that position. Not limited to the
// scroll range: the view limits it.
double ScrollKeepingPoint(double scroll, double at, float fromZoom, float toZoom);
