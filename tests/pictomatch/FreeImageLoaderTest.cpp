// The FreeImage binding and the loads built on it, against the real FreeImage library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "HostileFiles.h"
#include "common/FreeImageLoader.h"
#include "common/PictureFile.h"
#include "pictomatch/PictomatchDefs.h"
#include "support/ReadCounter.h"
#include "support/TestPng.h"

namespace {

// Format number used to save the icon below. The loaders are then expected to refuse that file by
// its name.
constexpr int32_t FormatIco = 1;
// Folder of fixture files, given to the build as GW_TEST_FIXTURES.
const std::string Fixtures = GW_TEST_FIXTURES;

// Smooth colours with every alpha level, so conversions and lossy formats can be compared.
TBitmap32 TestPicture(int32_t width, int32_t height) {
    TBitmap32 picture;
    picture.SetSize(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Alpha steps by 7 per column and 3 per row, modulo 256. For example, pixel (37, 0)
            // gets 259 % 256 = 3, so even small pictures cover many alpha levels.
            const uint32_t alpha = static_cast<uint32_t>((x * 7 + y * 3) % 256);
            // Red runs from 0 in the first column to 255 in the last. max(1, ...) keeps a
            // one-column picture from dividing by zero.
            const uint32_t red = static_cast<uint32_t>(x * 255 / std::max(1, width - 1));
            const uint32_t green = static_cast<uint32_t>(y * 255 / std::max(1, height - 1));
            // (x + y) * 127 / (width + height - 2) runs from 0 to 127, so blue stays between 64
            // and 191.
            const uint32_t blue = static_cast<uint32_t>((x + y) * 127 / std::max(1, width + height - 2) + 64);
            picture.ScanLine(y)[x] = (alpha << 24) | (red << 16) | (green << 8) | blue;
        }
    return picture;
}

// Copies the pixels in memory order. Equal vectors mean equal content and pixel count, but the
// widths are not compared.
std::vector<uint32_t> PixelsOf(const TBitmap32& picture) {
    return std::vector<uint32_t>(picture.Bits(), picture.Bits() + picture.Width() * picture.Height());
}

// Sets alpha to 255 on every pixel. This is the expected result for formats and depths that store
// no alpha.
std::vector<uint32_t> Opaque(std::vector<uint32_t> pixels) {
    for (uint32_t& pixel : pixels)
        pixel |= 0xFF000000u;
    return pixels;
}

// Largest difference of any colour channel between two pictures of one size.
int LargestColourDifference(const TBitmap32& a, const TBitmap32& b) {
    int largest = 0;
    for (int32_t i = 0; i < a.Width() * a.Height(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int da = static_cast<int>((a.Bits()[i] >> shift) & 0xFF);
            const int db = static_cast<int>((b.Bits()[i] >> shift) & 0xFF);
            largest = std::max(largest, std::abs(da - db));
        }
    return largest;
}

class FreeImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv(FreeImageLibraryVariable);
        ASSERT_TRUE(LoadFreeImage())
            << "FreeImage could not be bound: install the Debian package libfreeimage3";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        FFolder = std::filesystem::temp_directory_path() /
                  (std::string("gw-freeimage-") + info->name() + "-" + std::to_string(std::rand()));
        std::filesystem::create_directories(FFolder);
    }
    void TearDown() override {
        unsetenv(FreeImageLibraryVariable);
        // The result is not checked. The call only restores the default binding after whatever the
        // test did.
        LoadFreeImage();
        std::filesystem::remove_all(FFolder);
    }

    std::string PathOf(const std::string& name) const { return (FFolder / name).string(); }

    // Saves at an explicit depth (32 unless given). A failure is recorded without ending the test,
    // and the path is returned either way.
    std::string Save(const TBitmap32& picture, const std::string& name, int32_t format, int32_t bits = 32) {
        const std::string path = PathOf(name);
        EXPECT_TRUE(SavePictureFileWithDepth(picture, path, format, 0, bits)) << name;
        return path;
    }

    // A missing file gives an empty vector. DamagedAndMissingFilesFail relies on this to skip the
    // memory load for it.
    static std::vector<uint8_t> ReadBytes(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
    }
    // Creates or truncates the file and writes exactly the given bytes.
    void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path FFolder;
};

// A PNG round trip must keep every pixel, alpha included, with rows in their order.
TEST_F(FreeImageLoaderTest, PngKeepsAlphaAndReportsFormatAndSize) {
    const TBitmap32 original = TestPicture(37, 23);
    const std::string path = Save(original, "alpha.png", FIF_PNG_);
    TBitmap32 loaded;
    int32_t format = 0, width = 0, height = 0;
    ASSERT_TRUE(LoadPictureFile(path, loaded, format, width, height, 0));
    EXPECT_EQ(format, FIF_PNG_);
    EXPECT_EQ(width, 37);
    EXPECT_EQ(height, 23);
    EXPECT_EQ(PixelsOf(loaded), PixelsOf(original)) << "rows in order and alpha kept";

    // The format comes from the content first, the name second.
    const std::string disguised = PathOf("alpha.dat");
    std::filesystem::copy_file(path, disguised);
    EXPECT_EQ(GetPictureFileType(disguised), FIF_PNG_);
    // For missing files, the format can only come from the extension.
    EXPECT_EQ(GetPictureFileType(PathOf("missing.png")), FIF_PNG_);
    EXPECT_EQ(GetPictureFileType(PathOf("missing.tga")), FIF_TARGA_);
    EXPECT_EQ(GetPictureFileType(PathOf("missing.nothing")), FIF_UNKNOWN_);
    // The .png sits on a folder name, not on the file name, so the result is unknown. Only the
    // last name's extension counts.
    EXPECT_EQ(GetPictureFileType(PathOf("folder.png/missing")), FIF_UNKNOWN_);
}

