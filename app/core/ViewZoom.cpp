/*
 * Zoom helpers for the picture views. They give a fit factor clamped to the range, a step up or
 * down along a fixed ladder, and the scroll offset that keeps a point in place when the zoom
 * changes.
 */
#include "app/core/ViewZoom.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Must stay in ascending order, because StepViewZoom uses upper_bound on it.
constexpr float Ladder[] = {1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1, 2, 3, 4, 6, 8, 12, 16};

} // namespace

float FitViewZoom(int32_t bitmapWidth, int32_t bitmapHeight, double viewWidth, double viewHeight) {
    if (bitmapWidth <= 0 || bitmapHeight <= 0 || viewWidth <= 0 || viewHeight <= 0)
        return 1;
    // Example: a 400x300 picture in a 1000x700 view gives min(2.5, 2.33) = 2.33, floored to 2.
    const double fit = std::min(viewWidth / bitmapWidth, viewHeight / bitmapHeight);
    if (fit >= 1)
        return static_cast<float>(std::min<double>(std::floor(fit), MaxViewZoom));
    // Below 1 the fit stays fractional, so a fit of 0.3 stays 0.3, but never below 1/16.
    return std::max(static_cast<float>(fit), MinViewZoom);
}

float StepViewZoom(float zoom, int steps) {
    const float* const first = std::begin(Ladder);
    const float* const last = std::end(Ladder);
    // Rungs at or below the zoom, a tiny tolerance for factors that went through a division.
    const auto below = std::upper_bound(first, last, zoom * 1.0001f);
    // -1 when the zoom lies below the lowest rung.
    long index = below - first - 1; // the rung at or below
    const bool onRung = index >= 0 && std::abs(*(first + index) - zoom) <= zoom * 0.0001f;
    if (steps > 0)
        index += steps;
    else if (steps < 0)
        index += onRung ? steps : steps + 1;
    index = std::clamp<long>(index, 0, static_cast<long>(std::size(Ladder)) - 1);
    return *(first + index);
}

double ScrollKeepingPoint(double scroll, double at, float fromZoom, float toZoom) {
    if (!(fromZoom > 0) || !(toZoom > 0))
        return scroll;
    // Example: scroll 100, at 50, zoom 1 to 2 gives picture point 150, and a new scroll of 300 -
    // 50 = 250.
    const double picture = (scroll + at) / fromZoom;
    return picture * toZoom - at;
}
