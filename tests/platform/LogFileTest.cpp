#include "platform/LogFile.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "gw-logs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = pattern;
    }
    void TearDown() override {
        for (auto mount = FMounts.rbegin(); mount != FMounts.rend(); ++mount)
            ::umount2(mount->c_str(), MNT_DETACH);
        fs::remove_all(FFolder);
    }
    std::string Path(const std::string& name) const { return (FFolder / name).string(); }
    static std::string Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Entries of a UTF-16LE log after its mark, split at CR LF; false when the file is not one.
    static bool Entries(const std::string& path, std::vector<std::u16string>& entries) {
        const std::string bytes = Load(path);
        if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0 || bytes.size() % 2 != 0)
            return false;
        std::u16string text;
        for (size_t i = 2; i < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8));
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find(u"\r\n", start);
            if (end == std::u16string::npos)
                return false; // a cut entry
            entries.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return true;
    }
    // Mounts only this test's process sees: the calling thread's mount namespace is made its own first.
    void MountPrivately(const std::string& source, const std::string& target, const char* type,
                        unsigned long flags, const char* options) {
        static const bool own =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        ASSERT_TRUE(own) << "a mount namespace of its own needs root (CAP_SYS_ADMIN): "
                         << std::strerror(errno);
        ASSERT_EQ(::mount(source.c_str(), target.c_str(), type, flags, options), 0)
            << target << ": " << std::strerror(errno);
        FMounts.push_back(target);
    }

    fs::path FFolder;
    std::vector<std::string> FMounts;
};

std::u16string Entry(char writer, int number) {
    std::u16string text = u"writer ";
    text.push_back(static_cast<char16_t>(writer));
    const std::string digits = std::to_string(number + 100000);
    text.append(digits.begin(), digits.end());
    return text + u"\r\n";
}

// Two programs on one folder: each waits its turn for the lock instead of dropping the entry, and when the
// log is full the one that moves it away leaves the other writing into the new file.
TEST_F(LogFileTest, TwoWritersLoseNothingAndFollowTheMovedFile) {
    for (const uint64_t limit : {uint64_t{0}, uint64_t{120000}}) {
        SCOPED_TRACE(limit);
        const std::string log = Path("busy log.txt");
        const std::string older = Path("busy log.old.txt");
        fs::remove(log);
        fs::remove(older);
        constexpr int count = 3000; // 32 bytes each: 192000 bytes, so one move at the limit
        std::array<int, 2> failures{};
        const auto write = [&](char writer) {
            TLogAppendOptions options;
            options.SizeLimit = limit;
            options.OlderFileName = older;
            for (int n = 0; n < count; ++n)
                failures[writer - 'A'] += AppendUtf16LogText(log, Entry(writer, n), options) != 0;
        };
        std::thread first(write, 'A');
        std::thread second(write, 'B');
        first.join();
        second.join();
        EXPECT_EQ(failures[0], 0);
        EXPECT_EQ(failures[1], 0);
        std::vector<std::u16string> entries;
        ASSERT_TRUE(Entries(log, entries));
        if (limit > 0) {
            ASSERT_TRUE(Entries(older, entries)) << "the full log was not moved";
            EXPECT_LE(fs::file_size(older), limit);
            EXPECT_LE(fs::file_size(log), limit);
        }
        std::map<std::u16string, int> seen;
        for (const std::u16string& entry : entries)
            ++seen[entry + u"\r\n"];
        EXPECT_EQ(entries.size(), size_t{2 * count});
        for (const char writer : {'A', 'B'})
            for (int n = 0; n < count; ++n)
                ASSERT_EQ(seen[Entry(writer, n)], 1) << writer << n;
    }
}

// On a full disk an entry is written whole or not at all: a part never runs into the next entry, and
// writing goes on once there is room.
TEST_F(LogFileTest, AFullDiskLeavesNoCutEntry) {
    const std::string disk = Path("disk");
    fs::create_directory(disk);
    MountPrivately("tmpfs", disk, "tmpfs", 0, "size=16k");
    const std::string log = disk + "/full log.txt";
    const std::u16string entry = std::u16string(700, u'x') + u"\r\n";
    int written = 0;
    int error = 0;
    while ((error = AppendUtf16LogText(log, entry)) == 0)
        ++written;
    EXPECT_EQ(error, ENOSPC);
    ASSERT_GT(written, 2);
    EXPECT_EQ(fs::file_size(log), 2 + written * entry.size() * 2) << "a cut entry stayed in the file";
    EXPECT_EQ(AppendUtf16LogText(log, entry), ENOSPC);

    // Room again (another file made smaller): the log goes on after its last whole entry.
    ::truncate(log.c_str(), static_cast<off_t>(2 + entry.size() * 2));
    EXPECT_EQ(AppendUtf16LogText(log, u"next\r\n"), 0);
    std::vector<std::u16string> entries;
    ASSERT_TRUE(Entries(log, entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], u"next");
}

TEST_F(LogFileTest, FailuresNameTheirCauseAndAMissingFolderIsMadeAgain) {
    // Read-only: refused with the system's reason.
    const std::string folder = Path("Logs");
    fs::create_directory(folder);
    MountPrivately(folder, folder, nullptr, MS_BIND, nullptr);
    MountPrivately("", folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
    EXPECT_EQ(AppendUtf16LogText(folder + "/Door log.txt", u"lost\r\n"), EROFS);
    ASSERT_EQ(::umount2(folder.c_str(), MNT_DETACH), 0);
    FMounts.clear();

    // Removed while the program runs: made again.
    fs::remove_all(folder);
    EXPECT_EQ(AppendUtf16LogText(folder + "/Door log.txt", u"kept\r\n"), 0);
    EXPECT_EQ(Load(folder + "/Door log.txt"), std::string("\xFF\xFEk\0e\0p\0t\0\r\0\n\0", 14));

    // Another writer that keeps its lock beyond the wait.
    const std::string log = folder + "/Door log.txt";
    const int other = ::open(log.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    TLogAppendOptions options;
    options.LockWaitMilliseconds = 20;
    EXPECT_EQ(AppendUtf16LogText(log, u"lost\r\n", options), EWOULDBLOCK);
    ::close(other);
    EXPECT_EQ(AppendUtf16LogText(log, u"again\r\n", options), 0);

    // Anything but a regular file, without blocking on it.
    ASSERT_EQ(::mkfifo(Path("fifo log.txt").c_str(), 0600), 0);
    EXPECT_EQ(AppendUtf16LogText(Path("fifo log.txt"), u"lost\r\n"), EINVAL);
}

} // namespace