TEST_F(FreeImageLoaderTest, JpegIsOpaqueAndSizeHintReportsTheStoredSize) {
    const TBitmap32 original = TestPicture(400, 300);
    const std::string path = PathOf("photo.jpg");
    // JPEG stores no alpha, so every loaded pixel is checked to be opaque. The lossy colours are
    // allowed to differ by up to 24 per channel.
    ASSERT_TRUE(SavePictureFile(original, path, FIF_JPEG_, 0)) << "JPEG cannot store 32 bits; 24 are saved";

    TBitmap32 loaded;
    int32_t format = 0, width = 0, height = 0;
    ASSERT_TRUE(LoadPictureFile(path, loaded, format, width, height, 0));
    EXPECT_EQ(format, FIF_JPEG_);
    ASSERT_EQ(loaded.Width(), 400);
    ASSERT_EQ(loaded.Height(), 300);
    const std::vector<uint32_t> pixels = PixelsOf(loaded);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p >> 24 == 0xFF; }));
    EXPECT_LE(LargestColourDifference(loaded, original), 24);

    // With a hint the decoder may deliver a smaller picture; the size as read is the stored one.
    ASSERT_TRUE(LoadPictureFile(path, loaded, format, width, height, 100));
    EXPECT_LT(loaded.Width(), 400);
    EXPECT_GE(loaded.Width(), 100);
    // 400 by 300 is 4:3, so width × 3 == height × 4 checks that the smaller picture (200 by 150,
    // for example) kept the aspect.
    EXPECT_EQ(loaded.Width() * 3, loaded.Height() * 4);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
}

// Each bitmap is read through FreeImage and through TBitmap32::LoadFromFile, and both results must
// be identical. The 32- and 24-bit saves match the original colours exactly, and the 8-bit save is
// allowed a difference of up to 48. Fixtures with no original are marked -1.
TEST_F(FreeImageLoaderTest, BitmapFilesOfEveryDepthMatchThePlatformReader) {
    const TBitmap32 original = TestPicture(13, 7);
    struct TCase {
        std::string Path;
        int ExpectedDifference; // from the original, -1 when not comparable
    };
    const std::vector<TCase> cases = {
        {Save(original, "depth32.bmp", FIF_BMP_, 32), 0},
        {Save(original, "depth24.bmp", FIF_BMP_, 24), 0},
        {Save(original, "depth8.bmp", FIF_BMP_, 8), 48},
        {Fixtures + "/bmp1-palette.bmp", -1},
        {Fixtures + "/bmp4-palette.bmp", -1},
        {Fixtures + "/bmp16-555.bmp", -1},
        {Fixtures + "/bmp16-565.bmp", -1},
    };
    for (const TCase& c : cases) {
        TBitmap32 throughFreeImage, throughPlatform;
        int32_t format = 0, width = 0, height = 0;
        ASSERT_TRUE(LoadPictureFile(c.Path, throughFreeImage, format, width, height, 0)) << c.Path;
        ASSERT_TRUE(throughPlatform.LoadFromFile(c.Path)) << c.Path;
        EXPECT_EQ(format, FIF_BMP_);
        ASSERT_EQ(throughFreeImage.Width(), throughPlatform.Width()) << c.Path;
        ASSERT_EQ(throughFreeImage.Height(), throughPlatform.Height()) << c.Path;
        EXPECT_EQ(PixelsOf(throughFreeImage), PixelsOf(throughPlatform)) << c.Path;
        if (c.ExpectedDifference >= 0) {
            EXPECT_LE(LargestColourDifference(throughFreeImage, original), c.ExpectedDifference) << c.Path;
        }
    }
    // Only 32-bit files carry alpha; the others are opaque.
    TBitmap32 loaded;
    ASSERT_TRUE(loaded.LoadFromFile(cases[0].Path));
    EXPECT_EQ(PixelsOf(loaded), PixelsOf(original));
    ASSERT_TRUE(loaded.LoadFromFile(cases[1].Path));
    EXPECT_EQ(PixelsOf(loaded), Opaque(PixelsOf(original)));
    // Five- and six-bit channels: full scale stays full scale.
    ASSERT_TRUE(loaded.LoadFromFile(Fixtures + "/bmp16-565.bmp"));
    EXPECT_EQ(PixelsOf(loaded), std::vector<uint32_t>({0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                                       0xFF848284u, 0xFF080408u, 0xFF1045A5u, 0xFFAD796Bu}));
}

// Both fixtures are formats FreeImage identifies, at depths the loader does not turn into
// pictures. The load must fail, report the format, and leave the 2 by 2 picture empty.
TEST_F(FreeImageLoaderTest, DepthsThatAreNotPicturesFail) {
    for (const char* name : {"/rgb48.png", "/gray-float.pfm"}) {
        TBitmap32 loaded;
        loaded.SetSize(2, 2);
        int32_t format = 0, width = 0, height = 0;
        EXPECT_FALSE(LoadPictureFile(Fixtures + name, loaded, format, width, height, 0)) << name;
        EXPECT_NE(format, FIF_UNKNOWN_) << name << " is a format FreeImage reads";
        EXPECT_TRUE(loaded.Empty()) << name;
    }
}

