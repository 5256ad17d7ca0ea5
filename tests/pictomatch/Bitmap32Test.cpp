// The 32-bit picture and its turn with the nearest-neighbour and cubic resamplers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/Bitmap32.h"

namespace {

// Every pixel, alpha byte included, gets a 32-bit draw from a Mersenne Twister seeded with seed,
// so equal arguments give equal pictures.
TBitmap32 RandomPicture(int32_t width, int32_t height, TResamplerKind resampler, uint32_t seed) {
    TBitmap32 picture(resampler);
    picture.SetSize(width, height);
    std::mt19937 random(seed);
    // Writing width*height values straight through Bits() relies on the rows being packed with no
    // gap, as the stride of 12 for a 3-pixel row below shows.
    for (int32_t i = 0; i < width * height; ++i)
        picture.Bits()[i] = static_cast<uint32_t>(random());
    return picture;
}

// Used only to label failure messages; any kind other than rkNearest prints as cubic.
const char* Name(TResamplerKind kind) {
    return kind == TResamplerKind::rkNearest ? "nearest" : "cubic";
}

TEST(Bitmap32Test, SizeCopiesAndHandle) {
    TBitmap32 picture(TResamplerKind::rkCubicKernel);
    EXPECT_TRUE(picture.Empty());
    picture.SetSize(3, 2);
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 2);
    picture.Clear(0x80FF0000u);
    // ScanLine takes the row, then the index is x, so this is the same pixel that Pixel(2, 1)
    // reads.
    picture.ScanLine(1)[2] = 0x12345678u;
    EXPECT_EQ(picture.Pixel(2, 1), 0x12345678u);
    EXPECT_EQ(picture.Pixel(0, 0), 0x80FF0000u);

    // The copy constructor takes both the pixels and the resampler kind but not the lock.
    const TBitmap32 copy(picture);
    EXPECT_EQ(copy.Resampler(), TResamplerKind::rkCubicKernel);
    EXPECT_EQ(copy.Pixel(2, 1), 0x12345678u);
    EXPECT_NE(&copy.Lock(), &picture.Lock()) << "each picture has its own lock";

    TBitmap32 assigned(TResamplerKind::rkNearest);
    // Assign keeps the target's own resampler kind, so the result stays rkNearest.
    assigned.Assign(picture);
    EXPECT_EQ(assigned.Resampler(), TResamplerKind::rkNearest) << "Assign copies pixels only";
    EXPECT_EQ(assigned.Pixel(2, 1), 0x12345678u);

    const TBitmapHandleRecord handle = picture.Handle();
    EXPECT_EQ(handle.Width, 3);
    EXPECT_EQ(handle.Height, 2);
    EXPECT_EQ(handle.BitsPerPixel, 32);
    // Stride 12 is 3 pixels times 4 bytes with no row padding, and Bits points at the picture's
    // own storage.
    EXPECT_EQ(handle.Stride, 12);
    EXPECT_EQ(handle.Bits, picture.Bits());

    picture.SetSize(4, 4);
    EXPECT_EQ(picture.Pixel(3, 3), 0u) << "a new size starts transparent black";
    // A zero or negative value in either dimension empties the picture and zeroes both sizes, not
    // only the bad one.
    for (const auto& [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, 5}}) {
        picture.SetSize(w, h);
        EXPECT_TRUE(picture.Empty());
        EXPECT_EQ(picture.Width(), 0);
        EXPECT_EQ(picture.Height(), 0);
    }
}

// Where source pixel (x, y) of a w x h picture lands after q clockwise quarter turns.
std::pair<int32_t, int32_t> QuarterTurned(int32_t x, int32_t y, int32_t w, int32_t h, int q) {
    // Each turn sends (x, y) in a w x h picture to (h-1-y, x); in 7x4 the top-left (0,0) goes to
    // (3,0), the top-right, which is a clockwise turn on screen.
    for (int i = 0; i < q; ++i) {
        const int32_t nx = h - 1 - y;
        y = x;
        x = nx;
        // The following turn works on the already turned picture, whose width and height are
        // swapped.
        std::swap(w, h);
    }
    return {x, y};
}

