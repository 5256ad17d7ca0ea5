/*
 * Tests TPictomatchBinding, which opens the pictomatch shared library and fills a
 * TPictomatchFunctions table with its 24 exports, along with the owner objects it hands out for
 * library-filled structures. Entries flattens that table so one loop can check every slot. Every
 * slot must be non-null after a successful Load, and null after Unload or any failed Load. The
 * tests load by path and by soname, and check that owners free what the library filled, including
 * after a move. They also check that a process which searched on several threads and then unloaded
 * still exits cleanly, and how a library missing one export or a missing file is handled.
 */
#include "app/core/PictomatchBinding.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <vector>

namespace {

// GW_BINARY_DIR is fixed at compile time, so this is the unversioned file in the build tree, not
// the soname that the argument-less Load finds.
const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";

// Lists the 24 entries in struct order, cast to const void* so one vector can be compared with
// nullptr; an entry added to TPictomatchFunctions must be added here, or both the all-bound and
// none-bound checks skip it.
std::vector<const void*> Entries(const TPictomatchFunctions& f) {
    return {reinterpret_cast<const void*>(f.CreateObject),
            reinterpret_cast<const void*>(f.FreeObject),
            reinterpret_cast<const void*>(f.Compare),
            reinterpret_cast<const void*>(f.FreeResult),
            reinterpret_cast<const void*>(f.CreateObjectFromBitmapHandle),
            reinterpret_cast<const void*>(f.CreateObjectFromMemory),
            reinterpret_cast<const void*>(f.OpenCLGetPlatform),
            reinterpret_cast<const void*>(f.OpenCLGetPlatformDevice),
            reinterpret_cast<const void*>(f.OpenCLInit),
            reinterpret_cast<const void*>(f.OpenCLFree),
            reinterpret_cast<const void*>(f.OpenCLSetSearchIn),
            reinterpret_cast<const void*>(f.OpenCLSetSearchFor),
            reinterpret_cast<const void*>(f.OpenCLPerformSearch),
            reinterpret_cast<const void*>(f.CreateSearchQueue),
            reinterpret_cast<const void*>(f.FreeSearchQueue),
            reinterpret_cast<const void*>(f.AddSearchWork),
            reinterpret_cast<const void*>(f.FreeSearchQueueResult),
            reinterpret_cast<const void*>(f.AbortSearchQueue),
            reinterpret_cast<const void*>(f.CreateLoadQueue),
            reinterpret_cast<const void*>(f.FreeLoadQueue),
            reinterpret_cast<const void*>(f.AddLoadWork),
            reinterpret_cast<const void*>(f.AddLoadWorkBitmapHandle),
            reinterpret_cast<const void*>(f.FreeLoadQueueResult),
            reinterpret_cast<const void*>(f.AbortLoadQueue)};
}

// The state required after Unload and after every failed Load: not loaded and every slot null, so
// no half-bound table stays callable.
void ExpectNothingBound(const TPictomatchBinding& binding) {
    EXPECT_FALSE(binding.Loaded());
    for (const void* entry : Entries(binding.Functions()))
        EXPECT_EQ(entry, nullptr);
}

TEST(PictomatchBindingTest, RealLibraryBindsAllTwentyFourExports) {
    // Checked first so a missing build target gets its own message instead of showing up as a Load
    // failure.
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(RealLibrary)))
        << RealLibrary << " is missing: build the pictomatch target";
    TPictomatchBinding binding;
    ASSERT_TRUE(binding.Load(RealLibrary)) << binding.LastError();
    EXPECT_TRUE(binding.Loaded());
    EXPECT_TRUE(binding.LastError().empty());
    for (const void* entry : Entries(binding.Functions()))
        EXPECT_NE(entry, nullptr);
    // A bound function is the library's own: freeing an empty result answers without touching anything.
    TPMResult empty{};
    EXPECT_EQ(binding.Functions().FreeResult(&empty), PM_TRUE);

    // Unload answers true only while a library is held; the second call at the end of the test
    // answers false.
    EXPECT_TRUE(binding.Unload());
    ExpectNothingBound(binding);
    EXPECT_FALSE(binding.Unload()); // nothing held any more
}

// With no argument Load opens the library by the name FileName then reports, libpictomatch.so.1,
// rather than by a path.
TEST(PictomatchBindingTest, ProgramBindingFindsTheLibraryBySonameThroughTheRunPath) {
    TPictomatchBinding binding;
    ASSERT_TRUE(binding.Load()) << binding.LastError();
    EXPECT_EQ(binding.FileName(), "libpictomatch.so.1");
    EXPECT_TRUE(binding.Unload());
    EXPECT_FALSE(binding.Loaded());
}