// The icon, its upper-case name and an .ani copy are refused by GetPictureFileType and by both
// file loads. The same bytes load from memory, where there is no name to refuse.
TEST_F(FreeImageLoaderTest, IconsAreRefusedByNameWhileFreeImageCouldReadThem) {
    const TBitmap32 original = TestPicture(16, 16);
    const std::string path = Save(original, "icon.ico", FormatIco);
    const std::string upper = PathOf("ICON.ICO");
    const std::string animated = PathOf("cursor.ani");
    std::filesystem::copy_file(path, upper);
    std::filesystem::copy_file(path, animated);
    for (const std::string& name : {path, upper, animated}) {
        EXPECT_EQ(GetPictureFileType(name), FIF_UNKNOWN_) << name;
        TBitmap32 loaded;
        int32_t format = 0, width = 0, height = 0;
        EXPECT_FALSE(LoadPictureFile(name, loaded, format, width, height, 0)) << name;
        EXPECT_FALSE(LoadPictureFileResized(name, loaded, 8, 8, 0, width, height, false, format)) << name;
    }
    const std::vector<uint8_t> bytes = ReadBytes(path);
    TBitmap32 fromMemory;
    ASSERT_TRUE(LoadPictureMemory(bytes.data(), bytes.size(), fromMemory));
    EXPECT_EQ(PixelsOf(fromMemory), PixelsOf(original));
}

// File loads round sizes and never enlarge. A 400 square fitted into 100 by 50 becomes 50 by 50.
// 300 by 200 into 100 square gives 200 × 100 / 300 = 66.67, which rounds to 67. Without the aspect
// kept, 50 by 40 is stretched to 100 by 100. ReadWidth and ReadHeight are the stored sizes.
TEST_F(FreeImageLoaderTest, ResizedFileLoadsHitTheTargetOrKeepTheAspect) {
    const std::string square = Save(TestPicture(400, 400), "square.png", FIF_PNG_);
    const std::string wide = Save(TestPicture(300, 200), "wide.png", FIF_PNG_);
    const std::string small = Save(TestPicture(50, 40), "small.png", FIF_PNG_);
    struct TCase {
        std::string Path;
        int32_t TargetWidth, TargetHeight;
        bool KeepAspect;
        int32_t Width, Height, ReadWidth, ReadHeight;
    };
    const TCase cases[] = {
        {square, 100, 50, false, 100, 50, 400, 400}, {square, 100, 50, true, 50, 50, 400, 400},
        {wide, 100, 100, true, 100, 67, 300, 200}, // 66.67 rounds
        {small, 100, 100, true, 50, 40, 50, 40},   // never enlarged
        {small, 100, 100, false, 100, 100, 50, 40},
    };
    for (const TCase& c : cases) {
        TBitmap32 loaded;
        int32_t format = 0, width = 0, height = 0;
        ASSERT_TRUE(LoadPictureFileResized(c.Path, loaded, c.TargetWidth, c.TargetHeight, 1, width, height,
                                           c.KeepAspect, format))
            << c.Path;
        EXPECT_EQ(format, FIF_PNG_);
        EXPECT_EQ(loaded.Width(), c.Width) << c.Path << " keep " << c.KeepAspect;
        EXPECT_EQ(loaded.Height(), c.Height) << c.Path << " keep " << c.KeepAspect;
        EXPECT_EQ(width, c.ReadWidth);
        EXPECT_EQ(height, c.ReadHeight);
    }
    // Every documented filter works; a target without area does not.
    for (int32_t filter = 0; filter <= 5; ++filter) {
        TBitmap32 loaded;
        int32_t format = 0, width = 0, height = 0;
        EXPECT_TRUE(LoadPictureFileResized(square, loaded, 30, 20, filter, width, height, false, format))
            << filter;
        EXPECT_EQ(loaded.Width(), 30);
    }
    TBitmap32 loaded;
    int32_t format = 0, width = 0, height = 0;
    // A target width of 0 has no area, so the load fails.
    EXPECT_FALSE(LoadPictureFileResized(square, loaded, 0, 20, 0, width, height, false, format));
    EXPECT_EQ(width, 400) << "the size as read is reported even when the rescale fails";
}

TEST_F(FreeImageLoaderTest, MemoryLoads) {
    const TBitmap32 original = TestPicture(400, 400);
    const std::vector<uint8_t> png = ReadBytes(Save(original, "memory.png", FIF_PNG_));
    TBitmap32 loaded;
    ASSERT_TRUE(LoadPictureMemory(png.data(), png.size(), loaded));
    EXPECT_EQ(PixelsOf(loaded), PixelsOf(original));

    int32_t width = 0, height = 0;
    // Without the aspect kept, the target is hit exactly. With it, the same 400 square fits inside
    // 100 by 50 as 50 by 50.
    ASSERT_TRUE(LoadPictureMemoryResized(png.data(), png.size(), loaded, 100, 50, 0, false, width, height));
    EXPECT_EQ(loaded.Width(), 100);
    EXPECT_EQ(loaded.Height(), 50);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 400);
    ASSERT_TRUE(LoadPictureMemoryResized(png.data(), png.size(), loaded, 100, 50, 0, true, width, height));
    EXPECT_EQ(loaded.Width(), 50);
    EXPECT_EQ(loaded.Height(), 50);

    // With the aspect kept, sizes are truncated and small pictures are enlarged.
    const std::vector<uint8_t> wide = ReadBytes(Save(TestPicture(300, 200), "wide.png", FIF_PNG_));
    ASSERT_TRUE(LoadPictureMemoryResized(wide.data(), wide.size(), loaded, 100, 100, 0, true, width, height));
    EXPECT_EQ(loaded.Width(), 100);
    // The same 300 by 200 file gives 66 from memory, where the file load above gave 67.
    EXPECT_EQ(loaded.Height(), 66);
    // 22 x 30/44 is exactly 15, which a floating-point factor would truncate to 14.
    const std::vector<uint8_t> exact = ReadBytes(Save(TestPicture(44, 22), "exact.png", FIF_PNG_));
    ASSERT_TRUE(
        LoadPictureMemoryResized(exact.data(), exact.size(), loaded, 30, 100, 0, true, width, height));
    EXPECT_EQ(loaded.Width(), 30);
    EXPECT_EQ(loaded.Height(), 15);
    ASSERT_TRUE(
        LoadPictureMemoryResized(wide.data(), wide.size(), loaded, 600, 1000, 0, true, width, height));
    EXPECT_EQ(loaded.Width(), 600);
    EXPECT_EQ(loaded.Height(), 400);

    // 500 bytes of one value, half a PNG, a null pointer and a zero length must all fail. The
    // first failure empties the picture that the previous loads filled.
    const std::vector<uint8_t> garbage(500, 0x5A);
    const std::vector<uint8_t> half(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    EXPECT_FALSE(LoadPictureMemory(garbage.data(), garbage.size(), loaded));
    EXPECT_TRUE(loaded.Empty());
    EXPECT_FALSE(LoadPictureMemory(half.data(), half.size(), loaded));
    EXPECT_FALSE(LoadPictureMemory(nullptr, png.size(), loaded));
    EXPECT_FALSE(LoadPictureMemory(png.data(), 0, loaded));
    EXPECT_FALSE(LoadPictureMemoryResized(half.data(), half.size(), loaded, 10, 10, 0, false, width, height));
    EXPECT_FALSE(LoadPictureMemoryResized(nullptr, 0, loaded, 10, 10, 0, false, width, height));
}

