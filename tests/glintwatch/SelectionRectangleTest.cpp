#include "app/core/SelectionRectangle.h"

#include <gtest/gtest.h>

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
    r.MouseDown(50, 60);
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
        r.MouseDown(c.HoverX, c.HoverY);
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
    r.MouseDown(10, 20);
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
    fresh.MouseDown(10, 10);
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
    drag.MouseDown(100, 50);
    drag.MouseMove(400, 250, Unscrolled);
    EXPECT_EQ(drag.StoredRegion(), (TPictureRegion{100, 50, 300, 200}));

    drag.ResetStored();
    EXPECT_EQ(drag.StoredRegion(), TPictureRegion{});
}

} // namespace
