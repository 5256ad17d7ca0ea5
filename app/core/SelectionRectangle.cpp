#include "app/core/SelectionRectangle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

int32_t Trunc(float value) {
    return static_cast<int32_t>(std::trunc(value));
}

constexpr int32_t CornerZone = 5;
constexpr int32_t EdgeZone = 3;

} // namespace

TSelectionRectangleResizePoint TSelectionRectangle::IsLayerBorder(int32_t x, int32_t y,
                                                                  const TFloatRect& layer) {
    const int32_t l = Trunc(layer.Left);
    const int32_t t = Trunc(layer.Top);
    const int32_t r = Trunc(layer.Right);
    const int32_t b = Trunc(layer.Bottom);
    const auto near = [](int32_t a, int32_t b, int32_t zone) { return std::abs(a - b) <= zone; };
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

void TSelectionRectangle::Draw(int32_t x, int32_t y, int32_t width, int32_t height,
                               const TViewGeometry& view) {
    const float ox = view.OffsetHorz;
    const float oy = view.OffsetVert;
    if (ox > static_cast<float>(x)) {
        width -= Trunc(ox - static_cast<float>(x));
        x = Trunc(ox + 1);
    }
    if (oy > static_cast<float>(y)) {
        height -= Trunc(oy - static_cast<float>(y));
        y = Trunc(oy + 1);
    }
    const int32_t bx = Trunc(static_cast<float>(x) - ox);
    const int32_t by = Trunc(static_cast<float>(y) - oy);
    if (bx + width > view.BitmapWidth)
        width = view.BitmapWidth - bx;
    if (by + height > view.BitmapHeight)
        height = view.BitmapHeight - by;
    FHasLayer = true;
    FLayer.Width = std::max(width, 0);
    FLayer.Height = std::max(height, 0);
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    FLayer.Location = {fx, fy, fx + static_cast<float>(FLayer.Width), fy + static_cast<float>(FLayer.Height)};
    FPositionRect = {fx - ox, fy - oy, (fx - ox) + static_cast<float>(FLayer.Width),
                     (fy - oy) + static_cast<float>(FLayer.Height)};
}

void TSelectionRectangle::ResetStored() {
    FPositionRect = {};
    FStartX = 0;
    FStartY = 0;
}

void TSelectionRectangle::MouseDown(int32_t x, int32_t y) {
    FMouseDown = true;
    FStartX = x;
    FStartY = y;
}

TSelectionCursor TSelectionRectangle::MouseMove(int32_t x, int32_t y, const TViewGeometry& view,
                                                bool* dragged) {
    if (dragged != nullptr)
        *dragged = false;
    if (!FMouseDown) {
        FResizePoint = FHasLayer ? IsLayerBorder(x, y, FLayer.Location) : srrpNone;
        return CursorFor(FResizePoint);
    }

    const bool hadLayer = FHasLayer;
    const TFloatRect old = FLayer.Location;
    FHasLayer = false;
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float l = old.Left, t = old.Top, r = old.Right, b = old.Bottom;
    int32_t left = 0, top = 0, width = 0, height = 0;
    switch (hadLayer ? FResizePoint : srrpNone) {
    case srrpLeft:
        left = x, top = Trunc(t), width = Trunc(r - fx), height = Trunc(b - t);
        break;
    case srrpTop:
        left = Trunc(l), top = y, width = Trunc(r - l), height = Trunc(b - fy);
        break;
    case srrpRight:
        left = Trunc(l), top = Trunc(t), width = Trunc(fx - l), height = Trunc(b - t);
        break;
    case srrpBottom:
        left = Trunc(l), top = Trunc(t), width = Trunc(r - l), height = Trunc(fy - t);
        break;
    case srrpTopLeft:
        left = x, top = y, width = Trunc(r - fx), height = Trunc(b - fy);
        break;
    case srrpTopRight:
        left = Trunc(l), top = y, width = Trunc(fx - l), height = Trunc(b - fy);
        break;
    case srrpBottomLeft:
        left = x, top = Trunc(t), width = Trunc(r - fx), height = Trunc(fy - t);
        break;
    case srrpBottomRight:
        left = Trunc(l), top = Trunc(t), width = Trunc(fx - l), height = Trunc(fy - t);
        break;
    case srrpNone:
        // Back on the start's column or row spans nothing: the old rectangle stays gone.
        if (x == FStartX || y == FStartY)
            return scArrow;
        left = std::min(FStartX, x), top = std::min(FStartY, y);
        width = std::abs(x - FStartX), height = std::abs(y - FStartY);
        break;
    }
    Draw(left, top, width, height, view);
    if (dragged != nullptr)
        *dragged = true;
    return CursorFor(FResizePoint);
}

void TSelectionRectangle::Scroll(const TViewGeometry& view) {
    if (!FHasLayer)
        return;
    const float left = FPositionRect.Left + view.OffsetHorz;
    const float top = FPositionRect.Top + view.OffsetVert;
    FLayer.Location = {left, top, left + static_cast<float>(FLayer.Width),
                       top + static_cast<float>(FLayer.Height)};
}

bool TSelectionRectangle::CropRegion(TPictureRegion& region) const {
    if (!FHasLayer)
        return false;
    region = {Trunc(FPositionRect.Left), Trunc(FPositionRect.Top), FLayer.Width, FLayer.Height};
    return true;
}

TPictureRegion TSelectionRectangle::StoredRegion() const {
    return {Trunc(FPositionRect.Left), Trunc(FPositionRect.Top),
            Trunc(FPositionRect.Right - FPositionRect.Left), Trunc(FPositionRect.Bottom - FPositionRect.Top)};
}

void TSelectionRectangle::DrawStoredRegion(const TPictureRegion& region, const TViewGeometry& view) {
    Remove();
    Draw(Trunc(static_cast<float>(region.Left) + view.OffsetHorz),
         Trunc(static_cast<float>(region.Top) + view.OffsetVert), region.Width, region.Height, view);
}