TEST_F(FreeImageLoaderTest, DamagedAndMissingFilesFail) {
    const std::vector<uint8_t> png = ReadBytes(Save(TestPicture(64, 64), "good.png", FIF_PNG_));
    const std::string truncated = PathOf("truncated.png");
    WriteBytes(truncated,
               std::vector<uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)));
    const std::string headerOnly = PathOf("header-only.png");
    WriteBytes(headerOnly, std::vector<uint8_t>(png.begin(), png.begin() + 40));
    const std::string empty = PathOf("empty.png");
    WriteBytes(empty, {});
    const std::string text = PathOf("text.jpg");
    WriteBytes(text, std::vector<uint8_t>(300, 'x'));
    std::vector<uint8_t> corrupt = png;
    // Flips every seventh byte from byte 40 on, leaving the first 40 bytes as saved, as in
    // header-only.png.
    for (size_t i = 40; i < corrupt.size(); i += 7)
        corrupt[i] ^= 0xA5;
    const std::string scrambled = PathOf("scrambled.png");
    WriteBytes(scrambled, corrupt);

    for (const std::string& path : {truncated, headerOnly, empty, text, scrambled, PathOf("missing.png")}) {
        TBitmap32 loaded;
        // The picture is filled beforehand, so the check after the load shows that a failure
        // empties it.
        loaded.SetSize(3, 3);
        int32_t format = 0, width = 0, height = 0;
        EXPECT_FALSE(LoadPictureFile(path, loaded, format, width, height, 0)) << path;
        EXPECT_TRUE(loaded.Empty()) << path;
        EXPECT_FALSE(LoadPictureFileResized(path, loaded, 10, 10, 0, width, height, true, format)) << path;
        const std::vector<uint8_t> bytes = ReadBytes(path);
        // The empty file and the missing one both give no bytes, so neither is tried from memory.
        if (!bytes.empty()) {
            EXPECT_FALSE(LoadPictureMemory(bytes.data(), bytes.size(), loaded)) << path;
        }
    }
}

// Why a file is not read, in the loader's own order: the file, its format, its declared size, its pixels.
TEST_F(FreeImageLoaderTest, TheReasonAFileIsNotReadIsFoundOut) {
    const std::vector<uint8_t> png = ReadBytes(Save(TestPicture(64, 64), "good.png", FIF_PNG_));
    const std::string truncated = PathOf("truncated.png");
    WriteBytes(truncated,
               std::vector<uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)));
    const std::string empty = PathOf("empty.png");
    WriteBytes(empty, {});
    const std::string text = PathOf("notes.txt");
    WriteBytes(text, std::vector<uint8_t>(300, 'x'));
    // The first of the oversized fixtures, whose refusal text is checked separately below.
    const std::string oversized = OversizedPictureFixtures().front();
    struct TCase {
        std::string Path;
        TPictureRefusal::TReason Reason;
        std::string Text;
    };
    const TCase cases[] = {
        {PathOf("good.png"), TPictureRefusal::prNone, ""},
        {PathOf("missing.png"), TPictureRefusal::prMissing, "the file does not exist"},
        {PathOf(""), TPictureRefusal::prNotRegularFile, "it is not a regular file"},
        {empty, TPictureRefusal::prEmpty, "the file is empty"},
        {text, TPictureRefusal::prUnknownFormat, "it is not a picture of a known format"},
        {truncated, TPictureRefusal::prDamaged, "damaged or truncated PNG picture"},
        {oversized, TPictureRefusal::prTooManyPixels, ""},
    };
    for (const TCase& c : cases) {
        const TPictureRefusal refusal = PictureFileRefusal(c.Path);
        EXPECT_EQ(refusal.Reason, c.Reason) << c.Path;
        // The text is checked only where the case gives one, and for prNone, where it must be
        // empty. The oversized text depends on the fixture's size.
        if (!c.Text.empty() || c.Reason == TPictureRefusal::prNone) {
            EXPECT_EQ(PictureRefusalText(refusal), c.Text) << c.Path;
        }
    }
    const TPictureRefusal tooMany = PictureFileRefusal(oversized);
    // The product is taken as 64-bit values and must exceed the pixel limit.
    EXPECT_GT(tooMany.Width * tooMany.Height, uint64_t{PM_MAX_PICTURE_PIXELS});
    // The number in the text is the limit itself: 1 << 28 is 268435456.
    EXPECT_EQ(PictureRefusalText(tooMany), std::to_string(tooMany.Width) + " x " +
                                               std::to_string(tooMany.Height) +
                                               " pixels is more than allowed (268435456)");
}

