// Bitmap handles (the address of a TBitmapHandleRecord) and device-independent bitmap rows, converted to
// 32-bit ARGB pixels (alpha in the top byte, blue lowest) the way the desktop's bitmap conversion does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pictomatch/PlatformRecords.h"

// True when the record can be read: Bits set, positive size, 24 or 32 bits per pixel, a stride that holds
// one row.
bool BitmapHandleReadable(const TBitmapHandleRecord* bitmap);

// A 32-bit record over caller-owned top-down pixels stored without gaps.
TBitmapHandleRecord MakeBitmapHandle(uint32_t* pixels, int32_t width, int32_t height);

// Row y of a readable record as 32-bit ARGB; 24-bit pixels (bytes blue, green, red) become opaque.
// destination holds Width pixels.
void ReadBitmapHandleRow(const TBitmapHandleRecord& bitmap, int32_t y, uint32_t* destination);

// Copies the pixels of a readable record as stored (3 or 4 bytes each) into rows of destinationStride
// bytes, the last row first when bottomUp is set (the layout device-independent bitmaps use).
// False when the record is not readable or the stride cannot hold a row.
bool CopyBitmapHandleBits(const TBitmapHandleRecord* bitmap, uint8_t* destination, size_t destinationStride,
                          bool bottomUp);

// Bytes of one device-independent bitmap row: bits rounded up to whole 32-bit words. 0 on overflow.
size_t DibRowBytes(int32_t width, int32_t bitsPerPixel);

inline constexpr uint32_t DibCompressionNone = 0;
inline constexpr uint32_t DibCompressionBitFields = 3;

// A device-independent bitmap in memory, described as the desktop's bitmap functions expect it.
struct TDibDescription {
    int32_t Width = 0;
    int32_t Height = 0;
    bool BottomUp = true;     // the first row in memory is the bottom row
    int32_t BitsPerPixel = 0; // 1, 4, 8, 16, 24 or 32
    uint32_t Compression = 0; // DibCompressionNone or DibCompressionBitFields (16 and 32 bits)
    const uint8_t* Bits = nullptr;
    size_t Stride = 0;                // bytes from one row in memory to the next
    const uint8_t* Palette = nullptr; // entries of blue, green, red (and a reserved byte)
    uint32_t PaletteCount = 0;
    uint32_t PaletteEntrySize = 4; // 4, or 3 for the oldest bitmap files
    uint32_t RedMask = 0;          // with DibCompressionBitFields; all three 0 means the default masks
    uint32_t GreenMask = 0;
    uint32_t BlueMask = 0;
    uint32_t AlphaMask = 0; // with DibCompressionBitFields: alpha taken from these bits instead of opaque
};

// Converts the bitmap into Width x Height top-down opaque ARGB pixels (see AlphaMask). Palette indexes past
// the palette give black; 5- and 6-bit channels are widened by repeating their top bits. False for depths and
// compressions that are not handled (nothing is written then). The caller guarantees that Bits holds
// Height rows of Stride bytes.
bool ConvertDibToArgb(const TDibDescription& dib, uint32_t* destination);
