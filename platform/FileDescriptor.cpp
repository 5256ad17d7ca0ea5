/*
 * POSIX file helpers. TFileDescriptor owns one descriptor, -1 when empty, and closes it on Reset,
 * Close or move assignment. The free functions open, read, write and duplicate descriptors, and
 * report errno through an int reference. ReadAll and ReadAt loop until end of file or an error,
 * retrying on EINTR. OpenRegularFile opens non-blocking only while it checks the file's type, then
 * switches back to blocking reads.
 */
#include "platform/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

void TFileDescriptor::Reset(int fd) {
    Close();
    FFd = fd;
}

int TFileDescriptor::Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
}

// Returns the errno of close, or 0. FFd is cleared even on failure, so the descriptor is never
// closed twice.
int TFileDescriptor::Close() {
    if (FFd < 0)
        return 0;
    const int result = ::close(FFd);
    FFd = -1;
    return result == 0 ? 0 : errno;
}

TFileDescriptor OpenRegularFile(const std::string& fileName, int& error, int extraFlags) {
    // O_NONBLOCK keeps the open from blocking on a FIFO that has no writer.
    TFileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extraFlags));
    if (!fd) {
        error = errno;
        return fd;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        error = errno;
        return TFileDescriptor();
    }
    // Anything but a regular file fails with EINVAL; the returned empty object means fd closes on
    // the way out.
    if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
        return TFileDescriptor();
    }
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    // Blocking mode is restored, so later reads wait for data instead of failing with EAGAIN.
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = errno;
        return TFileDescriptor();
    }
    return fd;
}

TReadResult ReadAll(int fd, std::string& bytes, size_t maxBytes, int& error) {
    struct stat info {};
    // The size from fstat only sizes the buffer; it is 0 when unknown, and the loop below grows
    // the buffer as needed.
    size_t expected = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
    if (expected > maxBytes)
        return TReadResult::rrTooLarge;
    // One byte more than the size, so the end is seen without growing for files that stay the same.
    bytes.assign(expected + 1, '\0');
    size_t total = 0;
    for (;;) {
        // When the buffer is full, the buffer doubles up to maxBytes + 1. For example, with no
        // size known and maxBytes 1000, it grows 1, 2, 4, ..., 512, then 1001; filling 1001 bytes
        // means the file is too large.
        if (total == bytes.size()) {
            if (total > maxBytes)
                return TReadResult::rrTooLarge;
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t count = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            error = errno;
            return TReadResult::rrFailed;
        }
        if (count == 0) {
            // End of file: the string is trimmed to what was actually read.
            bytes.resize(total);
            return TReadResult::rrRead;
        }
        total += static_cast<size_t>(count);
    }
}

bool FileSizeOf(int fd, uint64_t& size, int& error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
        return false;
    }
    size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    return true;
}

int64_t ReadAt(int fd, uint64_t position, void* buffer, size_t count, int& error) {
    auto* out = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < count) {
        const uint64_t at = position + total;
        // A position past the largest off_t ends the read early with a short count.
        if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
            break;
        const ssize_t got = ::pread(fd, out + total, count - total, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            return -1;
        }
        // End of file gives a short count rather than an error.
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(total);
}

bool WriteAll(int fd, std::string_view bytes, int& error) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            error = errno;
            return false;
        }
        // Partial writes are resumed from where they stopped.
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

std::string ErrorText(int error) {
    return std::system_category().message(error);
}

TFileDescriptor DuplicateFileDescriptor(int fd, int& error) {
    // F_DUPFD_CLOEXEC takes the lowest free number and sets close-on-exec in the same call.
    TFileDescriptor copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    error = copy ? 0 : errno;
    return copy;
}