TEST(Bitmap32Test, QuarterTurnsAreExactPixelPermutations) {
    struct TCase {
        float Degrees;
        int QuarterTurns;
    };
    // Angles that differ by whole turns count the same: -90 is 270, and -630 + 720 gives 90, hence
    // one quarter turn.
    const TCase cases[] = {{90.0f, 1},  {180.0f, 2},  {270.0f, 3}, {-90.0f, 3}, {360.0f, 0},
                           {450.0f, 1}, {-180.0f, 2}, {720.0f, 0}, {-630.0f, 1}};
    // Both resamplers must move pixels exactly at multiples of 90 degrees, with no blending.
    for (const TResamplerKind kind : {TResamplerKind::rkNearest, TResamplerKind::rkCubicKernel}) {
        for (const auto& [w, h] : {std::pair{7, 4}, std::pair{6, 9}, std::pair{1, 1}, std::pair{1, 5}}) {
            const TBitmap32 source = RandomPicture(w, h, kind, 7u);
            for (const TCase& c : cases) {
                TBitmap32 turned;
                TransformRotate(source, turned, c.Degrees);
                // Only an odd number of quarter turns swaps the canvas width and height.
                const bool odd = c.QuarterTurns % 2 == 1;
                ASSERT_EQ(turned.Width(), odd ? h : w) << Name(kind) << " " << c.Degrees;
                ASSERT_EQ(turned.Height(), odd ? w : h) << Name(kind) << " " << c.Degrees;
                // Mismatches are counted rather than asserted one by one, so a bad case gives a
                // single failure line.
                int mismatches = 0;
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x) {
                        const auto [tx, ty] = QuarterTurned(x, y, w, h, c.QuarterTurns);
                        mismatches += turned.Pixel(tx, ty) != source.Pixel(x, y);
                    }
                EXPECT_EQ(mismatches, 0) << Name(kind) << " " << w << "x" << h << " by " << c.Degrees;
            }
        }
    }
}

TEST(Bitmap32Test, ZeroDegreesCopiesAndEmptyStaysEmpty) {
    for (const TResamplerKind kind : {TResamplerKind::rkNearest, TResamplerKind::rkCubicKernel}) {
        const TBitmap32 source = RandomPicture(5, 3, kind, 11u);
        TBitmap32 turned;
        // The target is given a different size first, to show that the turn resizes it to the
        // source.
        turned.SetSize(20, 20);
        TransformRotate(source, turned, 0.0f);
        ASSERT_EQ(turned.Width(), 5);
        ASSERT_EQ(turned.Height(), 3);
        // 15 is 5 x 3, the whole source.
        EXPECT_TRUE(std::equal(source.Bits(), source.Bits() + 15, turned.Bits())) << Name(kind);
        TransformRotate(source, turned, -0.0f);
        EXPECT_TRUE(std::equal(source.Bits(), source.Bits() + 15, turned.Bits())) << Name(kind);

        // An empty source empties a target that still held the previous 5x3 result.
        TransformRotate(TBitmap32(kind), turned, 30.0f);
        EXPECT_TRUE(turned.Empty());
    }
    // Turning a picture into itself works on a copy of the source.
    TBitmap32 picture = RandomPicture(3, 2, TResamplerKind::rkNearest, 5u);
    const uint32_t topLeft = picture.Pixel(0, 0);
    TransformRotate(picture, picture, 90.0f);
    EXPECT_EQ(picture.Width(), 2);
    // In a 3x2 picture one turn sends (0,0) to (2-1-0, 0) = (1,0).
    EXPECT_EQ(picture.Pixel(1, 0), topLeft);
}

