#include "app/core/SelectionRectangle.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const TViewGeometry Unscrolled{0, 0, 800, 600};

struct THitCase {
    int32_t X, Y;
    TSelectionRectangleResizePoint Expected;
    TSelectionCursor Cursor;
};

TEST(SelectionRectangleTest, HitTestPrefersCornersAndTakesEachEdgeAlongItsWholeLine) {
    const TFloatRect layer{100.9f, 100.2f, 300.7f, 200.5f}; // truncated to 100, 100, 300, 200
    const THitCase cases[] = {
        {105, 105, srrpTopLeft, scSizeNWSE}, // corner zone includes its bound
        {95, 95, srrpTopLeft, scSizeNWSE},
        {106, 104, srrpNone, scArrow}, // outside the corner, beyond the edge zones
        {104, 106, srrpNone, scArrow},
        {300, 96, srrpTopRight, scSizeNESW},
        {96, 204, srrpBottomLeft, scSizeNESW},
        {305, 205, srrpBottomRight, scSizeNWSE},
        {103, 150, srrpLeft, scSizeWE},
        {100, 300, srrpLeft, scSizeWE}, // 100 below the rectangle, still on the left line
        {297, 150, srrpRight, scSizeWE},
        {200, 97, srrpTop, scSizeNS},
        {600, 203, srrpBottom, scSizeNS},
        {200, 150, srrpNone, scArrow},
        {104, 150, srrpNone, scArrow},
    };
    for (const THitCase& c : cases) {
        EXPECT_EQ(TSelectionRectangle::IsLayerBorder(c.X, c.Y, layer), c.Expected) << c.X << "," << c.Y;
        EXPECT_EQ(TSelectionRectangle::CursorFor(c.Expected), c.Cursor);
    }
}

TEST(SelectionRectangleTest, ANewDragSpansFromItsStartInAnyDirection) {
    TSelectionRectangle r;
    r.MouseDown(50, 60, Unscrolled);
    bool dragged = false;
    r.MouseMove(20, 10, Unscrolled, &dragged);
    EXPECT_TRUE(dragged);
    ASSERT_TRUE(r.HasLayer());
    EXPECT_EQ(r.PositionRect(), (TFloatRect{20, 10, 50, 60}));
    EXPECT_EQ(r.Layer().Width, 30);
    EXPECT_EQ(r.Layer().Height, 50);

    // Back onto the start's column: the rectangle is gone until the mouse leaves that column.
    r.MouseMove(50, 30, Unscrolled, &dragged);
    EXPECT_FALSE(dragged);
    EXPECT_FALSE(r.HasLayer());
    r.MouseMove(70, 80, Unscrolled);
    EXPECT_EQ(r.PositionRect(), (TFloatRect{50, 60, 70, 80}));
    r.MouseUp();
    EXPECT_FALSE(r.MouseIsDown());
}

struct TDragCase {
    int32_t HoverX, HoverY; // picks the edge or corner
    int32_t ToX, ToY;
    TFloatRect Expected; // picture coordinates afterwards
    int32_t Width, Height;
};

TEST(SelectionRectangleTest, DraggingAnEdgeOrCornerMovesOnlyThatPartAndNeverTurnsTheRectangle) {
    // Start: 100, 100 to 300, 200.
    const TDragCase cases[] = {
        {100, 150, 80, 0, {80, 100, 300, 200}, 220, 100},     // left
        {200, 100, 0, 70, {100, 70, 300, 200}, 200, 130},     // top
        {300, 150, 350, 0, {100, 100, 350, 200}, 250, 100},   // right
        {200, 200, 0, 260, {100, 100, 300, 260}, 200, 160},   // bottom
        {100, 100, 90, 95, {90, 95, 300, 200}, 210, 105},     // top-left
        {300, 100, 320, 90, {100, 90, 320, 200}, 220, 110},   // top-right
        {100, 200, 110, 220, {110, 100, 300, 220}, 190, 120}, // bottom-left
        {300, 200, 310, 250, {100, 100, 310, 250}, 210, 150}, // bottom-right
        {100, 150, 400, 0, {400, 100, 400, 200}, 0, 100},     // left edge past the right one: empty
        {200, 200, 0, 40, {100, 100, 300, 100}, 200, 0},      // bottom edge above the top: empty
    };
    for (const TDragCase& c : cases) {
        TSelectionRectangle r;
        r.Draw(100, 100, 200, 100, Unscrolled);
        r.MouseMove(c.HoverX, c.HoverY, Unscrolled);
        r.MouseDown(c.HoverX, c.HoverY, Unscrolled);
        r.MouseMove(c.ToX, c.ToY, Unscrolled);
        ASSERT_TRUE(r.HasLayer());
        EXPECT_EQ(r.PositionRect(), c.Expected)
            << c.HoverX << "," << c.HoverY << " to " << c.ToX << "," << c.ToY;
        EXPECT_EQ(r.Layer().Width, c.Width);
        EXPECT_EQ(r.Layer().Height, c.Height);
    }
}

