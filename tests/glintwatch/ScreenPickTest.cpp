// The logic of picking a search picture on the frozen desktop and of the views' zoom.
#include "TestSupport.h"

#include "app/core/ScreenPick.h"
#include "app/core/SettingsFolder.h"
#include "app/core/ViewZoom.h"

#include <QDir>

namespace {

// The fit is the smaller of the two ratios, and above 1 it is rounded down to a whole step:
// 850/1700 = 0.5 beats 600/1100, and 138/32 ≈ 4.3 gives 4. It is capped at 16, and a picture of
// zero size gives 1.
TEST(ViewZoomTest, FitShowsTheWholePictureInWholeStepsAboveOneAndTheLadderStepsFromAnywhere) {
    EXPECT_FLOAT_EQ(FitViewZoom(1700, 1100, 850, 600), 0.5f);
    EXPECT_FLOAT_EQ(FitViewZoom(48, 32, 518, 138), 4.0f) << "138 / 32 = 4.3: whole steps only";
    EXPECT_FLOAT_EQ(FitViewZoom(4, 4, 518, 400), 16.0f) << "at most 16";
    EXPECT_FLOAT_EQ(FitViewZoom(0, 32, 518, 138), 1.0f);

    // The values here show the ladder 1/16 … 0.25, 0.5, 1, 2, 3, 4, 6, 8, 12, 16. A value off the
    // ladder steps to the next rung in that direction (0.3 goes up to 0.5 and down to 0.25, 5 goes
    // up to 6 and down to 4), and both ends hold (16 stays 16, 1/16 stays 1/16). For example, 2 by
    // 3 steps goes through 3 and 4 to 6.
    const struct {
        float From;
        int Steps;
        float To;
    } steps[] = {
        {1, 1, 2},       {2, 1, 3},         {8, 1, 12},
        {16, 1, 16},     {1, -1, 0.5f},     {1.0f / 16, -1, 1.0f / 16},
        {0.3f, 1, 0.5f}, {0.3f, -1, 0.25f}, {5, 1, 6},
        {5, -1, 4},      {2, 3, 6},         {12, -4, 3},
    };
    for (const auto& s : steps)
        EXPECT_FLOAT_EQ(StepViewZoom(s.From, s.Steps), s.To) << s.From << " by " << s.Steps;

    // The picture point under the mouse stays there: scrolled 100, mouse at 50, from 1x to 4x.
    const double scroll = ScrollKeepingPoint(100, 50, 1, 4);
    EXPECT_DOUBLE_EQ((scroll + 50) / 4, 150);
    EXPECT_DOUBLE_EQ(ScrollKeepingPoint(scroll, 50, 4, 1), 100);
}

// MonitorsInCapture turns monitor geometry into rectangles in capture pixels, and how it does so
// depends on the backend's layout.
TEST(ScreenPickTest, MonitorsLieInTheCaptureAsTheBackendLaysThemOut) {
    const std::vector<TMonitorGeometry> monitors{{0, 0, 1024, 768, 1.0}, {1024, 200, 800, 600, 2.0}};
    // The X server's root keeps each corner and scales the size.
    EXPECT_EQ(MonitorsInCapture(monitors, dlRootWindow),
              (std::vector<TPictureRegion>{{0, 0, 1024, 768}, {1024, 200, 1600, 1200}}));
    // The composed desktop: the bounding box at 0,0, every monitor at the largest scale.
    const std::vector<TMonitorGeometry> left{{-1280, 0, 1280, 720, 1.0}, {0, 0, 1920, 1080, 1.0}};
    // The bounding box starts at x -1280, so both monitors shift right by 1280.
    EXPECT_EQ(MonitorsInCapture(left, dlComposed),
              (std::vector<TPictureRegion>{{0, 0, 1280, 720}, {1280, 0, 1920, 1080}}));
    // The largest scale is 2.0, so both corners and sizes are doubled: 1024,200 becomes 2048,400,
    // and 800x600 becomes 1600x1200.
    EXPECT_EQ(MonitorsInCapture(monitors, dlComposed),
              (std::vector<TPictureRegion>{{0, 0, 2048, 1536}, {2048, 400, 1600, 1200}}));
    EXPECT_TRUE(MonitorsInCapture({}, dlRootWindow).empty());
}

TEST(ScreenPickTest, ArrowKeysMoveTheRightAndBottomEdgesShiftTheLeftAndTopCtrlTheWholeRectangle) {
    // The pick is bounded by a desktop of 200x100 pixels.
    TScreenPick pick(200, 100);
    EXPECT_FALSE(pick.ArrowKey(paRight, false, false)) << "nothing marked yet";
    EXPECT_FALSE(pick.CanAccept());
    // Pressing at 10,20 and releasing at 50,60 marks 40x40; MouseX reports the last mouse
    // position.
    pick.MousePress(10, 20);
    pick.MouseMove(50, 60);
    pick.MouseRelease();
    ASSERT_TRUE(pick.CanAccept());
    EXPECT_EQ(pick.Picked(), (TPictureRegion{10, 20, 40, 40}));
    EXPECT_EQ(pick.MouseX(), 50);

    // Each row applies to the result of the row before. For example, Shift+Left moves the left
    // edge from 10 to 9 and widens the rectangle to 41, and Shift+Right moves it back to 10 at
    // width 40.
    const struct {
        TPickArrow Arrow;
        bool Shift, Control;
        TPictureRegion After;
    } keys[] = {
        {paRight, false, false, {10, 20, 41, 40}}, {paDown, false, false, {10, 20, 41, 41}},
        {paLeft, false, false, {10, 20, 40, 41}},  {paUp, false, false, {10, 20, 40, 40}},
        {paLeft, true, false, {9, 20, 41, 40}},    {paUp, true, false, {9, 19, 41, 41}},
        {paRight, true, false, {10, 19, 40, 41}},  {paRight, false, true, {11, 19, 40, 41}},
        {paUp, false, true, {11, 18, 40, 41}},
    };
    for (const auto& k : keys) {
        EXPECT_TRUE(pick.ArrowKey(k.Arrow, k.Shift, k.Control));
        EXPECT_EQ(pick.Picked(), k.After) << k.Arrow << k.Shift << k.Control;
    }
    // At the desktop's edge a move stops; an edge cannot pass the other.
    pick.MousePress(200, 100);
    pick.MouseMove(199, 99);
    pick.MouseRelease();
    EXPECT_EQ(pick.Picked(), (TPictureRegion{199, 99, 1, 1}));
    // Ctrl+Right would push the rectangle past x 200, so it is refused, returns false and changes
    // nothing.
    EXPECT_FALSE(pick.ArrowKey(paRight, false, true));
    // Plain Left is taken and shrinks the width to 0, which is why the pick can no longer be
    // accepted.
    EXPECT_TRUE(pick.ArrowKey(paLeft, false, false));
    EXPECT_FALSE(pick.CanAccept()) << "no pixel left";
}

TEST(ScreenPickTest, TheWatchedAreaIsThePickGrownByTheMarginWithinTheDesktop) {
    // 100-32 = 68 and 48+2*32 = 112. In the second case the left edge clamps to 0, giving a width
    // of 10+48+32 = 90, and the bottom edge at 980+20+32 = 1032 is cut to 1000, giving 948 and 52.
    EXPECT_EQ(AreaAround({100, 200, 48, 32}, 32, 2000, 1000), (TPictureRegion{68, 168, 112, 96}));
    EXPECT_EQ(AreaAround({10, 980, 48, 20}, 32, 2000, 1000), (TPictureRegion{0, 948, 90, 52}));
}

// The arguments are the mouse position, the loupe's size, the monitor's size and the gap. The
// loupe goes gap pixels below and right of the mouse (100+24 = 124); if it would pass an edge, for
// example 900+24+200 > 1024, it flips to the other side (900-24-200 = 676).
TEST(ScreenPickTest, TheLoupeSitsBesideTheMouseAndFlipsAtTheEdges) {
    const struct {
        int32_t X, Y;
        TLoupePlace Expected;
    } cases[] = {
        {100, 100, {124, 124}}, // below right
        {900, 100, {676, 124}}, // near the right edge: left of the mouse
        {100, 700, {124, 476}}, // near the bottom: above it
        {900, 700, {676, 476}}, {30, 30, {54, 54}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceLoupe(c.X, c.Y, 200, 200, 1024, 768, 24), c.Expected) << c.X << "," << c.Y;
    // A loupe larger than the monitor is placed at 0,0.
    EXPECT_EQ(PlaceLoupe(50, 50, 200, 200, 150, 150, 24), (TLoupePlace{0, 0})) << "larger than the monitor";
}

class PickedPictureFileTest : public TDataFolderTest {};

// Characters such as / : ? become _. A blank name or ".." falls back to "Search image". An
// existing file is never reused: with Door.png and Door (2).png present, the next name is Door
// (3).png.
TEST_F(PickedPictureFileTest, NamedAfterTheItemInThePicturesFolderNeverOverAnExistingFile) {
    const QString folder = GetPicturesFolder();
    EXPECT_EQ(folder, GetSettingsFolder() + QStringLiteral("Pictures/"));
    EXPECT_EQ(PickedPictureFileName(folder, QStringLiteral("Door")), folder + QStringLiteral("Door.png"));
    EXPECT_EQ(PickedPictureFileName(folder, QStringLiteral("a/b: c?")),
              folder + QStringLiteral("a_b_ c_.png"));
    EXPECT_EQ(PickedPictureFileName(folder, QStringLiteral("  ")),
              folder + QStringLiteral("Search image.png"));
    EXPECT_EQ(PickedPictureFileName(folder, QStringLiteral("..")),
              folder + QStringLiteral("Search image.png"));
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteFile(folder + QStringLiteral("Door.png"), "x");
    WriteFile(folder + QStringLiteral("Door (2).png"), "x");
    EXPECT_EQ(PickedPictureFileName(folder, QStringLiteral("Door")), folder + QStringLiteral("Door (3).png"));
}

} // namespace