TEST_F(FreeImageLoaderTest, TheLimitHoldsAWholeDesktopOfEightK) {
    EXPECT_EQ(PM_MAX_PICTURE_PIXELS, 1 << 28);
    // 61440 × 4320 = 265420800 pixels, which is under the limit of 268435456.
    EXPECT_TRUE(PictureSizeAllowed(8 * 7680, 4320)) << "eight 8K monitors side by side";
    EXPECT_TRUE(PictureSizeAllowed(4 * 7680, 2 * 4320)) << "eight 8K monitors in two rows";
    // 16384 × 16384 is exactly 1 << 28, so it is allowed. One more row, below, is over the limit
    // by 16384 pixels.
    EXPECT_TRUE(PictureSizeAllowed(16384, 16384));
    EXPECT_TRUE(PictureSizeAllowed(1, PM_MAX_PICTURE_PIXELS));
    EXPECT_FALSE(PictureSizeAllowed(16384, 16385));
    EXPECT_FALSE(PictureSizeAllowed(PM_MAX_PICTURE_PIXELS + int64_t{1}, 1));
    // 65535 × 65535 is about 4.29 billion pixels, 16 times the limit.
    EXPECT_FALSE(PictureSizeAllowed(65535, 65535));
    EXPECT_FALSE(PictureSizeAllowed(0, 5));
    EXPECT_FALSE(PictureSizeAllowed(-4, -4));
    // The product of these sizes does not fit in 64 bits, and the call must still refuse them.
    EXPECT_FALSE(PictureSizeAllowed(INT64_MAX, INT64_MAX));
}

