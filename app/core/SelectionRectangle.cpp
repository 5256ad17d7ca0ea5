/*
 * Keeps one selection rectangle in two forms: FPositionRect in picture pixels, and FLayer.Location
 * in view coordinates, which Scroll derives from it. DrawPicture is where every new or dragged
 * rectangle is clipped and stored, and MoveEdges moves the edges of an existing one. MouseMove
 * without a button hit-tests the layer and remembers FResizePoint. MouseDown then records the
 * start pixel, and MouseMove with the button held rebuilds the rectangle either from that start or
 * from the remembered edge or corner. Remove only hides the layer, so StoredRegion still reads the
 * last position.
 */
#include "app/core/SelectionRectangle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Rounds toward zero, so -0.7 gives 0. The stored edges are whole numbers, so this only strips the
// float.
int32_t Trunc(float value) {
    return static_cast<int32_t>(std::trunc(value));
}

// Both zones are in view units and inclusive. Corners are tested before edges, so a point within 5
// of two lines is a corner even where it is also within 3 of one of them.
constexpr int32_t CornerZone = 5;
constexpr int32_t EdgeZone = 3;

} // namespace

TSelectionRectangleResizePoint TSelectionRectangle::IsLayerBorder(int32_t x, int32_t y,
                                                                  const TFloatRect& layer) {
    const int32_t l = Trunc(layer.Left);
    const int32_t t = Trunc(layer.Top);
    const int32_t r = Trunc(layer.Right);
    const int32_t b = Trunc(layer.Bottom);
    // The other axis is never range-checked. With left 100 and bottom 80, the point (102, 500)
    // still counts as srrpLeft.
    const auto near = [](int32_t a, int32_t b, int32_t zone) { return std::abs(a - b) <= zone; };
    // Example: a layer at left 100, top 50 and the point (104, 53) give srrpTopLeft, because both
    // distances are within 5.
    if (near(x, l, CornerZone) && near(y, t, CornerZone))
        return srrpTopLeft;
    if (near(x, r, CornerZone) && near(y, t, CornerZone))
        return srrpTopRight;
    if (near(x, l, CornerZone) && near(y, b, CornerZone))
        return srrpBottomLeft;
    if (near(x, r, CornerZone) && near(y, b, CornerZone))
        return srrpBottomRight;
    if (near(x, l, EdgeZone))
        return srrpLeft;
    if (near(x, r, EdgeZone))
        return srrpRight;
    if (near(y, t, EdgeZone))
        return srrpTop;
    if (near(y, b, EdgeZone))
        return srrpBottom;
    return srrpNone;
}

// Opposite corners share one diagonal cursor. srrpNone, and anything the switch does not list,
// falls through to the arrow.
TSelectionCursor TSelectionRectangle::CursorFor(TSelectionRectangleResizePoint point) {
    switch (point) {
    case srrpLeft:
    case srrpRight:
        return scSizeWE;
    case srrpTop:
    case srrpBottom:
        return scSizeNS;
    case srrpTopLeft:
    case srrpBottomRight:
        return scSizeNWSE;
    case srrpTopRight:
    case srrpBottomLeft:
        return scSizeNESW;
    case srrpNone:
        break;
    }
    return scArrow;
}

// A zoom that is not positive, NaN included, counts as 1. Adding 0.5 before floor rounds to the
// nearest boundary: view 37, offset -5, zoom 4 gives 42 / 4 = 10.5, then 11.
int32_t TSelectionRectangle::PictureCoordinate(float viewCoordinate, float offset, float zoom) {
    if (!(zoom > 0))
        zoom = 1;
    return static_cast<int32_t>(std::floor((viewCoordinate - offset) / zoom + 0.5f));
}

void TSelectionRectangle::Draw(int32_t x, int32_t y, int32_t width, int32_t height,
                               const TViewGeometry& view) {
    // Only the corner goes through the view-to-picture conversion. width and height are already
    // picture pixels.
    DrawPicture(PictureCoordinate(static_cast<float>(x), view.OffsetHorz, view.Zoom),
                PictureCoordinate(static_cast<float>(y), view.OffsetVert, view.Zoom), width, height, view);
}

