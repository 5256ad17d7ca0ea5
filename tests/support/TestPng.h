// PNG files of any declared size for tests of several folders: a sound header with image data that is not.
#pragma once

#include <cstdint>
#include <string>

// CRC-32 of the chunk's type and data, as PNG stores it after every chunk.
inline uint32_t PngChunkCrc(const std::string& typeAndData) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : typeAndData) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
    const auto bigEndian = [](uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    return bigEndian(static_cast<uint32_t>(data.size())) + type + data + bigEndian(PngChunkCrc(type + data));
}

// A PNG whose header declares width x height 8-bit RGBA pixels, followed by dataBytes bytes of image data
// that no decoder can inflate: only a load that reads the header and stops there leaves it alone.
inline std::string PngDeclaring(uint32_t width, uint32_t height, size_t dataBytes) {
    std::string header;
    for (const uint32_t side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<char>(side >> shift));
    header += std::string{8, 6, 0, 0, 0}; // depth 8, RGBA, deflate, adaptive filters, not interlaced
    std::string data(dataBytes, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", data) +
           PngChunk("IEND", {});
}