TEST(Bitmap32Test, FortyFiveDegreesEnlargesTheCanvasWithTransparentCorners) {
    for (const TResamplerKind kind : {TResamplerKind::rkNearest, TResamplerKind::rkCubicKernel}) {
        TBitmap32 source(kind);
        source.SetSize(100, 100);
        source.Clear(0xFF336699u);
        TBitmap32 turned;
        TransformRotate(source, turned, 45.0f);
        // 100 * sqrt(2) is about 141.4, which gives a 141-pixel canvas.
        ASSERT_EQ(turned.Width(), 141) << Name(kind);
        ASSERT_EQ(turned.Height(), 141) << Name(kind);
        for (const auto& [x, y] :
             {std::pair{0, 0}, std::pair{140, 0}, std::pair{0, 140}, std::pair{140, 140}})
            EXPECT_EQ(turned.Pixel(x, y), 0u) << Name(kind) << " corner " << x << "," << y;
        // A uniform source must keep its exact colour at the centre under both resamplers.
        EXPECT_EQ(turned.Pixel(70, 70), 0xFF336699u) << Name(kind);
        // The tips of the turned square touch the middle of each side.
        EXPECT_EQ(turned.Pixel(70, 2), 0xFF336699u) << Name(kind);
        // Two pixels in from the right edge, matching the check two pixels below the top edge.
        EXPECT_EQ(turned.Pixel(138, 70), 0xFF336699u) << Name(kind);
    }
}

TEST(Bitmap32Test, CanvasIsTheRoundedBoundingBox) {
    struct TCase {
        int32_t Width, Height;
        float Degrees;
        int32_t ExpectedWidth, ExpectedHeight;
    };
    // 200x100 by 30 degrees: 223.2 x 186.6. 10x10 by 45: 14.14. 1x1 by 45: 1.41.
    const TCase cases[] = {{200, 100, 30.0f, 223, 187},  {200, 100, -30.0f, 223, 187},
                           {200, 100, 150.0f, 223, 187}, {10, 10, 45.0f, 14, 14},
                           {1, 1, 45.0f, 1, 1},          {3, 1, 89.0f, 1, 3}};
    // Only the canvas size is checked, so the source pixels are left as SetSize makes them.
    for (const TCase& c : cases) {
        TBitmap32 source;
        source.SetSize(c.Width, c.Height);
        TBitmap32 turned;
        TransformRotate(source, turned, c.Degrees);
        // For 3x1 by 89 degrees the width is 3*cos + 1*sin, about 1.05, giving 1, and the height
        // is about 3.02, giving 3; 186.6 becoming 187 shows rounding to the nearest.
        EXPECT_EQ(turned.Width(), c.ExpectedWidth) << c.Width << "x" << c.Height << " by " << c.Degrees;
        EXPECT_EQ(turned.Height(), c.ExpectedHeight) << c.Width << "x" << c.Height << " by " << c.Degrees;
    }
}

TEST(Bitmap32Test, TurnIsClockwiseOnScreen) {
    // A single marked pixel right of the centre moves below it at 90 and near the lower right at 45.
    TBitmap32 source(TResamplerKind::rkNearest);
    source.SetSize(21, 21);
    // Column 18 of row 10 is 8 pixels right of the centre pixel (10,10).
    source.ScanLine(10)[18] = 0xFFFFFFFFu;
    TBitmap32 turned;
    TransformRotate(source, turned, 90.0f);
    // QuarterTurned(18, 10, 21, 21, 1) gives (21-1-10, 18) = (10, 18), 8 pixels below the centre.
    EXPECT_EQ(turned.Pixel(10, 18), 0xFFFFFFFFu);
    TransformRotate(source, turned, 45.0f);
    // The 21x21 source stays square at 45 degrees, so one half-width serves for both axes.
    const int32_t cx = turned.Width() / 2;
    bool foundLowerRight = false;
    for (int32_t y = 0; y < turned.Height(); ++y)
        for (int32_t x = 0; x < turned.Width(); ++x)
            if (turned.Pixel(x, y) != 0) {
                // Every lit pixel, not only the first, must lie right of and below the centre.
                EXPECT_GT(x, cx);
                EXPECT_GT(y, cx);
                foundLowerRight = true;
            }
    EXPECT_TRUE(foundLowerRight);
}