void TSelectionRectangle::DrawPicture(int32_t left, int32_t top, int32_t width, int32_t height,
                                      const TViewGeometry& view) {
    // Started left of or above the picture: one pixel inside it, shortened by what lay outside.
    if (left < 0) {
        width += left;
        left = 1;
    }
    if (top < 0) {
        height += top;
        top = 1;
    }
    if (left + width > view.BitmapWidth)
        width = view.BitmapWidth - left;
    if (top + height > view.BitmapHeight)
        height = view.BitmapHeight - top;
    // Set even when both sizes clamp to 0. A 0 x 0 layer still counts as present.
    FHasLayer = true;
    FLayer.Width = std::max(width, 0);
    FLayer.Height = std::max(height, 0);
    const auto l = static_cast<float>(left);
    const auto t = static_cast<float>(top);
    // Right and bottom come from the clamped sizes, so FPositionRect and FLayer always agree on
    // the size here.
    FPositionRect = {l, t, l + static_cast<float>(FLayer.Width), t + static_cast<float>(FLayer.Height)};
    // Must follow the updates above, because Scroll reads FHasLayer and FPositionRect.
    Scroll(view);
}

// Leaves FHasLayer and FLayer as they are; only the stored values are cleared.
void TSelectionRectangle::ResetStored() {
    FPositionRect = {};
    FStartX = 0;
    FStartY = 0;
}

void TSelectionRectangle::MouseDown(int32_t x, int32_t y, const TViewGeometry& view) {
    FMouseDown = true;
    FStartX = PictureCoordinate(static_cast<float>(x), view.OffsetHorz, view.Zoom);
    FStartY = PictureCoordinate(static_cast<float>(y), view.OffsetVert, view.Zoom);
}

TSelectionCursor TSelectionRectangle::MouseMove(int32_t x, int32_t y, const TViewGeometry& view,
                                                bool* dragged) {
    if (dragged != nullptr)
        *dragged = false;
    // Hit testing needs a layer. The remembered FResizePoint decides what the next held-button
    // move does.
    if (!FMouseDown) {
        FResizePoint = FHasLayer ? IsLayerBorder(x, y, FLayer.Location) : srrpNone;
        return CursorFor(FResizePoint);
    }

    const bool hadLayer = FHasLayer;
    FHasLayer = false;
    // The table works in picture pixels, so the rectangle stays on whole pixels at every zoom.
    const int32_t px = PictureCoordinate(static_cast<float>(x), view.OffsetHorz, view.Zoom);
    const int32_t py = PictureCoordinate(static_cast<float>(y), view.OffsetVert, view.Zoom);
    // These are the edges before this move. Each resize case moves only the grabbed side or sides
    // to the mouse pixel. Example: 10,10 to 50,40 dragged by srrpRight to px 30 gives left 10,
    // width 20. Dragging past the opposite edge gives a negative width, which DrawPicture clamps
    // to 0.
    const int32_t l = Trunc(FPositionRect.Left), t = Trunc(FPositionRect.Top);
    const int32_t r = Trunc(FPositionRect.Right), b = Trunc(FPositionRect.Bottom);
    int32_t left = 0, top = 0, width = 0, height = 0;
    // Without a layer before the move, any remembered resize point is ignored and a fresh
    // rectangle is spanned from the start.
    switch (hadLayer ? FResizePoint : srrpNone) {
    case srrpLeft:
        left = px, top = t, width = r - px, height = b - t;
        break;
    case srrpTop:
        left = l, top = py, width = r - l, height = b - py;
        break;
    case srrpRight:
        left = l, top = t, width = px - l, height = b - t;
        break;
    case srrpBottom:
        left = l, top = t, width = r - l, height = py - t;
        break;
    case srrpTopLeft:
        left = px, top = py, width = r - px, height = b - py;
        break;
    case srrpTopRight:
        left = l, top = py, width = px - l, height = b - py;
        break;
    case srrpBottomLeft:
        left = px, top = t, width = r - px, height = py - t;
        break;
    case srrpBottomRight:
        left = l, top = t, width = px - l, height = py - t;
        break;
    case srrpNone:
        // Back on the start's column or row spans nothing: the old rectangle stays gone.
        if (px == FStartX || py == FStartY)
            return scArrow;
        // Example: start (10, 20) and mouse (4, 30) give left 4, top 20, width 6, height 10.
        left = std::min(FStartX, px), top = std::min(FStartY, py);
        width = std::abs(px - FStartX), height = std::abs(py - FStartY);
        break;
    }
    DrawPicture(left, top, width, height, view);
    if (dragged != nullptr)
        *dragged = true;
    // The cursor follows the resize point picked before the drag; the drag itself never changes
    // it.
    return CursorFor(FResizePoint);
}

