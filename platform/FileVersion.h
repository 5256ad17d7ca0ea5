// What a file's metadata says of its version, from one system call: a file replaced or rewritten, even
// within the same second and at the same size, gets another.
#pragma once

#include <cstdint>
#include <string>

struct TFileVersion {
    bool Exists = false;
    int64_t Size = -1;
    int64_t ModifiedNanoseconds = 0;
    int64_t ChangedNanoseconds = 0; // moves when the file is replaced or renamed over, whatever its times
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const TFileVersion&) const = default;
};

// Of the file itself when fileName names a symbolic link. Exists is false when it cannot be found.
TFileVersion FileVersionOf(const std::string& fileName);