TEST(Bitmap32Test, CubicKernelReproducesRampsAndNearestPicksSourcePixels) {
    // Cubic convolution with a = -0.5 reproduces linear functions exactly; another kernel or a wrong
    // phase would not. The ramp runs along x in blue, along y in green, with constant red and alpha.
    TBitmap32 ramp(TResamplerKind::rkCubicKernel);
    ramp.SetSize(64, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            ramp.ScanLine(y)[x] = 0xFF800000u | (static_cast<uint32_t>(2 * y + 40) << 8) | (2 * x + 40);
    const float degrees = 17.0f;
    TBitmap32 turned;
    TransformRotate(ramp, turned, degrees);
    const double radians = degrees * std::numbers::pi / 180.0;
    int checked = 0;
    for (int32_t y = 0; y < turned.Height(); ++y)
        for (int32_t x = 0; x < turned.Width(); ++x) {
            // u and v measure the target pixel centre from the canvas centre.
            const double u = x + 0.5 - turned.Width() / 2.0;
            const double v = y + 0.5 - turned.Height() / 2.0;
            // The inverse turn maps back into source coordinates, where 32 is the centre of the
            // 64-pixel source.
            const double sx = u * std::cos(radians) + v * std::sin(radians) + 32.0;
            const double sy = -u * std::sin(radians) + v * std::cos(radians) + 32.0;
            if (sx < 3.0 || sx > 61.0 || sy < 3.0 || sy > 61.0)
                continue; // the kernel reaches past the edge there
            const uint32_t pixel = turned.Pixel(x, y);
            // Source pixel i has its centre at i+0.5 and blue 2i+40, so the exact linear value at
            // sx is 2(sx-0.5)+40; 0.51 allows for rounding to a whole byte.
            ASSERT_NEAR(static_cast<double>(pixel & 0xFF), 2.0 * (sx - 0.5) + 40.0, 0.51) << x << "," << y;
            ASSERT_NEAR(static_cast<double>((pixel >> 8) & 0xFF), 2.0 * (sy - 0.5) + 40.0, 0.51)
                << x << "," << y;
            // The top 16 bits hold alpha and red, which are constant in the source and must come
            // through unchanged.
            ASSERT_EQ(pixel >> 16, 0xFF80u);
            ++checked;
        }
    // Keeps the edge skipping from leaving too few pixels for the test to mean anything.
    EXPECT_GT(checked, 2500);

    const TBitmap32 source = RandomPicture(9, 7, TResamplerKind::rkNearest, 3u);
    TransformRotate(source, turned, 33.0f);
    // 63 is 9 x 7, every source pixel.
    const std::vector<uint32_t> values(source.Bits(), source.Bits() + 63);
    for (int32_t i = 0; i < turned.Width() * turned.Height(); ++i) {
        const uint32_t pixel = turned.Bits()[i];
        // A nearest-neighbour turn may only leave transparent black outside the turned picture or
        // copy a source value exactly.
        ASSERT_TRUE(pixel == 0 || std::find(values.begin(), values.end(), pixel) != values.end()) << i;
    }
}

TEST(Bitmap32Test, TurnsOfOneSourceFromSeveralThreadsAgree) {
    const TBitmap32 source = RandomPicture(40, 30, TResamplerKind::rkCubicKernel, 9u);
    TBitmap32 expected;
    TransformRotate(source, expected, 23.5f);
    // Each thread writes only its own result picture.
    std::vector<TBitmap32> results(4);
    std::vector<std::thread> threads;
    for (TBitmap32& result : results)
        threads.emplace_back([&source, &result] {
            // All threads take the source's own lock, so the turns run one at a time and each must
            // match the single-threaded result.
            const std::lock_guard<std::mutex> lock(source.Lock());
            TransformRotate(source, result, 23.5f);
        });
    // The results are read only after every thread has finished.
    for (std::thread& thread : threads)
        thread.join();
    for (const TBitmap32& result : results) {
        ASSERT_EQ(result.Width(), expected.Width());
        EXPECT_TRUE(
            std::equal(result.Bits(), result.Bits() + result.Width() * result.Height(), expected.Bits()));
    }
}

} // namespace