void TSelectionRectangle::Scroll(const TViewGeometry& view) {
    if (!FHasLayer)
        return;
    const float zoom = view.Zoom > 0 ? view.Zoom : 1;
    // The inverse of PictureCoordinate, without rounding. Example: picture left 10, zoom 2, offset
    // -30 gives view x -10.
    FLayer.Location = {
        FPositionRect.Left * zoom + view.OffsetHorz, FPositionRect.Top * zoom + view.OffsetVert,
        FPositionRect.Right * zoom + view.OffsetHorz, FPositionRect.Bottom * zoom + view.OffsetVert};
}

bool TSelectionRectangle::MoveEdges(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                    const TViewGeometry& view) {
    if (!FHasLayer)
        return false;
    int32_t l = Trunc(FPositionRect.Left), t = Trunc(FPositionRect.Top);
    int32_t r = Trunc(FPositionRect.Right), b = Trunc(FPositionRect.Bottom);
    const int32_t oldL = l, oldT = t, oldR = r, oldB = b;
    // Clamps the step so that from stays at or above 0 and to at or below limit, which keeps the
    // size. Example: l 5, r 25, limit 100, step -8 is clamped to -5, giving 0 and 20.
    const auto shift = [](int32_t& from, int32_t& to, int32_t by, int32_t limit) {
        by = std::clamp(by, std::min(0, -from), std::max(0, limit - to));
        from += by;
        to += by;
    };
    // Equal steps on both sides move the whole rectangle, including 0 and 0, which moves nothing.
    // Unequal steps move each edge on its own.
    if (left == right)
        shift(l, r, left, view.BitmapWidth);
    else {
        // The left edge stays between 0 and the right edge. The right edge then stays between the
        // new left edge and the bitmap width, or the left edge if that is larger.
        l = std::clamp(l + left, 0, r);
        r = std::clamp(r + right, l, std::max(l, view.BitmapWidth));
    }
    if (top == bottom)
        shift(t, b, top, view.BitmapHeight);
    else {
        t = std::clamp(t + top, 0, b);
        b = std::clamp(b + bottom, t, std::max(t, view.BitmapHeight));
    }
    // No change returns false, so the layer is neither rebuilt nor scrolled.
    if (l == oldL && t == oldT && r == oldR && b == oldB)
        return false;
    FLayer.Width = r - l;
    FLayer.Height = b - t;
    FPositionRect = {static_cast<float>(l), static_cast<float>(t), static_cast<float>(r),
                     static_cast<float>(b)};
    Scroll(view);
    return true;
}

// The size comes from FLayer, which DrawPicture and MoveEdges have already clamped.
bool TSelectionRectangle::CropRegion(TPictureRegion& region) const {
    if (!FHasLayer)
        return false;
    region = {Trunc(FPositionRect.Left), Trunc(FPositionRect.Top), FLayer.Width, FLayer.Height};
    return true;
}

// Reads FPositionRect whether or not a layer is shown, so it works after Remove.
TPictureRegion TSelectionRectangle::StoredRegion() const {
    return {Trunc(FPositionRect.Left), Trunc(FPositionRect.Top),
            Trunc(FPositionRect.Right - FPositionRect.Left), Trunc(FPositionRect.Bottom - FPositionRect.Top)};
}

void TSelectionRectangle::DrawStoredRegion(const TPictureRegion& region, const TViewGeometry& view) {
    Remove();
    // The region is already in picture pixels, so it skips the view conversion but still gets
    // DrawPicture's clipping.
    DrawPicture(region.Left, region.Top, region.Width, region.Height, view);
}
