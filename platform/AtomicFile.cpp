/*
 * Writes bytes to a file through a temporary file beside it. The target is resolved, optionally
 * through a symbolic link, and checked against the options for an existing file. The bytes then go
 * to a temporary file with a random name, which is given the old mode, synced, closed and renamed
 * or hard-linked onto the target. A failure before that last step removes the temporary file and
 * returns its errno. On success the folder is synced as well.
 */
#include "platform/AtomicFile.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only a name that is itself a symbolic link is resolved, and realpath also resolves every link
// along the path. When that fails, the name is used as given.
std::string ResolveLink(const std::string& fileName) {
    struct stat info {};
    if (::lstat(fileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = ::realpath(fileName.c_str(), nullptr)) {
            std::string target = resolved;
            ::free(resolved);
            return target;
        }
    }
    return fileName;
}

} // namespace

int WriteFileAtomically(const std::string& fileName, std::string_view bytes,
                        const TAtomicWriteOptions& options) {
    const std::string target = options.FollowLink ? ResolveLink(fileName) : fileName;
    const size_t slash = target.rfind('/');
    // Examples: "foo" gives the folder ".", "/foo" gives "/", and "a/b/foo" gives "a/b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    std::optional<mode_t> oldMode;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (!options.Replace)
            return EEXIST;
        // The permission bits plus setuid, setgid and sticky are kept, to be set on the new file.
        oldMode = info.st_mode & 07777;
        // The bits test refuses a file that has no write bit at all, even when access() would
        // allow writing.
        if (options.RespectReadOnly &&
            ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0))
            return EACCES;
    }

    std::random_device random;
    std::string temporary;
    TFileDescriptor fd;
    int error = 0;
    // O_EXCL makes a name already taken fail with EEXIST, which draws a new random suffix, for up
    // to 100 tries. Any other error ends the loop at once.
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        temporary = folder + "/." + base + suffix + ".tmp";
        // A replaced file keeps its mode (set below); a new one gets the asked mode less the umask.
        fd.Reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        oldMode ? 0600 : options.NewFileMode));
        error = errno;
        if (!fd && error != EEXIST)
            break;
    }
    if (!fd)
        return error;

    bool written = WriteAll(fd.Get(), bytes, error);
    // The old mode is set explicitly because the file was created with 0600 less the umask.
    if (written && oldMode && ::fchmod(fd.Get(), *oldMode) != 0) {
        error = errno;
        written = false;
    }
    if (written && ::fsync(fd.Get()) != 0) {
        error = errno;
        written = false;
    }
    if (const int closeError = fd.Close(); written && closeError != 0) {
        error = closeError;
        written = false;
    }
    if (written) {
        // link() never replaces: a file made meanwhile by someone else wins.
        const int result = options.Replace ? ::rename(temporary.c_str(), target.c_str())
                                           : ::link(temporary.c_str(), target.c_str());
        if (result != 0) {
            error = errno;
            written = false;
        }
    }
    // After rename the temporary name no longer exists. After link both names point to the file,
    // so the temporary name is removed on success too.
    if (!written || !options.Replace)
        ::unlink(temporary.c_str());
    if (!written)
        return error;
    // Make the new name itself durable.
    TFileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failed folder sync does not change the result.
    if (folderFd)
        ::fsync(folderFd.Get());
    return 0;
}
