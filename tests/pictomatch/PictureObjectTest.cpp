// Picture objects through the exports: every source, resizing, the failure codes and what each leaves
// in the caller's record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "HostileFiles.h"
#include "SearchTestSupport.h"
#include "common/FreeImageLoader.h"
#include "library/objects/ImageObject.h"
#include "library/objects/PMStrings.h"
#include "library/objects/PictureObjects.h"
#include "support/ReadCounter.h"
#include "support/TestPng.h"

namespace {

// Each test gets its own folder named after the test, so files written by one test never meet
// another's, and TearDown removes it.
class PictureObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FreeImageAvailable())
            << "FreeImage is not bound: install the Debian package libfreeimage3";
        FFolder =
            std::filesystem::temp_directory_path() /
            ("gw-objects-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(FFolder);
    }
    void TearDown() override {
        // MakeFreeImageUnavailable leaves the variable set, so it is cleared and FreeImage bound
        // again here; otherwise every later test would start without FreeImage and fail its SetUp
        // assertion.
        unsetenv(FreeImageLibraryVariable);
        LoadFreeImage();
        std::filesystem::remove_all(FFolder);
    }

    // The exports take UTF-16 names, so the saved path comes back converted; EXPECT rather than
    // ASSERT lets a failed save show under its name while the test goes on.
    std::u16string Save(const TBitmap32& picture, const std::string& name, int32_t format) {
        const std::string path = (FFolder / name).string();
        EXPECT_TRUE(SavePictureFile(picture, path, format, 0)) << name;
        return Utf8ToUtf16(path);
    }

    static void MakeFreeImageUnavailable() {
        // Pointing the variable at the C math library makes LoadFreeImage bind something that is
        // not FreeImage, which the assertion checks.
        setenv(FreeImageLibraryVariable, "libm.so.6", 1);
        LoadFreeImage();
        ASSERT_FALSE(FreeImageAvailable());
    }

    std::filesystem::path FFolder;
};

// A record freed with the object however the creation ended.
struct TObject {
    TPMObject Record{};
    ~TObject() { Pictomatch_FreeObject(&Record); }
};