TEST(SelectionRectangleTest, AResizePointWithoutARectangleSpansANewOne) {
    TSelectionRectangle r;
    r.Draw(100, 100, 200, 100, Unscrolled);
    r.MouseMove(100, 150, Unscrolled); // over the left edge
    r.Remove();
    r.MouseDown(10, 20, Unscrolled);
    r.MouseMove(40, 60, Unscrolled);
    EXPECT_EQ(r.PositionRect(), (TFloatRect{10, 20, 40, 60}));
}

struct TLimitCase {
    int32_t X, Y, Width, Height;
    TViewGeometry View;
    TFloatRect Location;
    TFloatRect Position;
};

TEST(SelectionRectangleTest, DrawingStartsInsideThePictureAndIsCutAtItsRightAndBottom) {
    const TLimitCase cases[] = {
        {10, 20, 30, 40, Unscrolled, {10, 20, 40, 60}, {10, 20, 40, 60}},
        {-10, -5, 50, 50, Unscrolled, {1, 1, 41, 46}, {1, 1, 41, 46}}, // starts just inside
        {780, 590, 50, 50, Unscrolled, {780, 590, 800, 600}, {780, 590, 800, 600}},
        {900, 700, 50, 50, Unscrolled, {900, 700, 900, 700}, {900, 700, 900, 700}}, // nothing left: empty
        // Scrolled by 100, 50: a view point left of the view is still inside the picture.
        {-20, 10, 30, 30, {-100, -50, 800, 600}, {-20, 10, 10, 40}, {80, 60, 110, 90}},
        {650, 500, 100, 100, {-100, -50, 800, 600}, {650, 500, 700, 550}, {750, 550, 800, 600}},
    };
    for (const TLimitCase& c : cases) {
        TSelectionRectangle r;
        r.Draw(c.X, c.Y, c.Width, c.Height, c.View);
        EXPECT_EQ(r.Layer().Location, c.Location) << c.X << "," << c.Y;
        EXPECT_EQ(r.PositionRect(), c.Position) << c.X << "," << c.Y;
    }
}

TEST(SelectionRectangleTest, ScrollingKeepsTheRectangleOnTheSamePicturePixels) {
    TSelectionRectangle r;
    r.Draw(200, 150, 40, 30, Unscrolled);
    const TViewGeometry scrolled{-120, -70, 800, 600};
    r.Scroll(scrolled);
    EXPECT_EQ(r.Layer().Location, (TFloatRect{80, 80, 120, 110}));
    EXPECT_EQ(r.PositionRect(), (TFloatRect{200, 150, 240, 180}));
    // The hit test follows the rectangle where it is now shown.
    r.MouseMove(80, 95, scrolled);
    EXPECT_EQ(r.ResizePoint(), srrpLeft);

    // A drag in the scrolled view marks picture pixels, not view pixels.
    TSelectionRectangle fresh;
    fresh.MouseDown(10, 10, scrolled);
    fresh.MouseMove(60, 40, scrolled);
    EXPECT_EQ(fresh.StoredRegion(), (TPictureRegion{130, 80, 50, 30}));
}

