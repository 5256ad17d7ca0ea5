#include "app/PictomatchBinding.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <vector>

namespace {

const std::string RealLibrary = GW_BINARY_DIR "/bin/libpictomatch.so";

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

void ExpectNothingBound(const TPictomatchBinding& binding) {
    EXPECT_FALSE(binding.Loaded());
    for (const void* entry : Entries(binding.Functions()))
        EXPECT_EQ(entry, nullptr);
}

TEST(PictomatchBindingTest, RealLibraryBindsAllTwentyFourExports) {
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

    EXPECT_TRUE(binding.Unload());
    ExpectNothingBound(binding);
    EXPECT_FALSE(binding.Unload()); // nothing held any more
}

TEST(PictomatchBindingTest, ProgramBindingFindsTheLibraryByBareNameThroughTheRunPath) {
    ASSERT_TRUE(LoadPictomatch()) << Pictomatch().LastError();
    EXPECT_TRUE(PictomatchLoaded());
    EXPECT_EQ(Pictomatch().FileName(), "libpictomatch.so");
    EXPECT_TRUE(UnloadPictomatch());
    EXPECT_FALSE(PictomatchLoaded());
}

TEST(PictomatchBindingTest, LibraryLackingOneExportBindsNothing) {
    TPictomatchBinding binding;
    EXPECT_FALSE(binding.Load(GW_INCOMPLETE_LIBRARY));
    ExpectNothingBound(binding);
    EXPECT_NE(binding.LastError().find("Pictomatch_AbortLoadQueue"), std::string::npos)
        << binding.LastError();
    EXPECT_FALSE(binding.Unload()); // released already

    // A complete binding afterwards replaces the failed one.
    ASSERT_TRUE(binding.Load(RealLibrary)) << binding.LastError();
    EXPECT_FALSE(binding.Load(GW_INCOMPLETE_LIBRARY));
    ExpectNothingBound(binding);
}

TEST(PictomatchBindingTest, MissingFileLeavesTheBindingEmptyAndNamesTheFileSought) {
    TPictomatchBinding binding;
    EXPECT_TRUE(binding.FileName().empty());
    EXPECT_FALSE(binding.Load("libpictomatch-absent.so"));
    ExpectNothingBound(binding);
    EXPECT_EQ(binding.FileName(), "libpictomatch-absent.so");
    EXPECT_FALSE(binding.LastError().empty());
}

} // namespace
