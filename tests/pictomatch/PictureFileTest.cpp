// Picture files read piece by piece through their one descriptor: what a header check read is what the whole
// file then holds, and what was never asked for is never read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "HostileFiles.h"
#include "common/PictureFile.h"
#include "support/ReadCounter.h"

namespace {

class PictureFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        FFolder = std::filesystem::temp_directory_path() /
                  ("gw-picture-file-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(FFolder);
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = (FFolder / name).string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    std::filesystem::path FFolder;
};

// Bytes that tell their own position apart, so a piece copied from the wrong place shows.
std::string Numbered(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

TEST_F(PictureFileTest, PiecesReadBeforeMakeTheWholeWithTheRest) {
    constexpr size_t Chunk = TPictureFile::ChunkSize;
    const std::string content = Numbered(5 * Chunk + 1234);
    const std::string path = Write("file.bin", content);
    // Which pieces were asked for before the whole: none, the first, some apart, across a boundary, the
    // last (short) one, all of them.
    const std::vector<std::vector<std::pair<uint64_t, size_t>>> reads = {
        {},
        {{0, 16}},
        {{0, 26}, {3 * Chunk + 5, 10}},
        {{Chunk - 3, 8}, {5 * Chunk + 1000, 234}},
        {{0, content.size()}},
    };
    for (size_t c = 0; c < reads.size(); ++c) {
        TPictureFile file;
        ASSERT_TRUE(file.Open(path, content.size()));
        EXPECT_EQ(file.Size(), content.size());
        for (const auto& [position, count] : reads[c]) {
            std::string piece(count, '\0');
            ASSERT_EQ(file.ReadAt(position, piece.data(), count), count) << c;
            EXPECT_EQ(piece, content.substr(static_cast<size_t>(position), count)) << c;
        }
        std::string whole;
        ASSERT_TRUE(file.ReadWhole(whole)) << c;
        EXPECT_TRUE(whole == content) << "case " << c;
    }

    // Reads at and past the end give what is there.
    TPictureFile file;
    ASSERT_TRUE(file.Open(path, content.size()));
    char tail[100];
    EXPECT_EQ(file.ReadAt(content.size() - 10, tail, sizeof tail), 10u);
    EXPECT_EQ(file.ReadAt(content.size(), tail, sizeof tail), 0u);
    EXPECT_EQ(file.ReadAt(uint64_t{1} << 40, tail, sizeof tail), 0u);
}

TEST_F(PictureFileTest, WhatWasCheckedStaysWhatIsReadWhenTheFileChanges) {
    constexpr size_t Chunk = TPictureFile::ChunkSize;
    const std::string content = Numbered(3 * Chunk);
    const std::string path = Write("file.bin", content);
    TPictureFile file;
    ASSERT_TRUE(file.Open(path, content.size()));
    char header[32];
    ASSERT_EQ(file.ReadAt(0, header, sizeof header), sizeof header);
    // Rewritten in place (another header) and cut to half, after the header was checked.
    {
        std::fstream rewrite(path, std::ios::binary | std::ios::in | std::ios::out);
        rewrite << std::string(Chunk, 'X');
    }
    std::filesystem::resize_file(path, Chunk + Chunk / 2);
    std::string whole;
    ASSERT_TRUE(file.ReadWhole(whole));
    EXPECT_TRUE(whole.substr(0, Chunk) == content.substr(0, Chunk)) << "the checked header was kept";
    EXPECT_EQ(whole.size(), Chunk + Chunk / 2) << "the file ends where it was cut";
}

TEST_F(PictureFileTest, OnlyRegularFilesUpToTheLimitAreOpenedAndOnlyWhatIsAskedForIsRead) {
    const std::string small = Write("small.bin", "0123456789");
    TPictureFile file;
    EXPECT_FALSE(file.Open(small, 9)) << "larger than allowed";
    EXPECT_FALSE(file.Open((FFolder / "missing").string(), 100));
    EXPECT_FALSE(file.Open(FFolder.string(), 100));
    TFifo fifo((FFolder / "fifo").string());
    EXPECT_FALSE(file.Open(fifo.Path(), 100));
    EXPECT_EQ(fifo.Unblocked, 0) << "the FIFO was opened for reading";

    const std::string sparse = (FFolder / "sparse.bin").string();
    WriteSparseFile(sparse, "head", uint64_t{1} << 30);
    ASSERT_GT(BytesReadSoFar(), 0u) << "the kernel's per-thread I/O counts (/proc/thread-self/io) are needed";
    const uint64_t before = BytesReadSoFar();
    ASSERT_TRUE(file.Open(sparse, uint64_t{1} << 30));
    char head[4];
    ASSERT_EQ(file.ReadAt(0, head, sizeof head), sizeof head);
    EXPECT_EQ(std::string(head, sizeof head), "head");
    EXPECT_LE(BytesReadSoFar() - before, 2 * TPictureFile::ChunkSize);
}

} // namespace