TEST_F(FreeImageLoaderTest, AVirtualDesktopOfSeveralEightKMonitorsLoads) {
    // 15360 x 8640, four 8K monitors (132 710 400 pixels, 530 MB as 32-bit pixels): white with a black row
    // every 64 rows, as a 1-bit PNG of 27 KB. Eight of them fit the limit too (see above).
    TBitmap32 loaded;
    int32_t format = 0, width = 0, height = 0;
    ASSERT_TRUE(
        LoadPictureFile(Fixtures + "/desktop-four-8k-15360x8640.png", loaded, format, width, height, 0));
    ASSERT_EQ(loaded.Width(), 15360);
    ASSERT_EQ(loaded.Height(), 8640);
    // Row 0 is a multiple of 64, so it is black. Row 8639 is not, so its pixels are white. Row
    // 6400 is 64 × 100, so it is black.
    EXPECT_EQ(loaded.Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(loaded.Pixel(15359, 8639), 0xFFFFFFFFu);
    EXPECT_EQ(loaded.Pixel(9000, 64 * 100), 0xFF000000u);
}

TEST_F(FreeImageLoaderTest, PicturesDeclaringMoreThanTheLimitAreRefusedBeforeDecoding) {
    // Decoded, these files took FreeImage from 0.7 s and 50 MB (the PNG, then 1 GiB as 32-bit pixels) up to
    // 99 s and 16.8 GB (the 48-byte BMP), and every one of them loaded.
    for (const std::string& path : OversizedPictureFixtures()) {
        TBitmap32 loaded;
        // The format starts as unknown, so EXPECT_NE proves that the refusing load still set it.
        int32_t format = FIF_UNKNOWN_, width = 0, height = 0;
        // Each oversized file must fail through all four loads, from a file and from memory, with
        // and without resizing.
        EXPECT_FALSE(LoadPictureFile(path, loaded, format, width, height, 0)) << path;
        EXPECT_NE(format, FIF_UNKNOWN_) << path << " is a picture FreeImage knows";
        EXPECT_TRUE(loaded.Empty()) << path;
        EXPECT_FALSE(LoadPictureFileResized(path, loaded, 10, 10, 0, width, height, false, format)) << path;
        const std::vector<uint8_t> bytes = ReadBytes(path);
        EXPECT_FALSE(LoadPictureMemory(bytes.data(), bytes.size(), loaded)) << path;
        EXPECT_FALSE(
            LoadPictureMemoryResized(bytes.data(), bytes.size(), loaded, 10, 10, 0, true, width, height))
            << path;
    }
}

TEST_F(FreeImageLoaderTest, DeclaredSizesAreReadFromTheHeaderAlone) {
    const std::string png = Save(TestPicture(37, 23), "small.png", FIF_PNG_);
    const std::string gif = Save(TestPicture(21, 13), "small.gif", FIF_GIF_, 8);
    const std::string bmp = Save(TestPicture(12, 9), "small.bmp", FIF_BMP_, 24);
    const std::string jpeg = PathOf("photo.jpg");
    ASSERT_TRUE(SavePictureFile(TestPicture(40, 30), jpeg, FIF_JPEG_, 0));
    const std::string large = PathOf("declares-16384x16384.png");
    std::ofstream(large, std::ios::binary) << PngDeclaring(16384, 16384, 4 << 20);
    const std::string sparse = PathOf("sparse.png");
    // A 1 GiB sparse file with no content has no header to declare a size. Reading it in full
    // would exceed the 1 MiB allowed below.
    WriteSparseFile(sparse, {}, uint64_t{1} << 30);
    const std::string text = PathOf("text.png");
    WriteBytes(text, std::vector<uint8_t>(300, 'x'));
    const struct {
        std::string Path;
        bool WithFreeImage;
        bool Declared;
        int32_t Width, Height;
    } cases[] = {
        {png, true, true, 37, 23},
        {gif, true, true, 21, 13},
        {bmp, true, true, 12, 9},
        {jpeg, true, true, 40, 30},
        {large, true, true, 16384, 16384},
        {Fixtures + "/hostile-65535x65535.gif", true, true, 65535, 65535},
        {Fixtures + "/hostile-16384x16385.png", true, true, 16384, 16385},
        {sparse, true, false, 0, 0},
        {text, true, false, 0, 0},
        {PathOf("missing.png"), true, false, 0, 0},
        // Without FreeImage only what the platform reader reads: Windows bitmaps.
        {bmp, false, true, 12, 9},
        {Fixtures + "/hostile-core-65535x65535.bmp", false, true, 65535, 65535},
        {png, false, false, 0, 0},
    };
    ASSERT_GT(BytesReadSoFar(), 0u) << "the kernel's per-thread I/O counts (/proc/thread-self/io) are needed";
    for (const auto& c : cases) {
        // From the first platform-only case, FreeImage is bound to libm, which lacks its
        // functions, so binding fails. It stays unbound for the remaining cases, which are all
        // platform-only. TearDown restores the binding.
        if (!c.WithFreeImage && FreeImageAvailable()) {
            setenv(FreeImageLibraryVariable, "libm.so.6", 1);
            ASSERT_FALSE(LoadFreeImage());
        }
        const uint64_t before = BytesReadSoFar();
        // The sizes start at -1, so cases without a declared size show that the call sets them to
        // 0.
        int32_t width = -1, height = -1;
        EXPECT_EQ(GetPictureFileDeclaredSize(c.Path, width, height), c.Declared) << c.Path;
        EXPECT_EQ(width, c.Width) << c.Path;
        EXPECT_EQ(height, c.Height) << c.Path;
        // Per-thread I/O counters before and after the call must differ by less than 1 MiB, even
        // for the 16384 square and the 1 GiB sparse file.
        EXPECT_LT(BytesReadSoFar() - before, uint64_t{1} << 20) << c.Path << ": read beyond its header";
    }
}

TEST_F(FreeImageLoaderTest, FilesOfManyPiecesLoadAsTheirBytesDoFromMemory) {
    // Larger than several pieces of reading (noise does not compress), so the header's pieces and the rest
    // are put together.
    TBitmap32 original = TestPicture(400, 211);
    std::mt19937 random(5);
    // Noise is XORed into the colour bytes only. Alpha is unchanged, and the data cannot be
    // compressed.
    for (int32_t i = 0; i < original.Width() * original.Height(); ++i)
        original.Bits()[i] ^= random() & 0x00FFFFFFu;
    const std::string png = Save(original, "large.png", FIF_PNG_);
    const std::string bmp = Save(original, "large.bmp", FIF_BMP_, 24);
    for (const std::string& path : {png, bmp}) {
        const std::vector<uint8_t> bytes = ReadBytes(path);
        // The file must span more than three chunks of TPictureFile::ChunkSize, so the loader
        // joins several pieces.
        ASSERT_GT(bytes.size(), 3 * TPictureFile::ChunkSize) << path;
        TBitmap32 fromFile;
        TBitmap32 fromMemory;
        int32_t format = 0, width = 0, height = 0;
        ASSERT_TRUE(LoadPictureFile(path, fromFile, format, width, height, 0)) << path;
        ASSERT_TRUE(LoadPictureMemory(bytes.data(), bytes.size(), fromMemory)) << path;
        EXPECT_EQ(PixelsOf(fromFile), PixelsOf(fromMemory)) << path;
        // The PNG keeps alpha. The 24-bit bitmap loads opaque.
        EXPECT_EQ(PixelsOf(fromFile), path == png ? PixelsOf(original) : Opaque(PixelsOf(original))) << path;
    }
    // The platform reader puts the bitmap together the same way.
    TBitmap32 platform;
    ASSERT_TRUE(platform.LoadFromFile(bmp));
    EXPECT_EQ(PixelsOf(platform), Opaque(PixelsOf(original)));
}

TEST_F(FreeImageLoaderTest, ResizeTargetsAndHandlesBeyondTheLimitAreRefused) {
    const std::vector<uint8_t> png = ReadBytes(Save(TestPicture(8, 8), "small.png", FIF_PNG_));
    const std::string path = PathOf("small.png");
    TBitmap32 loaded;
    int32_t format = 0, width = 0, height = 0;
    // A 65535 square target is over the limit and is refused for both the file and the memory
    // load. The 16 by 16 load from the same file works, so the refusal comes from the target size.
    EXPECT_FALSE(LoadPictureFileResized(path, loaded, 65535, 65535, 0, width, height, false, format));
    EXPECT_FALSE(
        LoadPictureMemoryResized(png.data(), png.size(), loaded, 65535, 65535, 0, false, width, height));
    ASSERT_TRUE(LoadPictureFileResized(path, loaded, 16, 16, 0, width, height, false, format));
    // A handle claiming more rows than the limit is refused before anything is read from it.
    uint32_t pixel = 0;
    // Width 1, one row over the limit, 32 bits, a stride of 4, and a single pixel in memory. The
    // handle must be refused before any row is read.
    const TBitmapHandleRecord tall{1, PM_MAX_PICTURE_PIXELS + 1, 32, 4, &pixel};
    EXPECT_EQ(BitmapHandleToDib(&tall), nullptr);
    EXPECT_FALSE(LoadPictureBitmapHandle(&tall, loaded));
}

TEST_F(FreeImageLoaderTest, GifSizeIsReadWithoutDecodingAndOtherUnsizableFormatsAreRefused) {
    const TBitmap32 original = TestPicture(21, 13);
    const std::string gif = Save(original, "small.gif", FIF_GIF_, 8);
    TBitmap32 loaded;
    int32_t format = 0, width = 0, height = 0;
    ASSERT_TRUE(LoadPictureFile(gif, loaded, format, width, height, 0));
    EXPECT_EQ(format, FIF_GIF_);
    EXPECT_EQ(loaded.Width(), 21);
    EXPECT_EQ(loaded.Height(), 13);
    const std::vector<uint8_t> bytes = ReadBytes(gif);
    ASSERT_TRUE(LoadPictureMemory(bytes.data(), bytes.size(), loaded));
    // Every cut of the file is refused or read, never more than it declares.
    for (size_t length = 1; length < bytes.size(); length += 7) {
        if (LoadPictureMemory(bytes.data(), length, loaded)) {
            EXPECT_LE(loaded.Width(), 21);
        }
    }
    // Wireless bitmaps: FreeImage reads no header alone and the library has no reader for their size.
    // This one is 16 x 8 (type 0, no extension headers, width, height, then eight rows of two bytes).
    std::vector<uint8_t> wbmpBytes = {0, 0, 16, 8};
    wbmpBytes.resize(4 + 16, 0x5A);
    const std::string wbmp = PathOf("small.wbmp");
    WriteBytes(wbmp, wbmpBytes);
    EXPECT_FALSE(LoadPictureFile(wbmp, loaded, format, width, height, 0));
    // The format is identified, yet the load fails.
    EXPECT_EQ(format, FIF_WBMP_);
}

TEST_F(FreeImageLoaderTest, OnlyRegularFilesAreOpened) {
    // A FIFO would block the load until a writer came; a device link would be read without end.
    TFifo fifo(PathOf("fifo.png"));
    const std::string zero = PathOf("zero.png");
    // A link to /dev/zero, which is not a regular file.
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::string folder = PathOf("folder.png");
    std::filesystem::create_directories(folder);
    for (const std::string& path : {fifo.Path(), zero, folder}) {
        // All three paths get PNG from their names. Each must still fail through both FreeImage
        // loads and the platform reader.
        EXPECT_EQ(GetPictureFileType(path), FIF_PNG_) << path << ": by its name only";
        TBitmap32 loaded;
        int32_t format = 0, width = 0, height = 0;
        EXPECT_FALSE(LoadPictureFile(path, loaded, format, width, height, 0)) << path;
        EXPECT_FALSE(LoadPictureFileResized(path, loaded, 5, 5, 0, width, height, false, format)) << path;
        EXPECT_FALSE(loaded.LoadFromFile(path)) << path << " through the platform reader";
    }
    EXPECT_EQ(fifo.Unblocked, 0) << "the FIFO was opened for reading";
    // A link to a regular picture file is a regular file.
    const std::string png = Save(TestPicture(5, 4), "real.png", FIF_PNG_);
    const std::string link = PathOf("link.png");
    // A link whose target is a regular file loads like the file itself.
    std::filesystem::create_symlink(png, link);
    TBitmap32 loaded;
    int32_t format = 0, width = 0, height = 0;
    EXPECT_TRUE(LoadPictureFile(link, loaded, format, width, height, 0));
}

TEST_F(FreeImageLoaderTest, BitmapHandles) {
    TBitmap32 original = TestPicture(400, 400);
    const TBitmapHandleRecord handle = original.Handle();
    TBitmap32 loaded;
    ASSERT_TRUE(LoadPictureBitmapHandle(&handle, loaded));
    EXPECT_EQ(PixelsOf(loaded), PixelsOf(original)) << "32-bit handles keep alpha";

    // A handle is always fitted inside the target with its aspect kept and truncated sizes.
    int32_t width = 0, height = 0;
    // 400 by 400 fitted into 100 by 50 becomes 50 by 50. The width and height report the handle's
    // own size.
    ASSERT_TRUE(LoadPictureBitmapHandleResized(&handle, loaded, 100, 50, 0, width, height));
    EXPECT_EQ(loaded.Width(), 50);
    EXPECT_EQ(loaded.Height(), 50);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 400);
    TBitmap32 wide = TestPicture(300, 200);
    const TBitmapHandleRecord wideHandle = wide.Handle();
    ASSERT_TRUE(LoadPictureBitmapHandleResized(&wideHandle, loaded, 100, 100, 0, width, height));
    EXPECT_EQ(loaded.Width(), 100);
    // 300 by 200 into a 100 square gives 200 × 100 / 300 = 66.67, truncated to 66.
    EXPECT_EQ(loaded.Height(), 66);
    ASSERT_TRUE(LoadPictureBitmapHandleResized(&wideHandle, loaded, 900, 900, 0, width, height));
    // 900 / 300 is a factor of 3, so the height becomes 600.
    EXPECT_EQ(loaded.Width(), 900) << "enlarged";
    EXPECT_EQ(loaded.Height(), 600);

    // 24 bits with padded rows become opaque pixels of the same colours.
    const TBitmap32 small = TestPicture(5, 3);
    // Five pixels of 3 bytes take 15 bytes. The stride is 20, so each row ends with 5 padding
    // bytes of 0xEE that must not show in the result.
    std::vector<uint8_t> bytes24(3 * 20, 0xEE);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                bytes24[y * 20 + x * 3 + c] = static_cast<uint8_t>(small.Pixel(x, y) >> (8 * c));
    const TBitmapHandleRecord handle24{5, 3, 24, 20, bytes24.data()};
    ASSERT_TRUE(LoadPictureBitmapHandle(&handle24, loaded));
    EXPECT_EQ(PixelsOf(loaded), Opaque(PixelsOf(small)));

    uint32_t pixel = 0;
    // In order: 16 and 8 bits per pixel, null pixels, zero width, negative height, and a 2-pixel
    // 32-bit row (8 bytes) with a stride of only 4.
    const TBitmapHandleRecord invalid[] = {
        {1, 1, 16, 4, &pixel}, {1, 1, 8, 4, &pixel},   {1, 1, 32, 4, nullptr},
        {0, 1, 32, 4, &pixel}, {1, -1, 32, 4, &pixel}, {2, 1, 32, 4, &pixel},
    };
    for (const TBitmapHandleRecord& record : invalid) {
        EXPECT_EQ(BitmapHandleToDib(&record), nullptr) << record.BitsPerPixel << " " << record.Width;
        EXPECT_FALSE(LoadPictureBitmapHandle(&record, loaded));
        EXPECT_FALSE(LoadPictureBitmapHandleResized(&record, loaded, 10, 10, 0, width, height));
    }
    EXPECT_EQ(BitmapHandleToDib(nullptr), nullptr);
    EXPECT_FALSE(LoadPictureBitmapHandle(nullptr, loaded));
}

