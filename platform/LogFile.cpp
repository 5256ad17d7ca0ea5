#include "platform/LogFile.h"

#include "platform/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file's folder and its parents; 0 or the errno of the first that cannot be made.
int MakeParentFolders(const std::string& fileName) {
    const size_t end = fileName.rfind('/');
    if (end == std::string::npos || end == 0)
        return ENOENT;
    for (size_t slash = fileName.find('/', 1);; slash = fileName.find('/', slash + 1)) {
        const std::string part = fileName.substr(0, std::min(slash, end));
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return errno;
        if (slash >= end)
            return 0;
    }
}

// Another writer holds its lock only for one entry: a short wait, growing, bounded.
int LockWithin(int fd, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return errno;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

// Opens and locks the file that fileName names once the lock is held: a writer that held it may have
// moved the file away (to the older file) or the folder may have gone.
int OpenLocked(const std::string& fileName, const TLogAppendOptions& options, TFileDescriptor& fd,
               struct stat& info) {
    constexpr int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK; // a FIFO must not hang us
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd.Reset(::open(fileName.c_str(), flags, 0666));
        if (!fd && errno == ENOENT && options.MakeFolder) {
            if (const int error = MakeParentFolders(fileName); error != 0)
                return error;
            fd.Reset(::open(fileName.c_str(), flags, 0666));
        }
        if (!fd)
            return errno == ENXIO ? EINVAL : errno; // ENXIO: a FIFO without a reader
        if (::fstat(fd.Get(), &info) != 0)
            return errno;
        if (!S_ISREG(info.st_mode))
            return EINVAL;
        if (const int error = LockWithin(fd.Get(), options.LockWaitMilliseconds); error != 0)
            return error;
        struct stat named {};
        if (::stat(fileName.c_str(), &named) == 0 && SameFile(named, info))
            return ::fstat(fd.Get(), &info) == 0 ? 0 : errno; // the size as of the lock
    }
    return EWOULDBLOCK;
}

} // namespace

int AppendUtf16LogText(const std::string& fileName, std::u16string_view text,
                       const TLogAppendOptions& options) {
    TFileDescriptor fd;
    struct stat info {};
    if (const int error = OpenLocked(fileName, options, fd, info); error != 0)
        return error;
    const uint64_t textBytes = text.size() * 2;
    if (options.SizeLimit > 0 && !options.OlderFileName.empty() && info.st_size > 2 &&
        static_cast<uint64_t>(info.st_size) + textBytes > options.SizeLimit) {
        // Still under the lock: writers waiting for it find the name taken by a new file.
        if (::rename(fileName.c_str(), options.OlderFileName.c_str()) != 0)
            return errno;
        TFileDescriptor moved = std::move(fd);
        if (const int error = OpenLocked(fileName, options, fd, info); error != 0)
            return error;
    }
    std::string bytes;
    // Checked under the lock, so two first writers do not both write the mark.
    if (info.st_size == 0)
        bytes = "\xFF\xFE";
    bytes.reserve(bytes.size() + textBytes);
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    int error = 0;
    if (WriteAll(fd.Get(), bytes, error))
        return 0;
    // A cut entry would run into the next one.
    static_cast<void>(::ftruncate(fd.Get(), info.st_size));
    return error;
}
