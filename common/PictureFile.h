// TPictureFile: a picture file read through the one descriptor opened for it (regular files only, so a FIFO
// or a device of the name never blocks or floods the reader), piece by piece as a reader asks for its bytes.
// A header can so be checked before the rest of the file is read at all, and the pieces read for the check
// are kept: whatever is decoded afterwards holds the very bytes that were checked, even if the file is
// rewritten meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/FileDescriptor.h"
#include "platform/PictureRefusal.h"

class TPictureFile {
public:
    // Bytes read from the descriptor at a time.
    static constexpr size_t ChunkSize = size_t{64} << 10;

    TPictureFile() = default;
    TPictureFile(const TPictureFile&) = delete;
    TPictureFile& operator=(const TPictureFile&) = delete;

    // Opens the file when it is a regular file of 1 to maxSize bytes; false otherwise, with refusal (when
    // given) saying why. Its size as opened is the size it keeps: bytes it gains later are not read.
    bool Open(const std::string& utf8FileName, uint64_t maxSize, TPictureRefusal* refusal = nullptr);
    uint64_t Size() const { return FSize; }

    // Copies up to count bytes at position into out and gives how many were copied: fewer at the end of
    // the file (or where it was cut since it was opened, or could not be read).
    size_t ReadAt(uint64_t position, void* out, size_t count);
    // The whole file into bytes: the pieces already read, and the rest straight from the descriptor.
    // The pieces are let go afterwards. False when nothing could be read.
    bool ReadWhole(std::string& bytes);

private:
    // The chunk with the given index, read when first asked for; null when it cannot be read.
    const std::string* Chunk(uint64_t index);
    // Reads count bytes at position into out (fewer at the end of the file); -1 on a read error.
    int64_t ReadFromFile(uint64_t position, char* out, size_t count) const;

    TFileDescriptor FFile;
    uint64_t FSize = 0;
    std::map<uint64_t, std::string> FChunks;
};
