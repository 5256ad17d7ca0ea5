/*
 * Keeps the program's own windows out of what scans see. It turns window geometry into capture
 * pixels, clips rectangles to a search area, drops matches that touch them, cuts rectangles out of
 * others, paints them with a checker pattern, and makes them look unchanged by copying reference
 * pixels. Rectangles have exclusive right and bottom edges. Sums use 64-bit values, so Left plus
 * Width cannot overflow.
 */
#include "app/core/OwnWindowMask.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Keeps out-of-range doubles at the int32 limits before the cast.
int32_t Clamp32(double value) {
    return static_cast<int32_t>(std::clamp(value, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// True only when the two half-open rectangles share at least one pixel.
bool Overlaps(int64_t left, int64_t top, int64_t width, int64_t height, const TOwnWindowRect& rect) {
    return left < int64_t{rect.Left} + rect.Width && int64_t{rect.Left} < left + width &&
           top < int64_t{rect.Top} + rect.Height && int64_t{rect.Top} < top + height;
}

// Pixel by pixel, so a rectangle that reaches past the picture is cut to it.
void CopyRect(const TCapturedScreen& from, TCapturedScreen& to, const TOwnWindowRect& rect) {
    // Uses to.Width as the row stride for both pictures, so from must have the same size;
    // MaskChangeArea checks this.
    const int64_t fromX = std::max<int64_t>(rect.Left, 0);
    const int64_t toX = std::min<int64_t>(int64_t{rect.Left} + rect.Width, to.Width);
    const int64_t fromY = std::max<int64_t>(rect.Top, 0);
    const int64_t toY = std::min<int64_t>(int64_t{rect.Top} + rect.Height, to.Height);
    for (int64_t y = fromY; y < toY && fromX < toX; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(to.Width);
        std::copy(from.Pixels.begin() + static_cast<ptrdiff_t>(row + fromX),
                  from.Pixels.begin() + static_cast<ptrdiff_t>(row + toX),
                  to.Pixels.begin() + static_cast<ptrdiff_t>(row + fromX));
    }
}

// A rectangle with no width or height never touches.
bool TouchesPicture(const TOwnWindowRects& rects, const TCapturedScreen& picture) {
    return std::any_of(rects.begin(), rects.end(), [&](const TOwnWindowRect& rect) {
        return Overlaps(0, 0, picture.Width, picture.Height, rect);
    });
}

} // namespace

TOwnWindowRect WindowToCapturePixels(double left, double top, double width, double height,
                                     const TMonitorGeometry& monitor) {
    // A scale of zero or less is taken as 1.
    const double scale = monitor.Scale > 0 ? monitor.Scale : 1.0;
    const double x0 = monitor.X + (left - monitor.X) * scale;
    const double y0 = monitor.Y + (top - monitor.Y) * scale;
    const double x1 = monitor.X + (left + width - monitor.X) * scale;
    const double y1 = monitor.Y + (top + height - monitor.Y) * scale;
    const int32_t l = Clamp32(std::floor(x0));
    const int32_t t = Clamp32(std::floor(y0));
    // Left and top are floored and right and bottom are ceiled, so every partly covered pixel is
    // included. Example: monitor X 0, scale 1.5, left 11, width 10 gives 16.5 to 31.5, so Left 16,
    // Width 16.
    return {l, t, Clamp32(std::ceil(x1) - l), Clamp32(std::ceil(y1) - t)};
}

// Clipped rectangles are made relative to the area's top-left. Example: Left 100, Width 50 in an
// area from 120 that is 100 wide gives Left 0, Width 30.
TOwnWindowRects RectsInArea(const TOwnWindowRects& rects, int64_t left, int64_t top, int64_t width,
                            int64_t height) {
    TOwnWindowRects inArea;
    for (const TOwnWindowRect& rect : rects) {
        if (rect.Width <= 0 || rect.Height <= 0 || !Overlaps(left, top, width, height, rect))
            continue;
        const int64_t l = std::max<int64_t>(rect.Left, left);
        const int64_t t = std::max<int64_t>(rect.Top, top);
        const int64_t r = std::min<int64_t>(int64_t{rect.Left} + rect.Width, left + width);
        const int64_t b = std::min<int64_t>(int64_t{rect.Top} + rect.Height, top + height);
        inArea.push_back({static_cast<int32_t>(l - left), static_cast<int32_t>(t - top),
                          static_cast<int32_t>(r - l), static_cast<int32_t>(b - t)});
    }
    return inArea;
}

void DropOwnWindowMatches(TPMResult& result, const TOwnWindowRects& rects) {
    if (rects.empty() || result.Matches == nullptr || result.MatchCount <= 0)
        return;
    int32_t kept = 0;
    for (int32_t k = 0; k < result.MatchCount; ++k) {
        const TPMResultMatches& match = result.Matches[k];
        const bool onWindow = std::any_of(rects.begin(), rects.end(), [&](const TOwnWindowRect& rect) {
            // A match with no size is tested as one pixel at its position.
            return Overlaps(match.Position.X, match.Position.Y, std::max(match.Dimensions.Width, 1),
                            std::max(match.Dimensions.Height, 1), rect);
        });
        // Packs the kept matches in place and keeps their order; Success is cleared when none are
        // left.
        if (!onWindow)
            result.Matches[kept++] = match;
    }
    result.MatchCount = kept;
    if (kept == 0)
        result.Success = PM_FALSE;
}

// Each cover splits every piece it hits into up to four pieces: full-width bands above and below
// it, then the parts left and right within its rows. Example: piece 0,0,10,10 minus cover 3,3,4,4
// gives 0,0,10,3, 0,7,10,3, 0,3,3,4 and 7,3,3,4.
TOwnWindowRects SubtractRects(const TOwnWindowRect& rect, const TOwnWindowRects& covers) {
    TOwnWindowRects pieces;
    if (rect.Width > 0 && rect.Height > 0)
        pieces.push_back(rect);
    for (const TOwnWindowRect& cover : covers) {
        TOwnWindowRects left;
        for (const TOwnWindowRect& piece : pieces) {
            const int64_t x0 = piece.Left, y0 = piece.Top;
            const int64_t x1 = x0 + piece.Width, y1 = y0 + piece.Height;
            const int64_t cx0 = std::max<int64_t>(cover.Left, x0);
            const int64_t cy0 = std::max<int64_t>(cover.Top, y0);
            const int64_t cx1 = std::min<int64_t>(int64_t{cover.Left} + cover.Width, x1);
            const int64_t cy1 = std::min<int64_t>(int64_t{cover.Top} + cover.Height, y1);
            if (cover.Width <= 0 || cover.Height <= 0 || cx0 >= cx1 || cy0 >= cy1) {
                left.push_back(piece);
                continue;
            }
            // The bands above and below the cover, then what lies beside it between them.
            const auto add = [&](int64_t l, int64_t t, int64_t r, int64_t b) {
                if (l < r && t < b)
                    left.push_back({static_cast<int32_t>(l), static_cast<int32_t>(t),
                                    static_cast<int32_t>(r - l), static_cast<int32_t>(b - t)});
            };
            add(x0, y0, x1, cy0);
            add(x0, cy1, x1, y1);
            add(x0, cy0, cx0, cy1);
            add(cx1, cy0, x1, cy1);
        }
        pieces = std::move(left);
    }
    return pieces;
}

std::unique_ptr<TCapturedScreen> HatchOwnWindows(const TCapturedScreen& picture,
                                                 const TOwnWindowRects& rects) {
    // Null when nothing touches the picture, so the caller keeps the original without a copy.
    if (!TouchesPicture(rects, picture))
        return nullptr;
    auto hatched = std::make_unique<TCapturedScreen>(picture);
    for (const TOwnWindowRect& rect : rects) {
        const int64_t fromX = std::max<int64_t>(rect.Left, 0);
        const int64_t toX = std::min<int64_t>(int64_t{rect.Left} + rect.Width, picture.Width);
        const int64_t fromY = std::max<int64_t>(rect.Top, 0);
        const int64_t toY = std::min<int64_t>(int64_t{rect.Top} + rect.Height, picture.Height);
        for (int64_t y = fromY; y < toY; ++y)
            for (int64_t x = fromX; x < toX; ++x)
                hatched->Pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.Width) +
                                static_cast<size_t>(x)] = ((x ^ y) & 1) != 0 ? 0xFFFF00FFu : 0xFF00FF00u;
    }
    return hatched;
}

std::unique_ptr<TCapturedScreen> MaskChangeArea(const TCapturedScreen& current,
                                                const TOwnWindowRects& currentRects,
                                                const TCapturedScreen& reference,
                                                const TOwnWindowRects& referenceRects) {
    // Null when the sizes differ or no rectangle touches the picture. Otherwise both the current
    // and the reference window rectangles take the reference pixels, so a window that moved or
    // closed shows no change.
    if (current.Width != reference.Width || current.Height != reference.Height ||
        current.Pixels.size() != reference.Pixels.size() ||
        (!TouchesPicture(currentRects, current) && !TouchesPicture(referenceRects, current)))
        return nullptr;
    auto masked = std::make_unique<TCapturedScreen>(current);
    for (const TOwnWindowRect& rect : currentRects)
        CopyRect(reference, *masked, rect);
    for (const TOwnWindowRect& rect : referenceRects)
        CopyRect(reference, *masked, rect);
    return masked;
}
