// Pictures written as Windows bitmaps by tests of several folders (the file-backed desktop reads them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 32-bit bottom-up Windows bitmap of top-down ARGB pixels, alpha kept in the fourth byte.
inline std::string EncodeBmp32(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
    std::string bytes;
    const auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>(value >> (8 * i)));
    };
    const uint32_t dataSize = static_cast<uint32_t>(width * height * 4);
    bytes += "BM";
    put(54 + dataSize, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(static_cast<uint32_t>(width), 4);
    put(static_cast<uint32_t>(height), 4);
    put(1, 2);
    put(32, 2);
    put(0, 4);
    put(dataSize, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (int32_t y = height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < width; ++x)
            put(pixels[static_cast<size_t>(y) * width + x], 4);
    }
    return bytes;
}
