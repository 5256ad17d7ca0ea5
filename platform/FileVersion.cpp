/*
 * Fills a version from one stat call, which follows symbolic links; a failed stat yields the
 * default, non-existing version, and each time joins seconds with nanoseconds.
 */
#include "platform/FileVersion.h"

#include <sys/stat.h>

TFileVersion FileVersionOf(const std::string& fileName) {
    struct stat status {};
    if (stat(fileName.c_str(), &status) != 0)
        return {};
    return {true,
            static_cast<int64_t>(status.st_size),
            int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec,
            int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec,
            static_cast<uint64_t>(status.st_dev),
            static_cast<uint64_t>(status.st_ino)};
}