TEST_F(FreeImageLoaderTest, RescaleLeavesTheFreeImageCopyToItsOwner) {
    TBitmap32 original = TestPicture(40, 30);
    const TBitmapHandleRecord handle = original.Handle();
    FIBITMAP* dib = BitmapHandleToDib(&handle);
    ASSERT_NE(dib, nullptr);
    TBitmap32 stretched;
    // The same dib is rescaled three times and freed once at the end, so a rescale must leave it
    // to its owner.
    ASSERT_TRUE(RescaleDibToPicture(dib, stretched, 20, 15, 0));
    EXPECT_EQ(stretched.Width(), 20);
    EXPECT_EQ(stretched.Height(), 15);
    ASSERT_TRUE(RescaleDibToPicture(dib, stretched, 40, 30, 0));
    EXPECT_EQ(PixelsOf(stretched), PixelsOf(original)) << "the same size through the box filter is a copy";
    EXPECT_FALSE(RescaleDibToPicture(dib, stretched, 0, 15, 0));
    // A failed rescale empties the picture that the previous call filled.
    EXPECT_TRUE(stretched.Empty());
    EXPECT_FALSE(RescaleDibToPicture(nullptr, stretched, 20, 15, 0));
    UnloadDib(dib);
    UnloadDib(nullptr);
}

