/*
 * Checks ResampleLanczos on TBitmap32 pictures at several sizes. One-colour pictures must keep
 * their exact colour when shrunk, enlarged or stretched unevenly. Colour next to transparent
 * pixels must not bleed into pixels that show. A hard black-to-white edge must stay put with no
 * visible overshoot. Refused inputs must return false and leave the output picture untouched.
 */
#include "app/core/LanczosResample.h"

#include <gtest/gtest.h>

namespace {

// Builds a picture of the given size with every pixel set to colour; it is the starting point for
// every case below.
TBitmap32 Filled(int32_t width, int32_t height, uint32_t colour) {
    TBitmap32 picture;
    picture.SetSize(width, height);
    picture.Clear(colour);
    return picture;
}

TEST(LanczosResampleTest, PlainAreasKeepTheirColourAtEverySize) {
    struct TCase {
        int32_t FromW, FromH, ToW, ToH;
    } const cases[] = {{48, 48, 16, 16}, {48, 48, 24, 24}, {48, 48, 36, 36}, {48, 48, 72, 72}, {5, 7, 3, 11}};
    // The cases shrink by 3, 2 and 4/3 and enlarge by 1.5, and 5x7 to 3x11 shrinks one axis while
    // growing the other.
    for (const TCase& c : cases) {
        TBitmap32 result;
        // Exact equality of every channel is required, so weights that did not sum to one would
        // show up as a shifted colour.
        ASSERT_TRUE(ResampleLanczos(Filled(c.FromW, c.FromH, 0xFF2E9D3A), result, c.ToW, c.ToH));
        ASSERT_EQ(result.Width(), c.ToW);
        ASSERT_EQ(result.Height(), c.ToH);
        for (int32_t y = 0; y < c.ToH; ++y)
            for (int32_t x = 0; x < c.ToW; ++x)
                ASSERT_EQ(result.Pixel(x, y), 0xFF2E9D3Au) << c.ToW << " at " << x << "," << y;
    }
}

TEST(LanczosResampleTest, TransparentSurroundingsLeaveNoDarkFringe) {
    // A red square on transparent black: every pixel that shows at all is pure red.
    TBitmap32 icon = Filled(48, 48, 0);
    for (int32_t y = 12; y < 36; ++y)
        for (int32_t x = 12; x < 36; ++x)
            icon.ScanLine(y)[x] = 0xFFFF0000;
    TBitmap32 result;
    ASSERT_TRUE(ResampleLanczos(icon, result, 16, 16));
    // The corner lies far from the square, 12 source pixels away even before scaling, so it must
    // stay fully transparent zero.
    EXPECT_EQ(result.Pixel(0, 0), 0u);
    // Output 8,8 maps back to about 24,24 at a factor of 3, well inside the square's 12..35 span.
    EXPECT_EQ(result.Pixel(8, 8), 0xFFFF0000u);
    for (int32_t x = 0; x < 16; ++x) {
        const uint32_t pixel = result.Pixel(x, 8);
        // Only pixels with some alpha are checked; their colour bits must be pure red, which shows
        // that transparent black added no darkness.
        if ((pixel >> 24) != 0) {
            EXPECT_EQ(pixel & 0xFFFFFF, 0xFF0000u) << x;
        }
    }
}

TEST(LanczosResampleTest, AnEdgeStaysInPlaceAndEmptyPicturesAreRefused) {
    // Black left half, white right half, halved: the edge stays between the same halves.
    TBitmap32 edge = Filled(16, 2, 0xFF000000);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 8; x < 16; ++x)
            edge.ScanLine(y)[x] = 0xFFFFFFFF;
    TBitmap32 result;
    ASSERT_TRUE(ResampleLanczos(edge, result, 8, 1));
    // Reads the low byte, the blue channel, which is equal to the grey level in a black-and-white
    // picture.
    const auto grey = [&result](int32_t x) { return result.Pixel(x, 0) & 0xFF; };
    EXPECT_LE(grey(0), 5u);
    EXPECT_LT(grey(3), 128u);
    EXPECT_GT(grey(4), 128u);
    EXPECT_GE(grey(7), 250u);
    // Each pixel may fall at most 2 levels below its left neighbour, so the ramp rises with no dip
    // large enough to see.
    for (int32_t x = 1; x < 8; ++x)
        EXPECT_GE(grey(x) + 2, grey(x - 1)) << "no ringing big enough to show";

    // An empty source and then a zero target width are both refused.
    EXPECT_FALSE(ResampleLanczos(TBitmap32(), result, 4, 4));
    EXPECT_FALSE(ResampleLanczos(edge, result, 0, 4));
    // result still holds the 8x1 picture from the successful call above.
    EXPECT_EQ(result.Width(), 8) << "a refused resample leaves the picture alone";
}

} // namespace