TEST(SelectionRectangleTest, CropTakesTheMarkedPictureBlockAndNeedsARectangle) {
    TSelectionRectangle r;
    TPictureRegion region;
    EXPECT_FALSE(r.CropRegion(region));
    r.Draw(10, 10, 40, 30, Unscrolled);
    ASSERT_TRUE(r.CropRegion(region));
    EXPECT_EQ(region, (TPictureRegion{10, 10, 40, 30}));
    r.Scroll({-5, -5, 800, 600});
    ASSERT_TRUE(r.CropRegion(region));
    EXPECT_EQ(region, (TPictureRegion{10, 10, 40, 30}));
}

TEST(SelectionRectangleTest, AStoredRegionIsRedrawnWhereverTheViewIsScrolled) {
    TSelectionRectangle r;
    r.Draw(5, 5, 10, 10, Unscrolled);
    const TViewGeometry scrolled{-20, -10, 800, 600};
    r.DrawStoredRegion({100, 50, 300, 200}, scrolled);
    EXPECT_EQ(r.Layer().Location, (TFloatRect{80, 40, 380, 240}));
    EXPECT_EQ(r.StoredRegion(), (TPictureRegion{100, 50, 300, 200}));

    // Dragged over picture (100, 50) to (400, 250): the region an item stores.
    TSelectionRectangle drag;
    drag.MouseDown(100, 50, Unscrolled);
    drag.MouseMove(400, 250, Unscrolled);
    EXPECT_EQ(drag.StoredRegion(), (TPictureRegion{100, 50, 300, 200}));

    drag.ResetStored();
    EXPECT_EQ(drag.StoredRegion(), TPictureRegion{});
}

// The same picture pixels marked at every zoom: the tables work in picture pixels (a mouse position becomes
// the nearest pixel boundary), the hit test's zones stay in view units.
TEST(SelectionRectangleTest, AtEveryZoomTheRectangleLiesOnWholePicturePixelsAndTheZonesStayInViewUnits) {
    for (const float zoom : {1.0f, 2.0f, 4.0f, 8.0f}) {
        const TViewGeometry view{-40 * zoom - 3, -30 * zoom, 800, 600, zoom}; // scrolled, also off the grid
        // The view point of a picture boundary, and one a little less than half a pixel off it.
        const auto vx = [&](float px, float off = 0) {
            return static_cast<int32_t>(px * zoom + view.OffsetHorz + off);
        };
        const auto vy = [&](float py, float off = 0) {
            return static_cast<int32_t>(py * zoom + view.OffsetVert + off);
        };
        const float jitter = std::max(0.0f, zoom / 2 - 1); // short of the middle of a pixel
        SCOPED_TRACE(zoom);

        TSelectionRectangle r;
        r.MouseDown(vx(100, jitter), vy(50, -jitter), view);
        r.MouseMove(vx(140, -jitter), vy(80, jitter), view);
        ASSERT_TRUE(r.HasLayer());
        EXPECT_EQ(r.StoredRegion(), (TPictureRegion{100, 50, 40, 30}));
        EXPECT_EQ(r.Layer().Width, 40);
        EXPECT_EQ(r.Layer().Location,
                  (TFloatRect{100 * zoom + view.OffsetHorz, 50 * zoom + view.OffsetVert,
                              140 * zoom + view.OffsetHorz, 80 * zoom + view.OffsetVert}));
        r.MouseUp();

        // Each edge and corner is caught 3 and 5 view units off its line, whatever the zoom.
        const THitCase hits[] = {
            {vx(100) - 3, vy(65), srrpLeft, scSizeWE},
            {vx(140) + 3, vy(65), srrpRight, scSizeWE},
            {vx(120), vy(50) - 3, srrpTop, scSizeNS},
            {vx(120), vy(80) + 3, srrpBottom, scSizeNS},
            {vx(140) + 5, vy(80) + 5, srrpBottomRight, scSizeNWSE},
            {vx(100) - 5, vy(80) + 5, srrpBottomLeft, scSizeNESW},
            {vx(100) + 4, vy(65), srrpNone, scArrow},
        };
        for (const THitCase& c : hits) {
            EXPECT_EQ(r.MouseMove(c.X, c.Y, view), TSelectionRectangle::CursorFor(c.Expected))
                << c.X << "," << c.Y;
            EXPECT_EQ(r.ResizePoint(), c.Expected) << c.X << "," << c.Y;
        }

        // Edges dragged to other boundaries, from wherever in their zone they were caught.
        const TDragCase drags[] = {
            {vx(140) + 2, vy(65), vx(152, jitter), 0, {100, 50, 152, 80}, 52, 30},
            {vx(100) - 1, vy(50) - 4, vx(90, -jitter), vy(45, jitter), {90, 45, 140, 80}, 50, 35},
            {vx(120), vy(80) + 1, 0, vy(200, jitter), {100, 50, 140, 200}, 40, 150},
        };
        for (const TDragCase& c : drags) {
            TSelectionRectangle d;
            d.DrawStoredRegion({100, 50, 40, 30}, view);
            d.MouseMove(c.HoverX, c.HoverY, view);
            d.MouseDown(c.HoverX, c.HoverY, view);
            d.MouseMove(c.ToX, c.ToY, view);
            EXPECT_EQ(d.PositionRect(), c.Expected) << c.ToX << "," << c.ToY;
            EXPECT_EQ(d.Layer().Height, c.Height);
        }

        // A zoom after marking keeps the pixels and moves the frame with them.
        const TViewGeometry zoomedOut{0, 0, 800, 600, 1};
        r.Scroll(zoomedOut);
        EXPECT_EQ(r.Layer().Location, (TFloatRect{100, 50, 140, 80}));
        EXPECT_EQ(r.StoredRegion(), (TPictureRegion{100, 50, 40, 30}));
    }
}

