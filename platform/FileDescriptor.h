// TFileDescriptor: the one owner of a POSIX file descriptor, and the reads and writes that every
// binary shares (whole reads with a size cap, reads at a position, whole writes, opening only regular
// files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TFileDescriptor {
public:
    TFileDescriptor() = default;
    explicit TFileDescriptor(int fd) : FFd(fd) {}
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    TFileDescriptor(TFileDescriptor&& other) noexcept : FFd(other.Release()) {}
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
    ~TFileDescriptor() { Close(); }

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    explicit operator bool() const { return Valid(); }
    // Closes the held descriptor and holds fd instead.
    void Reset(int fd = -1);
    // Gives the descriptor up without closing it.
    int Release();
    // Returns 0, or the error of close (the descriptor is gone either way).
    int Close();

private:
    int FFd = -1;
};

// Opens fileName read-only only when it is a regular file, so a FIFO, a device or a folder never
// blocks or floods the caller. The open itself does not block (O_NONBLOCK, cleared once the file is
// known to be regular). On failure returns an invalid descriptor and sets error: errno of open, or
// EINVAL for a file that is not regular.
TFileDescriptor OpenRegularFile(const std::string& fileName, int& error, int extraFlags = 0);

// A descriptor of its own for what fd refers to (close-on-exec), for keeping a descriptor that someone else
// will close. Invalid with error set on failure.
TFileDescriptor DuplicateFileDescriptor(int fd, int& error);

enum class TReadResult { rrRead, rrTooLarge, rrFailed };
// Reads from fd to its end into bytes. More than maxBytes gives rrTooLarge (bytes then undefined);
// a read error gives rrFailed with error set.
TReadResult ReadAll(int fd, std::string& bytes, size_t maxBytes, int& error);
// The size of the file fd refers to; false with error set when it cannot be found.
bool FileSizeOf(int fd, uint64_t& size, int& error);
// Reads up to count bytes at position into buffer without moving fd's offset (retrying short reads and
// EINTR), so a reader can take a file's header before deciding to read the rest. The number read, fewer
// only at the end of the file; -1 with error set on a read error.
int64_t ReadAt(int fd, uint64_t position, void* buffer, size_t count, int& error);
// Writes every byte (retrying short writes and EINTR); false with error set on failure.
bool WriteAll(int fd, std::string_view bytes, int& error);
// The system's text for an errno value.
std::string ErrorText(int error);
