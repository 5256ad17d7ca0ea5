// The rectangle a user marks on a picture view: hit test of its edges and corners, the drag that spans,
// moves an edge or a corner, its limits inside the picture, and its place while the view scrolls or
// zooms. The view only forwards its mouse, key and scroll events here and paints what Layer() says.
//
// View coordinates count from the view's top-left corner in units of one picture pixel at zoom 1;
// bitmap x = (view x - OffsetHorz) / Zoom. The rectangle itself always lies on whole picture pixels,
// whatever the zoom: a mouse position becomes the picture pixel boundary nearest to it. The hit test's
// zones stay in view units, so an edge is as easy to grab at 8x as at fit.
#pragma once

#include <cstdint>

struct TFloatRect {
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;
    bool operator==(const TFloatRect&) const = default;
};

enum TSelectionRectangleResizePoint : uint8_t {
    srrpNone,
    srrpLeft,
    srrpTop,
    srrpRight,
    srrpBottom,
    srrpTopLeft,
    srrpTopRight,
    srrpBottomLeft,
    srrpBottomRight,
};

// The mouse pointer a view shows over the rectangle.
enum TSelectionCursor : uint8_t {
    scArrow,
    scSizeWE,   // west-east
    scSizeNS,   // north-south
    scSizeNWSE, // north-west to south-east
    scSizeNESW, // north-east to south-west
};

// What the rectangle needs to know of its view at the moment of an event.
struct TViewGeometry {
    float OffsetHorz = 0; // picture x = view x - OffsetHorz; not above 0 for a scrolled view
    float OffsetVert = 0;
    int32_t BitmapWidth = 0;
    int32_t BitmapHeight = 0;
    float Zoom = 1; // view units per picture pixel
};

// The rectangle drawn over the picture: its place in view coordinates and its own size in picture pixels
// (0 x 0 for an empty one, which has no border to draw but still counts as a rectangle).
struct TSelectionLayer {
    TFloatRect Location;
    int32_t Width = 0;
    int32_t Height = 0;
};

// A part of the picture, in picture pixels.
struct TPictureRegion {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const TPictureRegion&) const = default;
};

class TSelectionRectangle {
public:
    // The edge or corner of layer under (x, y), both in view coordinates: corners within 5 pixels, then
    // edges within 3 pixels, each edge along its whole line.
    static TSelectionRectangleResizePoint IsLayerBorder(int32_t x, int32_t y, const TFloatRect& layer);
    static TSelectionCursor CursorFor(TSelectionRectangleResizePoint point);

    bool HasLayer() const { return FHasLayer; }
    const TSelectionLayer& Layer() const { return FLayer; }
    // The rectangle in picture coordinates, as last drawn (kept after the layer is removed).
    const TFloatRect& PositionRect() const { return FPositionRect; }
    bool MouseIsDown() const { return FMouseDown; }
    TSelectionRectangleResizePoint ResizePoint() const { return FResizePoint; }

    // Makes the layer from a rectangle whose corner is in view coordinates and whose size is in picture
    // pixels, started inside the picture on the left and top and cut to it on the right and bottom;
    // stores its picture coordinates.
    void Draw(int32_t x, int32_t y, int32_t width, int32_t height, const TViewGeometry& view);
    void Remove() { FHasLayer = false; }
    // The stored position and the drag start back to 0 (the region view's "entire screen").
    void ResetStored();

    void MouseDown(int32_t x, int32_t y, const TViewGeometry& view);
    // Without a button held: follows the edge or corner under the mouse. With one held: rebuilds the
    // rectangle. Returns the cursor to show; dragged is set when the rectangle was rebuilt.
    TSelectionCursor MouseMove(int32_t x, int32_t y, const TViewGeometry& view, bool* dragged = nullptr);
    void MouseUp() { FMouseDown = false; }
    void MouseLeave() { FMouseDown = false; }
    // After the view's offsets or zoom changed: the layer stays over the same picture pixels.
    void Scroll(const TViewGeometry& view);
    // Moves the rectangle's edges by whole picture pixels (the arrow keys), each kept inside the picture and
    // never past its opposite edge; a move of the whole rectangle (equal steps on both sides) stops at the
    // picture's border with its size kept. False when there is no rectangle or nothing moved.
    bool MoveEdges(int32_t left, int32_t top, int32_t right, int32_t bottom, const TViewGeometry& view);

    // The picture boundary nearest to a view coordinate.
    static int32_t PictureCoordinate(float viewCoordinate, float offset, float zoom);

    // The picture part under the rectangle for a crop; false when there is no rectangle.
    bool CropRegion(TPictureRegion& region) const;
    // The stored rectangle as whole picture pixels (left, top, width, height).
    TPictureRegion StoredRegion() const;
    // Replaces the rectangle by a stored region given in picture coordinates.
    void DrawStoredRegion(const TPictureRegion& region, const TViewGeometry& view);

private:
    // The rectangle in picture pixels, with the drawing's limits.
    void DrawPicture(int32_t left, int32_t top, int32_t width, int32_t height, const TViewGeometry& view);

    bool FHasLayer = false;
    TSelectionLayer FLayer;
    bool FMouseDown = false;
    int32_t FStartX = 0; // picture pixels
    int32_t FStartY = 0;
    TFloatRect FPositionRect;
    TSelectionRectangleResizePoint FResizePoint = srrpNone;
};
