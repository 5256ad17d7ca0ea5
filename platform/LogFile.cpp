#include "platform/LogFile.h"

#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

bool AppendUtf16LogText(const std::string& fileName, std::u16string_view text) {
    // O_NONBLOCK: a FIFO in the log's place must not hang the program.
    TFileDescriptor fd(
        ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!fd)
        return false;
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    std::string bytes;
    // Checked under the lock, so two first writers do not both write the mark.
    if (::fstat(fd.Get(), &info) == 0 && info.st_size == 0)
        bytes = "\xFF\xFE";
    bytes.reserve(bytes.size() + text.size() * 2);
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    int error = 0;
    return WriteAll(fd.Get(), bytes, error);
}
