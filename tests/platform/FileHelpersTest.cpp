/*
 * Tests the file helpers, each in a fresh folder made by mkdtemp in SetUp and removed with its
 * contents in TearDown. OpenRegularFile and ReadAll report failures through an error
 * out-parameter, while WriteFileAtomically returns 0 or an errno value.
 */
#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "gw-files-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer itself, so pattern then holds the folder's
        // real name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = pattern;
    }
    void TearDown() override { fs::remove_all(FFolder); }
    std::string Path(const std::string& name) const { return (FFolder / name).string(); }
    static std::string Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Counts the folder's entries, used to show no temporary file is left behind.
    size_t EntryCount() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()));
    }
    fs::path FFolder;
};

} // namespace

TEST_F(FileHelpersTest, OpenRegularFileRefusesEverythingElseWithoutBlocking) {
    std::ofstream(Path("file")) << "content";
    // A FIFO without a writer is the case that could block an open; the test expects EINVAL
    // instead of a hang.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    // A link to a device: refused as not a regular file, just like the FIFO.
    fs::create_symlink("/dev/zero", Path("device"));
    int error = 0;
    const TFileDescriptor file = OpenRegularFile(Path("file"), error);
    ASSERT_TRUE(file.Valid());
    std::string bytes;
    EXPECT_EQ(ReadAll(file.Get(), bytes, 100, error), TReadResult::rrRead);
    EXPECT_EQ(bytes, "content");

    for (const char* name : {"fifo", "device"}) {
        error = 0;
        EXPECT_FALSE(OpenRegularFile(Path(name), error).Valid()) << name;
        EXPECT_EQ(error, EINVAL) << name;
    }
    EXPECT_FALSE(OpenRegularFile(FFolder.string(), error).Valid());
    EXPECT_FALSE(OpenRegularFile(Path("missing"), error).Valid());
    EXPECT_EQ(error, ENOENT);
}

TEST_F(FileHelpersTest, ReadAllStopsAtTheCap) {
    // 101 bytes against a cap of 100: one byte over is enough for rrTooLarge.
    std::ofstream(Path("file")) << std::string(101, 'x');
    int error = 0;
    const TFileDescriptor file = OpenRegularFile(Path("file"), error);
    std::string bytes;
    EXPECT_EQ(ReadAll(file.Get(), bytes, 100, error), TReadResult::rrTooLarge);
    // A stream with no size (a pipe) is cut by the cap too.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    TFileDescriptor readEnd(pipeFds[0]);
    TFileDescriptor writeEnd(pipeFds[1]);
    // Closing the write end lets the reader see end of stream once the 300 bytes are read.
    ASSERT_TRUE(WriteAll(writeEnd.Get(), std::string(300, 'y'), error));
    writeEnd.Close();
    EXPECT_EQ(ReadAll(readEnd.Get(), bytes, 100, error), TReadResult::rrTooLarge);
}

TEST_F(FileHelpersTest, AtomicWriteReplacesKeepsModeAndLeavesNoTemporaryFile) {
    const std::string path = Path("target");
    ASSERT_EQ(WriteFileAtomically(path, "one"), 0);
    EXPECT_EQ(Load(path), "one");
    // Replacing keeps the existing file's mode (0640) rather than applying a new default.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(WriteFileAtomically(path, "two"), 0);
    EXPECT_EQ(Load(path), "two");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // Not replacing: an existing file wins and stays as it was.
    TAtomicWriteOptions once;
    once.Replace = false;
    once.NewFileMode = 0600;
    EXPECT_EQ(WriteFileAtomically(path, "three", once), EEXIST);
    EXPECT_EQ(Load(path), "two");
    ASSERT_EQ(WriteFileAtomically(Path("private"), "key", once), 0);
    ASSERT_EQ(::stat(Path("private").c_str(), &info), 0);
    // A new file made with NewFileMode 0600 must have no group or other bits.
    EXPECT_EQ(info.st_mode & 0077, 0u);

    // A read-only file is refused, also for root.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(WriteFileAtomically(path, "four"), EACCES);
    EXPECT_EQ(Load(path), "two");
    // Only target and private remain after all these writes, so no temporary file was left over.
    EXPECT_EQ(EntryCount(), 2u);
}