TEST_F(PictureObjectTest, FileKeepsAlphaNameSizesAndANewIdentifier) {
    TBitmap32 picture = NoisePicture(40, 30, 1);
    // A fully transparent pixel and a half-transparent one must come back with exactly these
    // values in the held bitmap.
    picture.ScanLine(0)[0] = 0x00000000;
    picture.ScanLine(1)[1] = 0x80FF0000;
    // A name with non-ASCII letters and a space checks that the path survives the UTF-8 to UTF-16
    // round trip.
    const std::u16string name = Save(picture, "ünïcode alpha.png", FIF_PNG_);
    TObject a;
    TObject b;
    // User is the caller's own field; creation must leave it as it was set.
    a.Record.User = reinterpret_cast<void*>(0x1234);
    const TPMCreateObjectParameters none{};
    ASSERT_EQ(Pictomatch_CreateObject(name.c_str(), &a.Record, &none), PM_OK);
    ASSERT_EQ(Pictomatch_CreateObject(name.c_str(), &b.Record, &none), PM_OK);
    EXPECT_EQ(a.Record.Status, PM_OK);
    EXPECT_EQ(std::u16string(a.Record.FileName), name);
    // The record holds its own copy of the name, not the caller's pointer, which may be gone when
    // the record is used.
    EXPECT_NE(a.Record.FileName, name.c_str());
    EXPECT_EQ(a.Record.User, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(a.Record.OriginalDimensions.Width, 40);
    EXPECT_EQ(a.Record.ProcessedDimensions.Height, 30);
    // Two creations from the same file must still get different identifiers.
    EXPECT_NE(std::memcmp(&a.Record.ID, &b.Record.ID, sizeof(TGUID)), 0);
    // The top four bits of Data3 carry the UUID version, and 4 marks a random one.
    EXPECT_EQ(a.Record.ID.Data3 >> 12, 4); // a random UUID
    const TBitmap32& held = ImageObjectOf(a.Record)->Bitmap;
    EXPECT_EQ(held.Pixel(0, 0), 0x00000000u);
    EXPECT_EQ(held.Pixel(1, 1), 0x80FF0000u);
    EXPECT_EQ(held.Pixel(5, 7), picture.Pixel(5, 7));
}

TEST_F(PictureObjectTest, JpegBecomesOpaque) {
    const std::u16string name = Save(SolidPicture(16, 16, 0x40336699), "opaque.jpg", FIF_JPEG_);
    TObject o;
    ASSERT_EQ(Pictomatch_CreateObject(name.c_str(), &o.Record, nullptr), PM_OK);
    // JPEG stores no alpha, so the source's alpha of 0x40 must come back as 0xFF.
    EXPECT_EQ(ImageObjectOf(o.Record)->Bitmap.Pixel(8, 8) >> 24, 0xFFu);
}

TEST_F(PictureObjectTest, ResizingFromAFileAndFromAHandle) {
    TBitmap32 picture = NoisePicture(400, 400, 2);
    const std::u16string name = Save(picture, "big.png", FIF_PNG_);
    // The parameters are the process type, the target size, and a last field left zero.
    TPMCreateObjectParameters resize{PM_PROCESS_RESIZE, {100, 50}, 0};
    TObject file;
    ASSERT_EQ(Pictomatch_CreateObject(name.c_str(), &file.Record, &resize), PM_OK);
    EXPECT_EQ(file.Record.ProcessedDimensions.Width, 100);
    EXPECT_EQ(file.Record.ProcessedDimensions.Height, 50);
    EXPECT_EQ(file.Record.OriginalDimensions.Width, 400);
    EXPECT_EQ(file.Record.OriginalDimensions.Height, 400);

    TBitmapHandleRecord handle = picture.Handle();
    TObject fromHandle;
    // The same 400 by 400 picture with the same 100 by 50 target gives 100 by 50 from a file but
    // 50 by 50 from a handle: the file path stretches to the target, the handle path fits inside
    // it.
    ASSERT_EQ(Pictomatch_CreateObjectFromBitmapHandle(&handle, &fromHandle.Record, &resize), PM_OK);
    EXPECT_EQ(fromHandle.Record.ProcessedDimensions.Width, 50); // fitted inside, aspect kept
    EXPECT_EQ(fromHandle.Record.ProcessedDimensions.Height, 50);
    EXPECT_EQ(fromHandle.Record.OriginalDimensions.Width, 400);
    // A handle has no file, so the record gets no name.
    EXPECT_EQ(fromHandle.Record.FileName, nullptr);

    // Every process type other than 1 keeps the picture's own size.
    TPMCreateObjectParameters five{5, {100, 50}, 0};
    TObject kept;
    // Type 5 is not a resize, so the 400 by 400 picture stays at its size despite the target.
    ASSERT_EQ(Pictomatch_CreateObject(name.c_str(), &kept.Record, &five), PM_OK);
    EXPECT_EQ(kept.Record.ProcessedDimensions.Width, 400);
}

TEST_F(PictureObjectTest, MemoryAndHandleSources) {
    TBitmap32 picture = NoisePicture(20, 10, 3);
    const std::u16string name = Save(picture, "memory.png", FIF_PNG_);
    // The saved PNG's bytes are read back whole to feed creation from memory.
    std::ifstream file(std::filesystem::path(Utf16ToUtf8(name)), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    TObject memory;
    ASSERT_EQ(Pictomatch_CreateObjectFromMemory(bytes.data(), bytes.size(), &memory.Record, nullptr), PM_OK);
    EXPECT_EQ(memory.Record.FileName, nullptr);
    EXPECT_EQ(ImageObjectOf(memory.Record)->Bitmap.Pixel(19, 9), picture.Pixel(19, 9));

    TBitmapHandleRecord handle = picture.Handle();
    TObject fromHandle;
    ASSERT_EQ(Pictomatch_CreateObjectFromBitmapHandle(&handle, &fromHandle.Record, nullptr), PM_OK);
    EXPECT_EQ(ImageObjectOf(fromHandle.Record)->Bitmap.Pixel(3, 4), picture.Pixel(3, 4));

    // Rows with padding between them, and every alpha value, come over pixel for pixel.
    std::vector<uint32_t> padded(10 * 23, 0xDEADBEEFu);
    // Each row is 23 pixels apart, 20 of them real and 3 left holding the filler; XORing x*13+y
    // into the top byte gives each pixel a different alpha.
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x)
            padded[static_cast<size_t>(y) * 23 + x] =
                picture.Pixel(x, y) ^ (static_cast<uint32_t>(x * 13 + y) << 24);
    // The row step is 23*4 = 92 bytes while 20 pixels fill 80, so the copy must step by the given
    // stride and skip the 12 padding bytes of each row.
    TBitmapHandleRecord paddedHandle{20, 10, 32, 23 * 4, padded.data()};
    TObject fromPadded;
    ASSERT_EQ(Pictomatch_CreateObjectFromBitmapHandle(&paddedHandle, &fromPadded.Record, nullptr), PM_OK);
    const TBitmap32& copied = ImageObjectOf(fromPadded.Record)->Bitmap;
    // The padding must not widen the copy: 20 by 10, not 23 by 10.
    ASSERT_EQ(copied.Width(), 20);
    ASSERT_EQ(copied.Height(), 10);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(copied.Pixel(x, y), padded[static_cast<size_t>(y) * 23 + x]) << x << "," << y;
}

TEST_F(PictureObjectTest, UnreadableSourcesAnswerThreeAndStillNeedFreeing) {
    TBitmap32 picture = NoisePicture(8, 8, 4);
    const std::u16string ico = Save(picture, "icon.ico", FIF_PNG_); // PNG bytes behind an .ico name
    const std::string damagedPath = (FFolder / "damaged.png").string();
    std::ofstream(damagedPath, std::ios::binary) << "\x89PNG\r\n\x1a\n not really";
    const std::u16string damaged = Utf8ToUtf16(damagedPath);
    const std::u16string missing = Utf8ToUtf16((FFolder / "missing.png").string());
    for (const std::u16string* name : {&missing, &ico, &damaged}) {
        TObject o;
        o.Record.FileName = nullptr;
        EXPECT_EQ(Pictomatch_CreateObject(name->c_str(), &o.Record, nullptr), PM_ERROR_LOAD)
            << Utf16ToUtf8(*name);
        // The status stored in the record matches the returned code.
        EXPECT_EQ(o.Record.Status, PM_ERROR_LOAD);
        EXPECT_EQ(o.Record.FileName, nullptr);
        // On failure the identifier stays zeroed and no name is set, while the holder is still
        // attached.
        const TGUID zero{};
        EXPECT_EQ(std::memcmp(&o.Record.ID, &zero, sizeof(TGUID)), 0);
        EXPECT_NE(o.Record.ImageObject, nullptr); // the holder stays attached until freed
    }
    // Each failed creation attaches a holder of its own, so every attempt gets a fresh record.
    const char data[4] = {1, 2, 3, 4};
    // A handle declaring 16 bits per pixel with no pixel data.
    TBitmapHandleRecord bad{4, 4, 16, 8, nullptr};
    // Each attempt is invalid input: zero length, null data, four bytes that form no picture, a
    // null handle, the handle above, and a null name.
    const std::function<int32_t(TPMObject*)> attempts[] = {
        [&](TPMObject* o) { return Pictomatch_CreateObjectFromMemory(data, 0, o, nullptr); },
        [&](TPMObject* o) { return Pictomatch_CreateObjectFromMemory(nullptr, 4, o, nullptr); },
        [&](TPMObject* o) { return Pictomatch_CreateObjectFromMemory(data, sizeof data, o, nullptr); },
        [&](TPMObject* o) { return Pictomatch_CreateObjectFromBitmapHandle(nullptr, o, nullptr); },
        [&](TPMObject* o) { return Pictomatch_CreateObjectFromBitmapHandle(&bad, o, nullptr); },
        [&](TPMObject* o) { return Pictomatch_CreateObject(nullptr, o, nullptr); },
    };
    for (const auto& attempt : attempts) {
        TObject o;
        EXPECT_EQ(attempt(&o.Record), PM_ERROR_LOAD);
        EXPECT_EQ(o.Record.Status, PM_ERROR_LOAD);
        EXPECT_EQ(o.Record.FileName, nullptr);
    }
    // Without a record there is nothing to fill, so the answer is the unexpected-error code rather
    // than a load error.
    EXPECT_EQ(Pictomatch_CreateObject(missing.c_str(), nullptr, nullptr), PM_ERROR_UNEXPECTED);
}

// Why a file is not read comes from the reader that refused it, while the library's code stays what it was;
// pmfind and the program, which see only the code, get the same reason by asking the reader again.
TEST_F(PictureObjectTest, RefusedFilesKeepTheReaderReasonAndTheirCode) {
    // Saves a picture through the library and reads the file back as bytes, so the cut files below
    // start from genuine encodings.
    const auto bytesOf = [&](const TBitmap32& picture, const std::string& name, int32_t format) {
        std::ifstream file(Utf16ToUtf8(Save(picture, name, format)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const auto write = [&](const std::string& name, const std::string& bytes) {
        const std::string path = (FFolder / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const std::string png = bytesOf(NoisePicture(40, 30, 5), "whole.png", FIF_PNG_);
    const std::string jpeg = bytesOf(NoisePicture(40, 30, 6), "whole.jpg", FIF_JPEG_);
    const std::string bmp = bytesOf(NoisePicture(40, 30, 7), "whole.bmp", FIF_BMP_);
    // Half a PNG, the first 100 bytes of a JPEG, 30 bytes of a BMP, and a BMP missing its last 100
    // bytes give damage at different depths.
    const std::string halfPng = write("half.png", png.substr(0, png.size() / 2));
    const std::string jpegHeader = write("header.jpg", jpeg.substr(0, 100));
    const std::string bmpHeader = write("header.bmp", bmp.substr(0, 30));
    const std::string bmpRows = write("rows.bmp", bmp.substr(0, bmp.size() - 100));
    // A BMP header claiming a width of 4294967295 and height of 2.
    const std::string wide = write("wide.bmp", BmpHeaderDeclaring(4294967295u, 2));
    const std::string text = write("notes.png", "These are notes, not a picture.\n");
    const std::string folder = (FFolder / "folder.png").string();
    std::filesystem::create_directories(folder);
    const std::string missing = (FFolder / "missing.png").string();

    // The width times the height, 8589934590 pixels, exceeds the limit of 268435456 named in the
    // text.
    const std::string tooWide = "4294967295 x 2 pixels is more than allowed (268435456)";
    const struct {
        std::string Path;
        bool WithFreeImage;
        TPictureRefusal::TReason Reason;
        std::string Text;
        int32_t Code;
    } cases[] = {
        {halfPng, true, TPictureRefusal::prDamaged, "damaged or truncated PNG picture", PM_ERROR_LOAD},
        {jpegHeader, true, TPictureRefusal::prDamaged, "damaged or truncated JPEG picture", PM_ERROR_LOAD},
        {bmpHeader, true, TPictureRefusal::prDamaged, "damaged or truncated BMP picture", PM_ERROR_LOAD},
        {wide, true, TPictureRefusal::prTooManyPixels, tooWide, PM_ERROR_LOAD},
        // Its bytes name no format, so it is read as what its name says, and fails as that.
        {text, true, TPictureRefusal::prDamaged, "damaged or truncated PNG picture", PM_ERROR_LOAD},
        {folder, true, TPictureRefusal::prNotRegularFile, "it is not a regular file", PM_ERROR_LOAD},
        {missing, true, TPictureRefusal::prMissing, "the file does not exist", PM_ERROR_LOAD},
        {GW_TEST_FIXTURES "/rgb48.png", true, TPictureRefusal::prUnsupported,
         "a kind of PNG picture that is not read", PM_ERROR_LOAD},
        // FreeImage reads a bitmap whose rows are cut, and fills in the rest; the platform's reader does not.
        {bmpRows, true, TPictureRefusal::prNone, "", PM_OK},
        {bmpRows, false, TPictureRefusal::prDamaged, "damaged or truncated BMP picture", PM_ERROR_LOAD},
        {bmpHeader, false, TPictureRefusal::prDamaged, "damaged or truncated BMP picture", PM_ERROR_LOAD},
        {wide, false, TPictureRefusal::prTooManyPixels, tooWide, PM_ERROR_LOAD},
        {halfPng, false, TPictureRefusal::prNoPictureLibrary,
         "the picture library FreeImage is not available", PM_ERROR_LOAD},
        {folder, false, TPictureRefusal::prNotRegularFile, "it is not a regular file", PM_ERROR_LOAD},
    };
    // Once FreeImage is made unavailable it stays so for the rest of the loop, so every case
    // needing FreeImage must come before the first one without it.
    for (const auto& c : cases) {
        if (!c.WithFreeImage && FreeImageAvailable())
            MakeFreeImageUnavailable();
        const std::u16string name = Utf8ToUtf16(c.Path);
        const std::string label = c.Path + (c.WithFreeImage ? "" : " without FreeImage");
        TObject created;
        // CreatePictureObject is the internal entry that also reports why the file was refused;
        // the exported call then only sees the code.
        TPictureRefusal refusal;
        TPictureSource source;
        source.FileName = name.c_str();
        EXPECT_EQ(CreatePictureObject(source, created.Record, TPMCreateObjectParameters{}, &refusal), c.Code)
            << label;
        EXPECT_EQ(refusal.Reason, c.Reason) << label << ": " << PictureRefusalText(refusal);
        EXPECT_EQ(PictureRefusalText(refusal), c.Text) << label;
        // Asking PictureFileRefusal again by path must give the same text without creating
        // anything.
        EXPECT_EQ(PictureRefusalText(PictureFileRefusal(c.Path)), c.Text) << label << ", asked again";
        TObject exported;
        // The exported call must give the same code as the internal one for each case.
        EXPECT_EQ(Pictomatch_CreateObject(name.c_str(), &exported.Record, nullptr), c.Code) << label;
    }
}

TEST_F(PictureObjectTest, PicturesBeyondTheLimitAnswerThreeAtOnce) {
    const TPMCreateObjectParameters none{};
    const TPMCreateObjectParameters resize{PM_PROCESS_RESIZE, {10, 10}, 0};
    // Each oversized fixture is tried from its file and from its bytes in memory, with and without
    // resizing, and each must fail with a load error.
    for (const std::string& path : OversizedPictureFixtures()) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
        const std::u16string name = Utf8ToUtf16(path);
        for (const TPMCreateObjectParameters* parameters : {&none, &resize}) {
            TObject fromFile;
            EXPECT_EQ(Pictomatch_CreateObject(name.c_str(), &fromFile.Record, parameters), PM_ERROR_LOAD)
                << path;
            EXPECT_EQ(fromFile.Record.Status, PM_ERROR_LOAD);
            TObject fromMemory;
            EXPECT_EQ(
                Pictomatch_CreateObjectFromMemory(bytes.data(), bytes.size(), &fromMemory.Record, parameters),
                PM_ERROR_LOAD)
                << path;
        }
    }
    // A resize target beyond the limit is refused as well.
    const std::u16string small = Save(NoisePicture(8, 8, 9), "small.png", FIF_PNG_);
    // A 65535 by 65535 target is 4294836225 pixels, far past the limit, so even an 8 by 8 picture
    // is refused when asked to grow to it.
    const TPMCreateObjectParameters huge{PM_PROCESS_RESIZE, {65535, 65535}, 0};
    TObject resized;
    EXPECT_EQ(Pictomatch_CreateObject(small.c_str(), &resized.Record, &huge), PM_ERROR_LOAD);
}

TEST_F(PictureObjectTest, LargeFilesBeyondTheLimitAreRefusedFromTheirHeaderWithoutBeingReadWhole) {
    // Each was read whole before its header was looked at: 4 MB, and 1 GiB of zeros for the sparse files
    // (1.1 to 2.1 GB, 10 to 16 s, at every scan of an item naming one).
    const std::string png = (FFolder / "declares-16384x16385.png").string();
    // 16384 by 16385 is one row past 16384 by 16384, which is exactly the 268435456-pixel limit.
    std::ofstream(png, std::ios::binary) << PngDeclaring(16384, 16385, 4 << 20);
    const std::string sparsePng = (FFolder / "sparse.png").string();
    // A 1 GiB sparse file with no header bytes at all.
    WriteSparseFile(sparsePng, {}, uint64_t{1} << 30);
    const std::string sparseBmp = (FFolder / "sparse.bmp").string();
    // A 1 GiB sparse bitmap whose header declares 65535 by 65535 pixels.
    WriteSparseFile(sparseBmp, BmpHeaderDeclaring(65535, 65535), uint64_t{1} << 30);
    // The read counter comes from the kernel's per-thread I/O figures; if it reads zero here the
    // measurements below would prove nothing.
    ASSERT_GT(BytesReadSoFar(), 0u) << "the kernel's per-thread I/O counts (/proc/thread-self/io) are needed";
    const TPMCreateObjectParameters none{};
    const TPMCreateObjectParameters resize{PM_PROCESS_RESIZE, {10, 10}, 0};
    for (const bool withFreeImage : {true, false}) {
        if (!withFreeImage)
            MakeFreeImageUnavailable();
        for (const std::string* path : {&png, &sparsePng, &sparseBmp})
            for (const TPMCreateObjectParameters* parameters : {&none, &resize}) {
                const uint64_t before = BytesReadSoFar();
                TObject o;
                EXPECT_EQ(Pictomatch_CreateObject(Utf8ToUtf16(*path).c_str(), &o.Record, parameters),
                          PM_ERROR_LOAD)
                    << *path;
                // Each refusal must read under 1 MiB, so neither the 4 MiB file nor the 1 GiB
                // sparse ones are read whole, with FreeImage or without.
                EXPECT_LT(BytesReadSoFar() - before, uint64_t{1} << 20)
                    << *path << (withFreeImage ? "" : " without FreeImage") << ": read beyond its header";
            }
    }
}

TEST_F(PictureObjectTest, FifosAndDevicesNamedAsPicturesAnswerThreeAtOnce) {
    TFifo fifo((FFolder / "fifo.png").string());
    TFifo fifoBmp((FFolder / "fifo.bmp").string());
    const std::string zero = (FFolder / "zero.bmp").string();
    // A symbolic link to /dev/zero named as a bitmap stands for a device that never ends.
    std::filesystem::create_symlink("/dev/zero", zero);
    for (const bool withFreeImage : {true, false}) {
        if (!withFreeImage)
            MakeFreeImageUnavailable();
        for (const std::string* path : {&fifo.Path(), &fifoBmp.Path(), &zero}) {
            TObject o;
            EXPECT_EQ(Pictomatch_CreateObject(Utf8ToUtf16(*path).c_str(), &o.Record, nullptr), PM_ERROR_LOAD)
                << *path << (withFreeImage ? "" : " without FreeImage");
        }
    }
    // The FIFO helper counts unblockings; zero means neither FIFO was opened for reading, which
    // would have hung until a writer came.
    EXPECT_EQ(fifo.Unblocked + fifoBmp.Unblocked, 0) << "a FIFO was opened for reading";
}

TEST_F(PictureObjectTest, ARecordHoldingAPictureGetsTheNewOneAndTheOldOneIsFreed) {
    const std::u16string first = Save(NoisePicture(6, 5, 10), "first.png", FIF_PNG_);
    const std::u16string second = Save(NoisePicture(7, 3, 11), "second.png", FIF_PNG_);
    // Counts are taken relative to this baseline, since pictures from other tests may still be
    // alive.
    const size_t before = LivePictureCount();
    TPMObject o{};
    ASSERT_EQ(Pictomatch_CreateObject(first.c_str(), &o, nullptr), PM_OK);
    const TGUID firstID = o.ID;
    EXPECT_EQ(LivePictureCount(), before + 1);
    // Creating into a record that already holds a picture frees the old one first, so the live
    // count stays one above the baseline.
    ASSERT_EQ(Pictomatch_CreateObject(second.c_str(), &o, nullptr), PM_OK);
    EXPECT_EQ(LivePictureCount(), before + 1) << "the first picture was freed";
    EXPECT_NE(std::memcmp(&o.ID, &firstID, sizeof(TGUID)), 0);
    EXPECT_EQ(std::u16string(o.FileName), second);
    EXPECT_EQ(o.ProcessedDimensions.Width, 7);
    // A failed creation frees the old picture too and attaches its own holder, freed with the record.
    const std::u16string missing = Utf8ToUtf16((FFolder / "missing.png").string());
    // The failed creation frees the second picture but attaches its own holder, so the count is
    // still one above until the record is freed.
    EXPECT_EQ(Pictomatch_CreateObject(missing.c_str(), &o, nullptr), PM_ERROR_LOAD);
    EXPECT_EQ(LivePictureCount(), before + 1);
    EXPECT_EQ(Pictomatch_FreeObject(&o), PM_OK);
    EXPECT_EQ(LivePictureCount(), before);
    // From memory and from a handle alike.
    TBitmap32 picture = NoisePicture(4, 4, 12);
    TBitmapHandleRecord handle = picture.Handle();
    // The same holds from a handle: two creations into one record leave one live picture.
    ASSERT_EQ(Pictomatch_CreateObjectFromBitmapHandle(&handle, &o, nullptr), PM_OK);
    ASSERT_EQ(Pictomatch_CreateObjectFromBitmapHandle(&handle, &o, nullptr), PM_OK);
    EXPECT_EQ(LivePictureCount(), before + 1);
    EXPECT_EQ(Pictomatch_FreeObject(&o), PM_OK);
    EXPECT_EQ(LivePictureCount(), before);
}

TEST_F(PictureObjectTest, WhatIsNotALivePictureOfTheLibraryIsNeverFreed) {
    const std::u16string name = Save(NoisePicture(6, 5, 13), "picture.png", FIF_PNG_);
    const size_t before = LivePictureCount();
    // A record full of garbage: its pointers are overwritten, never followed (that would crash here).
    TPMObject garbage;
    // The record is filled with a non-zero byte pattern so that every pointer in it points
    // nowhere; creation must overwrite them without following any.
    std::memset(&garbage, 0xA5, sizeof garbage);
    ASSERT_EQ(Pictomatch_CreateObject(name.c_str(), &garbage, nullptr), PM_OK);
    EXPECT_EQ(LivePictureCount(), before + 1);
    EXPECT_EQ(Pictomatch_FreeObject(&garbage), PM_OK);
    EXPECT_EQ(LivePictureCount(), before);
    std::memset(&garbage, 0xA5, sizeof garbage);
    // A garbage record that is no live picture is let go without being freed, and its pointer is
    // cleared.
    EXPECT_EQ(Pictomatch_FreeObject(&garbage), PM_OK) << "garbage is let go untouched";
    EXPECT_EQ(garbage.ImageObject, nullptr);

    // A copy of a record whose picture was freed through the original: its pointer is stale.
    TPMObject original{};
    ASSERT_EQ(Pictomatch_CreateObject(name.c_str(), &original, nullptr), PM_OK);
    // The copy keeps the pointer and identifier of a picture the original then frees; freeing the
    // copy must find it no longer alive and free nothing.
    TPMObject copy = original;
    EXPECT_EQ(Pictomatch_FreeObject(&original), PM_OK);
    EXPECT_EQ(Pictomatch_FreeObject(&copy), PM_OK) << "freed once only";
    // Copying the cleared original gives an empty record to create into.
    copy = original;
    ASSERT_EQ(Pictomatch_CreateObject(name.c_str(), &copy, nullptr), PM_OK);
    EXPECT_EQ(LivePictureCount(), before + 1);

    // A record whose pointer is a live picture's but whose identifier is not that picture's is not it.
    TPMObject other = copy;
    // Flipping one bit of the identifier keeps the pointer of copy's live picture but no longer
    // names it, so creating into other must not free that picture.
    other.ID.Data1 ^= 1;
    ASSERT_EQ(Pictomatch_CreateObject(name.c_str(), &other, nullptr), PM_OK);
    EXPECT_EQ(LivePictureCount(), before + 2) << "the picture of copy was left alone";
    EXPECT_EQ(Pictomatch_FreeObject(&other), PM_OK);
    EXPECT_EQ(Pictomatch_FreeObject(&copy), PM_OK);
    EXPECT_EQ(LivePictureCount(), before);
}

TEST_F(PictureObjectTest, FreeingIsHarmlessTwiceAndOnEmptyRecords) {
    const std::u16string name = Save(NoisePicture(4, 4, 5), "twice.png", FIF_PNG_);
    // Freeing a zeroed record, freeing twice, and freeing an empty result all succeed; after the
    // first free both pointers are cleared.
    TPMObject o{};
    EXPECT_EQ(Pictomatch_FreeObject(&o), PM_OK);
    ASSERT_EQ(Pictomatch_CreateObject(name.c_str(), &o, nullptr), PM_OK);
    EXPECT_EQ(Pictomatch_FreeObject(&o), PM_OK);
    EXPECT_EQ(o.ImageObject, nullptr);
    EXPECT_EQ(o.FileName, nullptr);
    EXPECT_EQ(Pictomatch_FreeObject(&o), PM_OK);
    TPMResult result{};
    EXPECT_EQ(Pictomatch_FreeResult(&result), PM_TRUE);
}

TEST_F(PictureObjectTest, WithoutFreeImageOnlyBitmapFilesAreRead) {
    const TBitmap32 picture = NoisePicture(12, 9, 6);
    // Format 0 is FreeImage's BMP; the platform's own reader can read it without FreeImage.
    const std::u16string bmp = Save(picture, "plain.bmp", 0);
    const std::u16string png = Save(picture, "plain.png", FIF_PNG_);
    MakeFreeImageUnavailable();
    TPMCreateObjectParameters resize{PM_PROCESS_RESIZE, {6, 6}, 0};
    TObject fromBmp;
    ASSERT_EQ(Pictomatch_CreateObject(bmp.c_str(), &fromBmp.Record, &resize), PM_OK);
    EXPECT_EQ(fromBmp.Record.ProcessedDimensions.Width, 12); // the platform reader does not resize
    EXPECT_EQ(ImageObjectOf(fromBmp.Record)->Bitmap.Pixel(11, 8), picture.Pixel(11, 8));
    TObject fromPng;
    // The PNG needs FreeImage, so it fails.
    EXPECT_EQ(Pictomatch_CreateObject(png.c_str(), &fromPng.Record, nullptr), PM_ERROR_LOAD);
    TBitmap32 copy = picture;
    TBitmapHandleRecord handle = copy.Handle();
    // Creation from a handle fails without FreeImage, with resize parameters and without any.
    for (const TPMCreateObjectParameters* parameters :
         {&resize, static_cast<TPMCreateObjectParameters*>(nullptr)}) {
        TObject fromHandle;
        EXPECT_EQ(Pictomatch_CreateObjectFromBitmapHandle(&handle, &fromHandle.Record, parameters),
                  PM_ERROR_LOAD);
        EXPECT_EQ(fromHandle.Record.Status, PM_ERROR_LOAD);
    }

    // Stretching needs FreeImage too: 2 for a stretched search, 1 when it is also turned.
    TTestObject in(NoisePicture(30, 30, 7));
    TTestObject forPicture(NoisePicture(5, 5, 8));
    TPMProcessParameters p = ExactParameters();
    p.StretchCompare = PM_TRUE;
    p.MinimalStretchSize = {4, 4};
    p.MaximalStretchSize = {6, 6};
    TPMResult result{};
    // The stretched search alone answers with a processing error, but once rotation is added the
    // answer is the unexpected-error code; neither writes a match count.
    EXPECT_EQ(Pictomatch_Compare(&in.Object, &forPicture.Object, &p, &result, nullptr), PM_ERROR_PROCESSING);
    p.RotateSearch = PM_TRUE;
    p.RotateSearchStepDegrees = 90;
    p.RotateSearchEndDegrees = 180;
    EXPECT_EQ(Pictomatch_Compare(&in.Object, &forPicture.Object, &p, &result, nullptr), PM_ERROR_UNEXPECTED);
    EXPECT_EQ(result.MatchCount, 0);
}

TEST(StretchSearch, SizesInOrderAndEmptyRanges) {
    ASSERT_TRUE(FreeImageAvailable()) << "install the Debian package libfreeimage3";
    // A flat search-for picture matches at every stretched size; one match per pass shows the order.
    const TBitmap32 in = SolidPicture(40, 40, 0xFF102030);
    const TBitmap32 forPicture = SolidPicture(10, 10, 0xFF102030);
    TPMProcessParameters p = ExactParameters();
    p.StretchCompare = PM_TRUE;
    p.MinimalStretchSize = {20, 20};
    p.MaximalStretchSize = {22, 21};
    // One match per pass leaves one entry per size, so the list of matches shows the order in
    // which sizes are tried.
    p.MultipleMatchesMax = 1;
    TProgressLog log;
    p.StatusCallback = &TProgressLog::Callback;
    TSearchOutcome out = RunSearch(in, forPicture, p, &log);
    ASSERT_EQ(out.Code, PM_OK);
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const auto& m : out.Matches)
        sizes.emplace_back(m.Dimensions.Width, m.Dimensions.Height);
    // The width is the outer loop and the height the inner: widths 20 to 22 each with heights 20
    // and 21 give six sizes.
    EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>>{
                         {20, 20}, {20, 21}, {21, 20}, {21, 21}, {22, 20}, {22, 21}}));
    EXPECT_EQ(log.Values, (std::vector<double>{0, 50, 100}));

    p.StatusCallback = nullptr;
    // A minimal width of 23 above the maximal 22 leaves no size to try, which answers with the
    // unexpected-error code and no matches.
    p.MinimalStretchSize = {23, 20};
    out = RunSearch(in, forPicture, p);
    EXPECT_EQ(out.Code, PM_ERROR_UNEXPECTED);
    EXPECT_TRUE(out.Matches.empty());
    p.RotateSearch = PM_TRUE;
    p.RotateSearchStepDegrees = 90;
    p.RotateSearchEndDegrees = 90;
    // Adding rotation with an end of 90 and a step of 90 does not change that answer while the
    // size range is still empty.
    EXPECT_EQ(RunSearch(in, forPicture, p).Code, PM_ERROR_UNEXPECTED);

    // A stretched and turned search: every size at every angle, a quarter turn swapping the sides.
    p.MinimalStretchSize = {20, 21};
    p.MaximalStretchSize = {20, 21};
    p.RotateSearchEndDegrees = 180;
    p.MultipleMatchesMax = 100000;
    // A filter distance of 100, larger than the 40-pixel picture, lets matches near each other be
    // filtered so that exactly one is expected to remain.
    p.MultipleMatchesFilterTresholdX = p.MultipleMatchesFilterTresholdY = 100; // one survivor per angle
    out = RunSearch(in, forPicture, p);
    ASSERT_EQ(out.Code, PM_OK);
    ASSERT_EQ(out.Matches.size(), 1u);
}

TEST(LibraryAnswers, NoOpenClEngineInAnEmptyRecord) {
    // A device record with no engine and both numbers at -1.
    TPMOCLDevice device{nullptr, -1, -1};
    // Freeing a device with no engine answers false.
    EXPECT_EQ(Pictomatch_OpenCLFree(&device), PM_FALSE);
    TPMObject object{};
    TPMProcessParameters p{};
    TPMResult result{};
    result.MatchCount = 9;
    EXPECT_EQ(Pictomatch_OpenCLSetSearchIn(&device, &object), PM_ERROR_OPENCL_NOT_INITIALIZED);
    EXPECT_EQ(Pictomatch_OpenCLSetSearchFor(&device, &object), PM_ERROR_OPENCL_NOT_INITIALIZED);
    EXPECT_EQ(Pictomatch_OpenCLPerformSearch(&device, &p, &result, nullptr), PM_ERROR_OPENCL_NOT_INITIALIZED);
    // The searches left the result untouched, so the count set before is still 9.
    EXPECT_EQ(result.MatchCount, 9);
}

} // namespace
