// Reader of Windows bitmap (.bmp) files into top-down 32-bit ARGB pixels (alpha in the top byte).
//
// Reads uncompressed files of 1, 4, 8, 16, 24 and 32 bits per pixel (bit-field masks for 16 and 32 bits),
// bottom-up and top-down, with the core, info and later headers. Pixels of 32-bit files keep their fourth
// byte as alpha (or the alpha mask of a bit-field file); all other depths are opaque. Compressed files and
// damaged or truncated data are refused; every offset and size is checked against the data before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/PictureRefusal.h"

struct TBmpImage {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels; // Width x Height, row 0 at the top
};

// False (and image left empty) when the data is not a readable bitmap file, or when its width x height is
// more than maxPixels (checked before any pixel is converted); refusal, when given, then says why.
bool DecodeBmp(const void* data, size_t size, TBmpImage& image, uint64_t maxPixels,
               TPictureRefusal* refusal = nullptr);
// Reads the whole file (at most MaxBmpFileSize bytes) and decodes it. Only a regular file is opened: a FIFO,
// a device or a folder of that name is refused without blocking.
bool ReadBmpFile(const std::string& fileName, TBmpImage& image, uint64_t maxPixels,
                 TPictureRefusal* refusal = nullptr);
// The width and height the header at the start of a file declares (the first BmpSizeHeaderBytes of it are
// enough), before anything else is read: 16-bit in the core header, 32-bit in the later ones, where the
// height's sign gives the order of the rows and a negative width (meaningless) reads as unsigned. False when
// the bytes begin no bitmap header or declare no pixel.
bool BmpDeclaredSize(const void* data, size_t size, uint64_t& width, uint64_t& height);
inline constexpr size_t BmpSizeHeaderBytes = 26;

// An uncompressed 32-bit file of pixels (Width x Height, row 0 at the top): the 54-byte header with a
// negative height, so the rows are stored top-down, each pixel as blue, green, red, alpha.
std::string EncodeBmp32TopDown(int32_t width, int32_t height, const uint32_t* pixels);

inline constexpr size_t MaxBmpFileSize = size_t{1} << 30;
