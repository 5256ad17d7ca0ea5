// Bitmap handle records and device-independent bitmap rows converted to 32-bit ARGB.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/BitmapHandle.h"

namespace {

TEST(BitmapHandleTest, ReadableOnlyWithBitsSizeDepthAndStride) {
    // The bytes are never read; they only have to exist for the records to point at.
    uint8_t pixels[64] = {};
    struct TCase {
        const char* Name;
        TBitmapHandleRecord Record;
        bool Readable;
    };
    // Readable needs 24 or 32 bits, positive sizes, non-null bits and a stride of at least one
    // row: 2 pixels x 3 bytes = 6, so 5 fails and 8 passes.
    const TCase cases[] = {
        {"32 bits", {2, 2, 32, 8, pixels}, true},
        {"24 bits padded", {2, 2, 24, 8, pixels}, true},
        {"null bits", {2, 2, 32, 8, nullptr}, false},
        {"zero width", {0, 2, 32, 8, pixels}, false},
        {"negative height", {2, -2, 32, 8, pixels}, false},
        {"16 bits", {2, 2, 16, 8, pixels}, false},
        {"8 bits", {2, 2, 8, 8, pixels}, false},
        {"stride shorter than a row", {2, 2, 24, 5, pixels}, false},
        {"negative stride", {2, 2, 32, -8, pixels}, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(BitmapHandleReadable(&c.Record), c.Readable) << c.Name;
    EXPECT_FALSE(BitmapHandleReadable(nullptr));
}

TEST(BitmapHandleTest, RowsOf24BitsBecomeOpaqueAnd32BitsStayAsStored) {
    // Two 24-bit rows of two pixels with two bytes of padding: blue, green, red bytes.
    const uint8_t bytes24[16] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    TBitmapHandleRecord record24{2, 2, 24, 8, const_cast<uint8_t*>(bytes24)};
    uint32_t row[2];
    // Row 1 is the second row in memory; no flip is applied here.
    ReadBitmapHandleRow(record24, 1, row);
    EXPECT_EQ(row[0], 0xFF090807u);
    EXPECT_EQ(row[1], 0xFF0C0B0Au);

    uint32_t pixels32[4] = {0x00112233u, 0x80445566u, 0x12345678u, 0xFFFFFFFFu};
    const TBitmapHandleRecord record32 = MakeBitmapHandle(pixels32, 2, 2);
    EXPECT_EQ(record32.BitsPerPixel, 32);
    // MakeBitmapHandle sets the stride to width x 4 = 8.
    EXPECT_EQ(record32.Stride, 8);
    ReadBitmapHandleRow(record32, 0, row);
    // 32-bit rows keep their stored alpha, zero included.
    EXPECT_EQ(row[0], 0x00112233u);
    EXPECT_EQ(row[1], 0x80445566u);
    EXPECT_EQ(MakeBitmapHandle(nullptr, 2, 2).Bits, nullptr);
    // A zero width is carried into the record instead of being refused.
    EXPECT_EQ(MakeBitmapHandle(pixels32, 0, 2).Width, 0);
}

TEST(BitmapHandleTest, CopyBitsFlipsRowsForBottomUpTargets) {
    const uint8_t bytes[2 * 8] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    const TBitmapHandleRecord record{2, 2, 24, 8, const_cast<uint8_t*>(bytes)};
    // 0xAA marks bytes the copy must not touch.
    std::vector<uint8_t> target(2 * 8, 0xAA);
    ASSERT_TRUE(CopyBitmapHandleBits(&record, target.data(), 8, true));
    // With the flip, source row 0 lands in the last target row and source row 1 in the first.
    EXPECT_EQ(std::vector<uint8_t>(target.begin(), target.begin() + 6),
              std::vector<uint8_t>({7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(std::vector<uint8_t>(target.begin() + 8, target.begin() + 14),
              std::vector<uint8_t>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(target[6], 0xAA) << "padding of the target is left alone";

    ASSERT_TRUE(CopyBitmapHandleBits(&record, target.data(), 8, false));
    EXPECT_EQ(target[0], 1);
    // A target stride of 5 is less than the 6 pixel bytes of a row.
    EXPECT_FALSE(CopyBitmapHandleBits(&record, target.data(), 5, true)) << "target stride shorter than a row";
    EXPECT_FALSE(CopyBitmapHandleBits(&record, nullptr, 8, true));
}

TEST(BitmapHandleTest, DibRowBytesRoundUpToWords) {
    // The row is width x bits rounded up to 32 bits, in bytes: 33 bits round up to 64 bits, or 8
    // bytes; 72 bits (3 x 24) to 12 bytes; 20 bits to 4 bytes.
    EXPECT_EQ(DibRowBytes(1, 1), 4u);
    EXPECT_EQ(DibRowBytes(33, 1), 8u);
    EXPECT_EQ(DibRowBytes(3, 24), 12u);
    EXPECT_EQ(DibRowBytes(5, 4), 4u);
    // 0x7FFFFFFF x 32 bits is past 32 bits of bytes, so the result needs a 64-bit value.
    EXPECT_EQ(DibRowBytes(0x7FFFFFFF, 32), 0x1FFFFFFFCull);
    EXPECT_EQ(DibRowBytes(-1, 24), 0u);
}

TDibDescription Dib(int32_t width, int32_t height, int32_t bits, const std::vector<uint8_t>& data) {
    TDibDescription dib;
    dib.Width = width;
    dib.Height = height;
    dib.BitsPerPixel = bits;
    dib.Bits = data.data();
    // The stride is always the word-rounded minimum; BottomUp and the palette keep their defaults
    // unless a test sets them.
    dib.Stride = DibRowBytes(width, bits);
    return dib;
}

TEST(BitmapHandleTest, IndexedRowsTakePaletteColoursLeftmostPixelInTopBits) {
    // Palette: index 0 black-ish, 1 (blue 1, green 2, red 3), 2 white; 3 lies past the palette.
    const std::vector<uint8_t> palette = {9, 9, 9, 0, 1, 2, 3, 0, 255, 255, 255, 0};
    struct TCase {
        int32_t Bits;
        std::vector<uint8_t> Row;
        std::vector<uint32_t> Expected;
    };
    // 0b10100000 gives indexes 1,0,1,0; 0x12 0x30 gives 1,2,3,0, where 3 is past PaletteCount and
    // comes out as opaque black; index 200 is also black.
    const TCase cases[] = {
        {1, {0b10100000, 0, 0, 0}, {0xFF030201u, 0xFF090909u, 0xFF030201u, 0xFF090909u}},
        {4, {0x12, 0x30, 0, 0}, {0xFF030201u, 0xFFFFFFFFu, 0xFF000000u, 0xFF090909u}},
        {8, {2, 0, 1, 200}, {0xFFFFFFFFu, 0xFF090909u, 0xFF030201u, 0xFF000000u}},
    };
    for (const TCase& c : cases) {
        TDibDescription dib = Dib(4, 1, c.Bits, c.Row);
        dib.Palette = palette.data();
        dib.PaletteCount = 3;
        std::vector<uint32_t> pixels(4);
        ASSERT_TRUE(ConvertDibToArgb(dib, pixels.data())) << c.Bits;
        EXPECT_EQ(pixels, c.Expected) << c.Bits << " bits";
    }
}

TEST(BitmapHandleTest, SixteenBitChannelsWidenByRepeatingTopBits) {
    // 555 unless masks are given: white stays white, a middle value repeats its top bits downwards.
    const std::vector<uint8_t> row555 = {0xFF, 0x7F, 0x10, 0x42, 0x1F, 0x00, 0x00, 0x00};
    std::vector<uint32_t> pixels(4);
    ASSERT_TRUE(ConvertDibToArgb(Dib(4, 1, 16, row555), pixels.data()));
    // 0x4210 holds 16 in each 5-bit channel, and (16<<3)|(16>>2) = 0x84.
    EXPECT_EQ(pixels, std::vector<uint32_t>({0xFFFFFFFFu, 0xFF848484u, 0xFF0000FFu, 0xFF000000u}));

    const std::vector<uint8_t> row565 = {0xFF, 0xFF, 0x10, 0x84, 0xE0, 0x07, 0x21, 0x08};
    TDibDescription dib565 = Dib(4, 1, 16, row565);
    dib565.Compression = DibCompressionBitFields;
    dib565.RedMask = 0xF800;
    dib565.GreenMask = 0x07E0;
    dib565.BlueMask = 0x001F;
    ASSERT_TRUE(ConvertDibToArgb(dib565, pixels.data()));
    // 0x8410 has red 16, which becomes 0x84, and green 32 of 6 bits, which becomes (32<<2)|(32>>4)
    // = 0x82; 0x0821 gives red 8, green 4 and blue 8.
    EXPECT_EQ(pixels, std::vector<uint32_t>({0xFFFFFFFFu, 0xFF848284u, 0xFF00FF00u, 0xFF080408u}));
}

TEST(BitmapHandleTest, RowOrderAndDirectColourDepths) {
    // 24 bits, 2x2, bottom row first in memory.
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    TDibDescription dib = Dib(2, 2, 24, data);
    std::vector<uint32_t> pixels(4);
    ASSERT_TRUE(ConvertDibToArgb(dib, pixels.data()));
    // Read bottom-up, the second memory row (7..12) becomes output row 0.
    EXPECT_EQ(pixels, std::vector<uint32_t>({0xFF090807u, 0xFF0C0B0Au, 0xFF030201u, 0xFF060504u}));
    dib.BottomUp = false;
    ASSERT_TRUE(ConvertDibToArgb(dib, pixels.data()));
    EXPECT_EQ(pixels[0], 0xFF030201u);

    // 32 bits through the conversion are opaque unless an alpha mask says otherwise.
    const std::vector<uint8_t> data32 = {0x10, 0x20, 0x30, 0x40};
    TDibDescription dib32 = Dib(1, 1, 32, data32);
    ASSERT_TRUE(ConvertDibToArgb(dib32, pixels.data()));
    // Without bit fields the fourth byte 0x40 is dropped and alpha is forced to 0xFF.
    EXPECT_EQ(pixels[0], 0xFF302010u);
    dib32.Compression = DibCompressionBitFields;
    dib32.RedMask = 0x000000FFu;
    dib32.GreenMask = 0x0000FF00u;
    dib32.BlueMask = 0x00FF0000u;
    dib32.AlphaMask = 0xFF000000u;
    ASSERT_TRUE(ConvertDibToArgb(dib32, pixels.data()));
    // The masks take red 0x10 from the lowest byte, then green 0x20, blue 0x30 and alpha 0x40.
    EXPECT_EQ(pixels[0], 0x40102030u);
}

TEST(BitmapHandleTest, UnhandledDepthsAndCompressionsAreRefusedWithoutWriting) {
    const std::vector<uint8_t> data(64, 0x11);
    struct TCase {
        int32_t Bits;
        uint32_t Compression;
    };
    const TCase cases[] = {{2, 0}, {48, 0}, {64, 0}, {0, 0}, {8, 1}, {4, 2}, {24, 3}, {8, 3}};
    for (const TCase& c : cases) {
        std::vector<uint32_t> pixels(2, 0xDEADBEEFu);
        // For the zero-bit case the stride is computed at 8 bits so that it is nonzero, and only
        // the depth is then set to 0.
        TDibDescription dib = Dib(2, 1, c.Bits == 0 ? 8 : c.Bits, data);
        dib.BitsPerPixel = c.Bits;
        dib.Compression = c.Compression;
        EXPECT_FALSE(ConvertDibToArgb(dib, pixels.data()))
            << c.Bits << " bits, compression " << c.Compression;
        // The fill value survives, so a refusal writes nothing to the output.
        EXPECT_EQ(pixels[0], 0xDEADBEEFu);
    }
}

} // namespace