TEST_F(FreeImageLoaderTest, WithoutFreeImageOnlyThePlatformReaderWorks) {
    TBitmap32 original = TestPicture(12, 9);
    const std::string bmp = Save(original, "fallback.bmp", FIF_BMP_, 24);
    const std::vector<uint8_t> png = ReadBytes(Save(original, "fallback.png", FIF_PNG_));

    // A library without FreeImage's functions stays loaded but is not used; a missing file binds nothing.
    for (const char* stand_in : {"libm.so.6", "/nonexistent/libfreeimage.so.3"}) {
        setenv(FreeImageLibraryVariable, stand_in, 1);
        EXPECT_FALSE(LoadFreeImage()) << stand_in;
        EXPECT_FALSE(FreeImageAvailable()) << stand_in;
    }

    TBitmap32 loaded;
    int32_t format = 0, width = 0, height = 0;
    // With FreeImage unbound, even the bitmap's type is unknown. Every FreeImage load and the save
    // fail, while the platform reader still reads the bitmap.
    EXPECT_EQ(GetPictureFileType(bmp), FIF_UNKNOWN_);
    EXPECT_FALSE(LoadPictureFile(bmp, loaded, format, width, height, 0));
    EXPECT_FALSE(LoadPictureFileResized(bmp, loaded, 5, 5, 0, width, height, false, format));
    EXPECT_FALSE(LoadPictureMemory(png.data(), png.size(), loaded));
    EXPECT_FALSE(LoadPictureMemoryResized(png.data(), png.size(), loaded, 5, 5, 0, false, width, height));
    const TBitmapHandleRecord handle = original.Handle();
    EXPECT_EQ(BitmapHandleToDib(&handle), nullptr);
    EXPECT_FALSE(LoadPictureBitmapHandle(&handle, loaded));
    EXPECT_FALSE(LoadPictureBitmapHandleResized(&handle, loaded, 5, 5, 0, width, height));
    EXPECT_FALSE(SavePictureFile(original, PathOf("not-written.png"), FIF_PNG_, 0));

    ASSERT_TRUE(loaded.LoadFromFile(bmp));
    EXPECT_EQ(PixelsOf(loaded), Opaque(PixelsOf(original)));

    // Removing the variable and binding again restores FreeImage, and memory loads work again.
    unsetenv(FreeImageLibraryVariable);
    ASSERT_TRUE(LoadFreeImage());
    EXPECT_TRUE(LoadPictureMemory(png.data(), png.size(), loaded));
}

TEST_F(FreeImageLoaderTest, UnloadReleasesOnceAndBindingCanBeRepeated) {
    // SetUp has already bound FreeImage once, so this call binds it a second time.
    EXPECT_TRUE(LoadFreeImage()) << "binding twice replaces the first binding";
    EXPECT_TRUE(FreeImageAvailable());
    EXPECT_TRUE(UnloadFreeImage());
    EXPECT_FALSE(FreeImageAvailable());
    EXPECT_FALSE(UnloadFreeImage()) << "nothing left to release";
    TBitmap32 picture = TestPicture(4, 4);
    const TBitmapHandleRecord handle = picture.Handle();
    // With FreeImage released, a handle cannot be turned into a dib until it is bound again.
    EXPECT_EQ(BitmapHandleToDib(&handle), nullptr);
    ASSERT_TRUE(LoadFreeImage());
    FIBITMAP* dib = BitmapHandleToDib(&handle);
    EXPECT_NE(dib, nullptr);
    UnloadDib(dib);
}

} // namespace