TEST(SelectionRectangleTest, AtFitAViewUnitSpansSeveralPixelsAndTheKeysStillMoveSinglePixels) {
    const float fit = 0.25f; // a 3200 x 2400 picture in an 800 x 600 view
    const TViewGeometry view{0, 0, 3200, 2400, fit};
    TSelectionRectangle r;
    r.MouseDown(25, 12, view);
    r.MouseMove(50, 31, view); // boundaries 100, 48 and 200, 124
    EXPECT_EQ(r.StoredRegion(), (TPictureRegion{100, 48, 100, 76}));
    EXPECT_EQ(r.Layer().Location, (TFloatRect{25, 12, 50, 31}));
    r.MouseUp();
    // The zones are view units: 3 of them are 12 picture pixels here.
    r.MouseMove(53, 20, view);
    EXPECT_EQ(r.ResizePoint(), srrpRight);

    // The arrow keys' steps: edges one pixel each, never past the opposite edge or the picture.
    ASSERT_TRUE(r.MoveEdges(0, 0, 1, 1, view));
    EXPECT_EQ(r.StoredRegion(), (TPictureRegion{100, 48, 101, 77}));
    ASSERT_TRUE(r.MoveEdges(-1, 0, 0, 0, view));
    EXPECT_EQ(r.StoredRegion(), (TPictureRegion{99, 48, 102, 77}));
    EXPECT_EQ(r.Layer().Location.Left, 99 * fit);
    r.DrawStoredRegion({3190, 0, 10, 5}, view);
    EXPECT_FALSE(r.MoveEdges(0, 0, 1, 0, view)) << "the right edge is at the picture's";
    EXPECT_FALSE(r.MoveEdges(0, -1, 0, -1, view)) << "moving up past the top";
    ASSERT_TRUE(r.MoveEdges(1, 1, 1, 1, view)) << "the move stops at the right border, the size kept";
    EXPECT_EQ(r.StoredRegion(), (TPictureRegion{3190, 1, 10, 5}));
    r.DrawStoredRegion({10, 10, 1, 1}, view);
    EXPECT_TRUE(r.MoveEdges(1, 0, 0, 0, view));
    EXPECT_EQ(r.Layer().Width, 0);
    EXPECT_FALSE(r.MoveEdges(1, 0, 0, 0, view)) << "the left edge stops at the right one";
    TSelectionRectangle none;
    EXPECT_FALSE(none.MoveEdges(1, 1, 1, 1, view));
}

} // namespace