TEST(PictomatchBindingTest, OwnersFreeWhatTheLibraryFilledOnEveryPath) {
    TPictomatchBinding binding;
    ASSERT_TRUE(binding.Load(RealLibrary)) << binding.LastError();
    // A 2x2 bitmap of 32 bits per pixel, so each row is 2 * 4 = 8 bytes and Stride is 8.
    TBitmapHandleRecord bitmap{};
    uint32_t pixels[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFF00FF00u, 0xFF0000FFu};
    bitmap.Width = 2;
    bitmap.Height = 2;
    bitmap.BitsPerPixel = 32;
    bitmap.Stride = 8;
    bitmap.Bits = pixels;
    TPMCreateObjectParameters create{};
    // Created before the inner block so the move at the end of the block has a live owner to
    // assign into, and the owner outlives the block.
    TPMObjectOwner moved = binding.NewObject();
    {
        TPMObjectOwner object = binding.NewObject();
        ASSERT_EQ(binding.Functions().CreateObjectFromBitmapHandle(&bitmap, object.Get(), &create), PM_OK);
        ASSERT_NE(object->ImageObject, nullptr);
        TPMResultOwner result = binding.NewResult();
        TPMProcessParameters parameters{};
        parameters.MultipleMatchesMax = 10;
        // Comparing the object with itself, with up to 10 matches allowed, must give exactly one
        // match.
        binding.Functions().Compare(object.Get(), object.Get(), &parameters, result.Get(), nullptr);
        EXPECT_EQ(result->MatchCount, 1);
        moved = std::move(object);
        EXPECT_EQ(object->ImageObject, nullptr); // the moved-from owner frees nothing twice
    }
    EXPECT_NE(moved->ImageObject, nullptr);
    // Reset frees the object now and clears ImageObject, so the owner's destructor has nothing
    // left to free.
    moved.Reset();
    EXPECT_EQ(moved->ImageObject, nullptr);
}

// A multi-threaded search leaves thread-local state of the library's in the calling thread; released
// before the process ends, the library must still let it end cleanly.
[[noreturn]] void SearchOnSeveralThreadsReleaseAndExit() {
    // Exit code 3 marks a load failure, which the caller's expected exit code 0 then reports as a
    // failure.
    TPictomatchBinding binding;
    if (!binding.Load(RealLibrary))
        std::_Exit(3);
    std::vector<uint32_t> pixels(64 * 64, 0xFF336699u);
    // 64x64 pixels of one colour at 32 bits, so the stride is 64 * 4 = 256 bytes.
    TBitmapHandleRecord bitmap{64, 64, 32, 64 * 4, pixels.data()};
    const TPMCreateObjectParameters create{};
    {
        // The owners are scoped so the object and the result are freed through the still-bound
        // library before Unload below.
        TPMObjectOwner object = binding.NewObject();
        binding.Functions().CreateObjectFromBitmapHandle(&bitmap, object.Get(), &create);
        TPMResultOwner result = binding.NewResult();
        TPMProcessParameters parameters{};
        parameters.MultipleMatchesMax = 10;
        parameters.MultiThreadedProcessing = PM_TRUE;
        parameters.MultiThreadCount = 3;
        binding.Functions().Compare(object.Get(), object.Get(), &parameters, result.Get(), nullptr);
    }
    binding.Unload();
    // std::exit runs static destructors and atexit handlers, unlike std::_Exit above, so the clean
    // exit after Unload is what gets tested.
    std::exit(0);
}

TEST(PictomatchBindingTest, AProcessThatSearchedOnSeveralThreadsAndReleasedTheLibraryExitsCleanly) {
    // A fresh process: a fork would inherit the library's helper threads' state without the threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SearchOnSeveralThreadsReleaseAndExit(), ::testing::ExitedWithCode(0), "");
}

TEST(PictomatchBindingTest, LibraryLackingOneExportBindsNothing) {
    TPictomatchBinding binding;
    // The failed load's error names the missing export, Pictomatch_AbortLoadQueue.
    EXPECT_FALSE(binding.Load(GW_INCOMPLETE_LIBRARY));
    ExpectNothingBound(binding);
    EXPECT_NE(binding.LastError().find("Pictomatch_AbortLoadQueue"), std::string::npos)
        << binding.LastError();
    EXPECT_FALSE(binding.Unload()); // released already

    // A complete binding afterwards replaces the failed one.
    ASSERT_TRUE(binding.Load(RealLibrary)) << binding.LastError();
    // A failed Load over a complete binding releases that binding too, leaving every slot null
    // rather than keeping the old table.
    EXPECT_FALSE(binding.Load(GW_INCOMPLETE_LIBRARY));
    ExpectNothingBound(binding);
}

TEST(PictomatchBindingTest, MissingFileLeavesTheBindingEmptyAndNamesTheFileSought) {
    TPictomatchBinding binding;
    EXPECT_TRUE(binding.FileName().empty());
    // FileName is empty before any Load and takes the name sought even when the file cannot be
    // opened.
    EXPECT_FALSE(binding.Load("libpictomatch-absent.so"));
    ExpectNothingBound(binding);
    EXPECT_EQ(binding.FileName(), "libpictomatch-absent.so");
    EXPECT_FALSE(binding.LastError().empty());
}

} // namespace
