// The platform's reader of Windows bitmap files, and TBitmap32::LoadFromFile on top of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "HostileFiles.h"
#include "common/Bitmap32.h"
#include "pictomatch/PictomatchDefs.h"
#include "platform/BmpFile.h"

namespace {

constexpr uint64_t Limit = PM_MAX_PICTURE_PIXELS;

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Builds a bitmap file; rows are given top row first and written in the order the height's sign asks for.
struct TBmpBuilder {
    int32_t Width = 0;
    int32_t Height = 0; // negative: top-down
    uint16_t Bits = 24;
    uint32_t HeaderSize = 40;
    uint32_t Compression = 0;
    std::vector<uint32_t> Masks; // after a 40-byte header, inside a larger one
    std::vector<uint8_t> Palette;
    uint32_t ColorsUsed = 0;
    std::vector<std::vector<uint8_t>> Rows;

    std::vector<uint8_t> Bytes() const {
        const size_t stride = (static_cast<size_t>(Width) * Bits + 31) / 32 * 4;
        const size_t masksAfter = HeaderSize == 40 ? Masks.size() * 4 : 0;
        const size_t offset = 14 + HeaderSize + masksAfter + Palette.size();
        std::vector<uint8_t> out(offset + stride * Rows.size(), 0);
        out[0] = 'B';
        out[1] = 'M';
        Put32(out, 2, static_cast<uint32_t>(out.size()));
        Put32(out, 10, static_cast<uint32_t>(offset));
        Put32(out, 14, HeaderSize);
        if (HeaderSize == 12) {
            Put16(out, 18, static_cast<uint32_t>(Width));
            Put16(out, 20, static_cast<uint32_t>(Height));
            Put16(out, 22, 1);
            Put16(out, 24, Bits);
        } else {
            Put32(out, 18, static_cast<uint32_t>(Width));
            Put32(out, 22, static_cast<uint32_t>(Height));
            Put16(out, 26, 1);
            Put16(out, 28, Bits);
            Put32(out, 30, Compression);
            Put32(out, 46, ColorsUsed);
            for (size_t i = 0; i < Masks.size(); ++i)
                Put32(out, 54 + 4 * i, Masks[i]);
        }
        std::copy(Palette.begin(), Palette.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(14 + HeaderSize + masksAfter));
        for (size_t r = 0; r < Rows.size(); ++r) {
            const size_t fileRow = Height < 0 ? r : Rows.size() - 1 - r;
            std::copy(Rows[r].begin(), Rows[r].end(),
                      out.begin() + static_cast<std::ptrdiff_t>(offset + fileRow * stride));
        }
        return out;
    }
};

TBmpImage Decode(const std::vector<uint8_t>& bytes) {
    TBmpImage image;
    EXPECT_TRUE(DecodeBmp(bytes.data(), bytes.size(), image, Limit));
    return image;
}

// 3x2, 24 bits (so each row carries three bytes of padding).
TBmpBuilder Picture24(int32_t height) {
    TBmpBuilder b;
    b.Width = 3;
    b.Height = height;
    b.Rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
    return b;
}
const std::vector<uint32_t> Expected24 = {0xFF030201u, 0xFF060504u, 0xFF090807u,
                                          0xFF0C0B0Au, 0xFF0F0E0Du, 0xFF121110u};

// 4x2, 8 bits with a four-colour palette; no row padding, so every truncation cuts pixels.
TBmpBuilder Picture8() {
    TBmpBuilder b;
    b.Width = 4;
    b.Height = 2;
    b.Bits = 8;
    b.Palette = {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};
    b.ColorsUsed = 4;
    b.Rows = {{0, 1, 2, 3}, {3, 2, 1, 0}};
    return b;
}

TEST(BmpFileTest, BottomUpAndTopDownRowsGiveTheSameOpaquePicture) {
    for (const int32_t height : {2, -2}) {
        const TBmpImage image = Decode(Picture24(height).Bytes());
        EXPECT_EQ(image.Width, 3);
        EXPECT_EQ(image.Height, 2);
        EXPECT_EQ(image.Pixels, Expected24) << "height " << height;
    }
}

TEST(BmpFileTest, ThirtyTwoBitFilesKeepAlpha) {
    TBmpBuilder plain;
    plain.Width = 2;
    plain.Height = 1;
    plain.Bits = 32;
    plain.Rows = {{0x10, 0x20, 0x30, 0x00, 0x11, 0x22, 0x33, 0x80}};
    EXPECT_EQ(Decode(plain.Bytes()).Pixels, std::vector<uint32_t>({0x00302010u, 0x80332211u}));

    // A version 5 header with bit fields: red in the lowest byte, alpha from its mask.
    TBmpBuilder masked = plain;
    masked.HeaderSize = 124;
    masked.Compression = 3;
    masked.Masks = {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u};
    EXPECT_EQ(Decode(masked.Bytes()).Pixels, std::vector<uint32_t>({0x00102030u, 0x80112233u}));

    // Bit fields without an alpha mask are opaque.
    masked.HeaderSize = 40;
    masked.Masks.resize(3);
    EXPECT_EQ(Decode(masked.Bytes()).Pixels, std::vector<uint32_t>({0xFF102030u, 0xFF112233u}));
}

TEST(BmpFileTest, PaletteDepthsAndShortPalettes) {
    EXPECT_EQ(Decode(Picture8().Bytes()).Pixels,
              std::vector<uint32_t>({0xFF000000u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFF0000u,
                                     0xFF00FF00u, 0xFF0000FFu, 0xFF000000u}));

    // Indexes past the stored palette are black: two colours used, and a header claiming a full palette
    // while the pixels start right after two entries.
    TBmpBuilder shortUsed = Picture8();
    shortUsed.ColorsUsed = 2;
    shortUsed.Palette.resize(8);
    EXPECT_EQ(Decode(shortUsed.Bytes()).Pixels[2], 0xFF000000u);
    shortUsed.ColorsUsed = 0;
    EXPECT_EQ(Decode(shortUsed.Bytes()).Pixels[1], 0xFF0000FFu);
    EXPECT_EQ(Decode(shortUsed.Bytes()).Pixels[3], 0xFF000000u);

    // The oldest header: sizes in 16 bits, palette entries of three bytes.
    TBmpBuilder core;
    core.HeaderSize = 12;
    core.Width = 3;
    core.Height = 1;
    core.Bits = 4;
    core.Palette = {1, 2, 3, 4, 5, 6};
    core.Rows = {{0x10, 0x10}};
    EXPECT_EQ(Decode(core.Bytes()).Pixels, std::vector<uint32_t>({0xFF060504u, 0xFF030201u, 0xFF060504u}));
}

TEST(BmpFileTest, DamagedHeadersAreRefused) {
    const std::vector<uint8_t> valid = Picture24(2).Bytes();
    constexpr auto damaged = TPictureRefusal::prDamaged;
    constexpr auto unsupported = TPictureRefusal::prUnsupported;
    constexpr auto tooMany = TPictureRefusal::prTooManyPixels;
    struct TCase {
        const char* Name;
        size_t Offset;
        uint32_t Value;
        int Size; // bytes written
        TPictureRefusal::TReason Reason;
    };
    const TCase cases[] = {
        {"signature", 0, 'X', 1, TPictureRefusal::prUnknownFormat},
        {"header size between the known ones", 14, 20, 4, damaged},
        {"header size past the end", 14, 4000, 4, damaged},
        {"pixel offset past the end", 10, 4000, 4, damaged},
        {"zero width", 18, 0, 4, damaged},
        {"negative width", 18, 0xFFFFFFFFu, 4, tooMany},
        {"zero height", 22, 0, 4, damaged},
        {"smallest height", 22, 0x80000000u, 4, damaged},
        {"7 bits per pixel", 28, 7, 2, unsupported},
        {"48 bits per pixel", 28, 48, 2, unsupported},
        {"run-length compression", 30, 1, 4, unsupported},
        {"embedded JPEG", 30, 4, 4, unsupported},
        {"bit fields on 24 bits", 30, 3, 4, unsupported},
        {"width beyond the data", 18, 0x7FFFFFFFu, 4, tooMany},
        {"height beyond the data", 22, 0x7FFFFFFFu, 4, tooMany},
        {"pixel offset past the pixels", 10, 60, 4, damaged},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> bytes = valid;
        for (int i = 0; i < c.Size; ++i)
            bytes[c.Offset + i] = static_cast<uint8_t>(c.Value >> (8 * i));
        TBmpImage image;
        TPictureRefusal refusal;
        EXPECT_FALSE(DecodeBmp(bytes.data(), bytes.size(), image, Limit, &refusal)) << c.Name;
        EXPECT_TRUE(image.Pixels.empty()) << c.Name;
        EXPECT_EQ(image.Width, 0) << c.Name;
        EXPECT_EQ(refusal.Reason, c.Reason) << c.Name << ": " << PictureRefusalText(refusal);
    }
    // The size a refusal names is the one the header declares, a width field with its top bit set read as
    // the size it claims.
    std::vector<uint8_t> wide = valid;
    Put32(wide, 18, 0xFFFFFFFFu);
    TBmpImage image;
    TPictureRefusal refusal;
    ASSERT_FALSE(DecodeBmp(wide.data(), wide.size(), image, Limit, &refusal));
    EXPECT_EQ(PictureRefusalText(refusal), "4294967295 x 2 pixels is more than allowed (268435456)");

    // Huge sizes whose data would need far more than the file holds, including products past 64 bits.
    TBmpBuilder huge = Picture8();
    huge.Width = 0x7FFFFFFF;
    huge.Height = -0x7FFFFFFF;
    huge.Bits = 32;
    huge.Rows.clear();
    const std::vector<uint8_t> hugeBytes = huge.Bytes();
    EXPECT_FALSE(DecodeBmp(hugeBytes.data(), hugeBytes.size(), image, Limit));

    // Bit-field masks announced after a plain header but cut off by the end of the file.
    std::vector<uint8_t> noMasks(valid.begin(), valid.begin() + 54 + 4);
    Put32(noMasks, 30, 3);
    Put16(noMasks, 28, 32);
    EXPECT_FALSE(DecodeBmp(noMasks.data(), noMasks.size(), image, Limit));
    EXPECT_FALSE(DecodeBmp(nullptr, 100, image, Limit));
}

TEST(BmpFileTest, PicturesLargerThanTheLimitAreRefused) {
    const std::vector<uint8_t> bytes = Picture24(2).Bytes(); // 3 x 2
    TBmpImage image;
    EXPECT_FALSE(DecodeBmp(bytes.data(), bytes.size(), image, 5));
    EXPECT_TRUE(image.Pixels.empty());
    EXPECT_TRUE(DecodeBmp(bytes.data(), bytes.size(), image, 6));
    EXPECT_EQ(image.Pixels, Expected24);
}

TEST(BmpFileTest, EveryTruncationIsRefusedAndNoCorruptionReadsOutside) {
    for (const std::vector<uint8_t>& valid : {Picture8().Bytes(), Picture24(-2).Bytes()}) {
        TBmpImage image;
        ASSERT_TRUE(DecodeBmp(valid.data(), valid.size(), image, Limit));
        for (size_t length = 0; length < valid.size(); ++length) {
            // An exact-size copy, so a read past the end is caught by the address sanitizer.
            const std::vector<uint8_t> cut(valid.begin(),
                                           valid.begin() + static_cast<std::ptrdiff_t>(length));
            if (length + 3 >= valid.size() && valid[28] == 24)
                continue; // only the padding of the last row is missing, which is accepted
            EXPECT_FALSE(DecodeBmp(cut.data(), cut.size(), image, Limit)) << "length " << length;
        }
        // Single-byte corruptions anywhere in the headers and palette either decode or are refused.
        for (size_t at = 0; at < 14 + 40 + 16; ++at) {
            for (const uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
                std::vector<uint8_t> bytes = valid;
                bytes[at] = value;
                if (DecodeBmp(bytes.data(), bytes.size(), image, Limit)) {
                    EXPECT_EQ(image.Pixels.size(), static_cast<size_t>(image.Width) * image.Height);
                }
            }
        }
    }
}

class BmpFileFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        FFolder = std::filesystem::temp_directory_path() /
                  ("gw-bmp-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FFolder);
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (FFolder / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::filesystem::path FFolder;
};

TEST_F(BmpFileFilesTest, PictureReadsBitmapFilesAndIsEmptyAfterAFailure) {
    TBitmap32 picture;
    ASSERT_TRUE(picture.LoadFromFile(Write("picture.bmp", Picture24(-2).Bytes())));
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 2);
    EXPECT_EQ(std::vector<uint32_t>(picture.Bits(), picture.Bits() + 6), Expected24);

    EXPECT_FALSE(picture.LoadFromFile((FFolder / "missing.bmp").string()));
    EXPECT_TRUE(picture.Empty());
    ASSERT_TRUE(picture.LoadFromFile(Write("again.bmp", Picture8().Bytes())));
    EXPECT_FALSE(picture.LoadFromFile(Write("text.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'})));
    EXPECT_TRUE(picture.Empty());
    EXPECT_FALSE(picture.LoadFromFile(Write("empty.bmp", {})));
    EXPECT_FALSE(picture.LoadFromFile(FFolder.string())) << "a folder";
}

TEST_F(BmpFileFilesTest, OnlyRegularFilesAreRead) {
    // A FIFO would block the reader until a writer came; a link to a device would be read without end.
    TFifo fifo((FFolder / "fifo.bmp").string());
    const std::string zero = (FFolder / "zero.bmp").string();
    std::filesystem::create_symlink("/dev/zero", zero);
    TBitmap32 picture;
    EXPECT_FALSE(picture.LoadFromFile(fifo.Path()));
    EXPECT_FALSE(picture.LoadFromFile(zero));
    TBmpImage image;
    EXPECT_FALSE(ReadBmpFile(fifo.Path(), image, Limit));
    EXPECT_EQ(fifo.Unblocked, 0) << "the FIFO was opened for reading";
    // A link to a regular bitmap file is read.
    const std::string real = Write("real.bmp", Picture8().Bytes());
    const std::string link = (FFolder / "link.bmp").string();
    std::filesystem::create_symlink(real, link);
    EXPECT_TRUE(picture.LoadFromFile(link));
}

TEST_F(BmpFileFilesTest, AFileOfMorePixelsThanTheLimitIsRefusedBeforeItsPixelsAreMade) {
    // 65536 x 4097 at one bit per pixel: 33.6 MB of rows, one row more than PM_MAX_PICTURE_PIXELS allows,
    // which would become 1 GiB of 32-bit pixels.
    TBmpBuilder header;
    header.Width = 65536;
    header.Height = 4097;
    header.Bits = 1;
    header.Palette = {0, 0, 0, 0, 255, 255, 255, 0};
    std::vector<uint8_t> bytes = header.Bytes(); // no rows yet
    const size_t stride = 65536 / 8;
    bytes.resize(bytes.size() + stride * 4097, 0x55);
    const std::string path = Write("wide.bmp", bytes);
    TBitmap32 picture;
    EXPECT_FALSE(picture.LoadFromFile(path));
}

} // namespace
