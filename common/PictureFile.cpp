/*
 * Opens a regular picture file, keeps its size as opened, and serves reads from 64 KiB chunks
 * cached in a map keyed by chunk index. Open must succeed before any bytes come back, and a failed
 * Open leaves no descriptor, size zero and no chunks. ReadAt pulls chunks through Chunk, which
 * reads each one from the descriptor once. ReadWhole then reuses the kept chunks, reads only the
 * gaps between them and drops the cache.
 */
#include "common/PictureFile.h"

#include <algorithm>
#include <cstring>

// Everything from an earlier open is dropped first, so a refused open cannot leave old bytes
// readable. The checks run in order (open, size query, empty, larger than maxSize), and the first
// that fails gives the reason.
bool TPictureFile::Open(const std::string& utf8FileName, uint64_t maxSize, TPictureRefusal* refusal) {
    FFile.Reset();
    FSize = 0;
    FChunks.clear();
    TPictureRefusal found;
    int error = 0;
    TFileDescriptor file = OpenRegularFile(utf8FileName, error);
    uint64_t size = 0;
    if (!file) {
        found = OpenRefusal(error);
    } else if (!FileSizeOf(file.Get(), size, error)) {
        found.Reason = TPictureRefusal::prUnreadable;
        found.Error = error;
    } else if (size == 0) {
        found.Reason = TPictureRefusal::prEmpty;
    } else if (size > maxSize) {
        found.Reason = TPictureRefusal::prTooLarge;
    }
    if (found.Refused())
        return ReportRefusal(std::move(found), refusal);
    FFile = std::move(file);
    FSize = size;
    return true;
}

int64_t TPictureFile::ReadFromFile(uint64_t position, char* out, size_t count) const {
    int error = 0;
    return ::ReadAt(FFile.Get(), position, out, count, error);
}

const std::string* TPictureFile::Chunk(uint64_t index) {
    if (const auto found = FChunks.find(index); found != FChunks.end())
        return &found->second;
    // Chunk 2 starts at byte 131072; for a file of 150000 bytes it holds the last 18928 bytes.
    const uint64_t start = index * ChunkSize;
    if (!FFile || start >= FSize)
        return nullptr;
    std::string chunk(static_cast<size_t>(std::min<uint64_t>(ChunkSize, FSize - start)), '\0');
    const int64_t read = ReadFromFile(start, chunk.data(), chunk.size());
    // A failed read caches nothing, so a later call tries again.
    if (read < 0)
        return nullptr;
    // A file cut since it was opened ends where its bytes end.
    chunk.resize(static_cast<size_t>(read));
    return &FChunks.emplace(index, std::move(chunk)).first->second;
}

// A read across a chunk boundary is split: position 65530 with count 10 takes 6 bytes from chunk 0
// and 4 from chunk 1.
size_t TPictureFile::ReadAt(uint64_t position, void* out, size_t count) {
    auto* destination = static_cast<char*>(out);
    size_t copied = 0;
    while (copied < count && position < FSize) {
        const std::string* chunk = Chunk(position / ChunkSize);
        const size_t offset = static_cast<size_t>(position % ChunkSize);
        // A chunk shorter than offset means the file was cut before this position, so what was
        // copied so far is returned.
        if (chunk == nullptr || offset >= chunk->size())
            break;
        const size_t part = std::min(count - copied, chunk->size() - offset);
        std::memcpy(destination + copied, chunk->data() + offset, part);
        copied += part;
        position += part;
        if (chunk->size() < ChunkSize && offset + part == chunk->size())
            break; // the last chunk, or one that was cut
    }
    return copied;
}

bool TPictureFile::ReadWhole(std::string& bytes) {
    bytes.clear();
    if (!FFile)
        return false;
    bytes.resize(static_cast<size_t>(FSize));
    size_t filled = 0;
    bool cut = false;
    // What lies between the kept chunks is read straight into place, so the file is not held twice.
    const auto readUpTo = [&](size_t end) {
        // Buffer offsets equal file offsets, so filled is also the file position. A failed read
        // counts as zero bytes and marks the file as cut.
        const int64_t read = ReadFromFile(filled, bytes.data() + filled, end - filled);
        const size_t got = read > 0 ? static_cast<size_t>(read) : 0;
        cut = got < end - filled;
        filled += got;
    };
    // The map yields chunks in index order, so each one starts at or after filled.
    for (const auto& [index, chunk] : FChunks) {
        const size_t start = static_cast<size_t>(index * ChunkSize);
        if (start > filled)
            readUpTo(start);
        if (cut)
            break;
        std::memcpy(bytes.data() + filled, chunk.data(), chunk.size());
        filled += chunk.size();
        // A kept chunk shorter than its place in the file ends the copy there, as a cut file does.
        if (chunk.size() < std::min<size_t>(ChunkSize, bytes.size() - start)) {
            cut = true;
            break;
        }
    }
    if (!cut && filled < bytes.size())
        readUpTo(bytes.size());
    FChunks.clear();
    bytes.resize(filled);
    return !bytes.empty();
}
