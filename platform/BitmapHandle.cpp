/*
 * Turns bitmap records and device-independent bitmaps into 32-bit ARGB pixels. A record holds
 * top-down rows of 24 or 32 bits; BitmapHandleReadable checks it before it is read or copied row
 * by row. ConvertDibToArgb chooses a path by depth: a palette lookup for 1, 4 and 8 bits, a byte
 * reorder for 24, and masks widened to 8 bits by TChannel for 16 and 32. DibRow maps a row counted
 * from the top to its place in memory.
 */
#include "platform/BitmapHandle.h"

#include <bit>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t Opaque = 0xFF000000u;

uint32_t Argb(uint8_t red, uint8_t green, uint8_t blue) {
    return Opaque | (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
}

// One colour channel described by a mask, widened to 8 bits by repeating its top bits, so full scale
// stays full scale (31 in five bits gives 255).
struct TChannel {
    uint32_t Mask = 0;
    int Shift = 0;
    int Bits = 0;

    // Shift is the position of the lowest set bit and Bits the run of ones from there: the mask
    // 0x03E0 gives Shift 5 and Bits 5. A mask of 0 leaves Bits 0, so Extract returns 0.
    explicit TChannel(uint32_t mask) : Mask(mask) {
        if (mask != 0) {
            Shift = std::countr_zero(mask);
            Bits = std::countr_one(mask >> Shift);
        }
    }

    uint8_t Extract(uint32_t pixel) const {
        if (Bits == 0)
            return 0;
        const uint32_t value = (pixel & Mask) >> Shift & ((Bits >= 32) ? ~0u : ((1u << Bits) - 1u));
        // A channel of 8 bits or more keeps its top 8 bits; a 10-bit value is shifted right by 2.
        if (Bits >= 8)
            return static_cast<uint8_t>(value >> (Bits - 8));
        uint32_t widened = 0;
        // Copies of the value are laid in from bit 8 - Bits downward until bit 0 is filled. For 5
        // bits, v gives v<<3 | v>>2, so 31 gives 248 | 7 = 255. A 1-bit value of 1 fills all eight
        // bits.
        for (int position = 8 - Bits;; position -= Bits) {
            widened |= position >= 0 ? value << position : value >> -position;
            if (position <= 0)
                break;
        }
        return static_cast<uint8_t>(widened);
    }
};

const uint8_t* DibRow(const TDibDescription& dib, int32_t y) {
    // y counts from the top, so row 0 of a bottom-up bitmap 10 rows high is memory row 9.
    const int32_t row = dib.BottomUp ? dib.Height - 1 - y : y;
    return dib.Bits + static_cast<size_t>(row) * dib.Stride;
}

uint32_t PaletteColor(const TDibDescription& dib, uint32_t index) {
    if (index >= dib.PaletteCount || dib.Palette == nullptr)
        return Opaque;
    const uint8_t* entry = dib.Palette + static_cast<size_t>(index) * dib.PaletteEntrySize;
    // Entries store blue, green, red in that order; a fourth byte is not read.
    return Argb(entry[2], entry[1], entry[0]);
}

void ConvertIndexedRow(const TDibDescription& dib, const uint8_t* source, uint32_t* destination) {
    const int bits = dib.BitsPerPixel;
    // bits is 1, 4 or 8 here, so perByte is 8, 2 or 1 and an index never spans two bytes.
    const int perByte = 8 / bits;
    const uint32_t indexMask = (1u << bits) - 1u;
    for (int32_t x = 0; x < dib.Width; ++x) {
        const uint8_t byte = source[x / perByte];
        // The leftmost pixel sits in the highest bits of its byte.
        const int shift = 8 - bits * (x % perByte + 1);
        destination[x] = PaletteColor(dib, (byte >> shift) & indexMask);
    }
}

} // namespace

bool BitmapHandleReadable(const TBitmapHandleRecord* bitmap) {
    if (bitmap == nullptr || bitmap->Bits == nullptr || bitmap->Width <= 0 || bitmap->Height <= 0)
        return false;
    if (bitmap->BitsPerPixel != 24 && bitmap->BitsPerPixel != 32)
        return false;
    const int64_t rowBytes = int64_t{bitmap->Width} * (bitmap->BitsPerPixel / 8);
    return bitmap->Stride >= rowBytes;
}

TBitmapHandleRecord MakeBitmapHandle(uint32_t* pixels, int32_t width, int32_t height) {
    TBitmapHandleRecord record{};
    // The width limit keeps width * 4, the stride, within int32.
    if (pixels == nullptr || width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() / 4)
        return record;
    record.Width = width;
    record.Height = height;
    record.BitsPerPixel = 32;
    record.Stride = width * 4;
    record.Bits = pixels;
    return record;
}

void ReadBitmapHandleRow(const TBitmapHandleRecord& bitmap, int32_t y, uint32_t* destination) {
    const uint8_t* row = static_cast<const uint8_t*>(bitmap.Bits) + static_cast<size_t>(y) * bitmap.Stride;
    if (bitmap.BitsPerPixel == 32) {
        // 32-bit rows are copied as they are, alpha byte included.
        std::memcpy(destination, row, static_cast<size_t>(bitmap.Width) * 4);
        return;
    }
    for (int32_t x = 0; x < bitmap.Width; ++x, row += 3)
        destination[x] = Argb(row[2], row[1], row[0]);
}

bool CopyBitmapHandleBits(const TBitmapHandleRecord* bitmap, uint8_t* destination, size_t destinationStride,
                          bool bottomUp) {
    if (!BitmapHandleReadable(bitmap) || destination == nullptr)
        return false;
    const size_t rowBytes =
        static_cast<size_t>(bitmap->Width) * static_cast<size_t>(bitmap->BitsPerPixel / 8);
    if (destinationStride < rowBytes)
        return false;
    const uint8_t* source = static_cast<const uint8_t*>(bitmap->Bits);
    for (int32_t y = 0; y < bitmap->Height; ++y) {
        // With bottomUp, source row 0 goes to the last destination row.
        const int32_t target = bottomUp ? bitmap->Height - 1 - y : y;
        std::memcpy(destination + static_cast<size_t>(target) * destinationStride,
                    source + static_cast<size_t>(y) * static_cast<size_t>(bitmap->Stride), rowBytes);
    }
    return true;
}

size_t DibRowBytes(int32_t width, int32_t bitsPerPixel) {
    if (width < 0 || bitsPerPixel <= 0)
        return 0;
    const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel);
    // Example: width 3 at 24 bits is 72 bits, rounded up to 96, which is 12 bytes.
    const uint64_t bytes = (bits + 31u) / 32u * 4u;
    if (bytes > std::numeric_limits<size_t>::max())
        return 0;
    return static_cast<size_t>(bytes);
}

bool ConvertDibToArgb(const TDibDescription& dib, uint32_t* destination) {
    if (dib.Bits == nullptr || destination == nullptr || dib.Width <= 0 || dib.Height <= 0)
        return false;
    if (dib.PaletteEntrySize != 3 && dib.PaletteEntrySize != 4)
        return false;
    const int bits = dib.BitsPerPixel;
    const bool indexed = bits == 1 || bits == 4 || bits == 8;
    if (!indexed && bits != 16 && bits != 24 && bits != 32)
        return false;
    const bool bitFields = dib.Compression == DibCompressionBitFields;
    if (dib.Compression != DibCompressionNone && !(bitFields && (bits == 16 || bits == 32)))
        return false;

    // These are the defaults: 8 bits per channel for 32 bits, and 5-5-5 for 16 bits.
    uint32_t red = 0x00FF0000u, green = 0x0000FF00u, blue = 0x000000FFu;
    if (bits == 16) {
        red = 0x7C00u, green = 0x03E0u, blue = 0x001Fu;
    }
    // The masks given replace the defaults only when at least one of them is nonzero.
    if (bitFields && (dib.RedMask | dib.GreenMask | dib.BlueMask) != 0) {
        red = dib.RedMask, green = dib.GreenMask, blue = dib.BlueMask;
    }
    const TChannel redChannel(red), greenChannel(green), blueChannel(blue);
    // Alpha is taken from the pixel only with bit fields and a nonzero AlphaMask; otherwise the
    // pixel stays opaque.
    const TChannel alphaChannel(bitFields ? dib.AlphaMask : 0u);

    for (int32_t y = 0; y < dib.Height; ++y) {
        const uint8_t* source = DibRow(dib, y);
        uint32_t* target = destination + static_cast<size_t>(y) * static_cast<size_t>(dib.Width);
        if (indexed) {
            ConvertIndexedRow(dib, source, target);
            continue;
        }
        for (int32_t x = 0; x < dib.Width; ++x) {
            uint32_t pixel;
            // 24-bit pixels always use blue, green, red byte order, whatever the masks.
            if (bits == 24) {
                const uint8_t* p = source + static_cast<size_t>(x) * 3;
                target[x] = Argb(p[2], p[1], p[0]);
                continue;
            }
            if (bits == 16) {
                // memcpy reads the 2 or 4 bytes from any alignment.
                uint16_t value;
                std::memcpy(&value, source + static_cast<size_t>(x) * 2, 2);
                pixel = value;
            } else {
                std::memcpy(&pixel, source + static_cast<size_t>(x) * 4, 4);
            }
            target[x] =
                Argb(redChannel.Extract(pixel), greenChannel.Extract(pixel), blueChannel.Extract(pixel));
            if (alphaChannel.Bits != 0)
                target[x] = (target[x] & 0x00FFFFFFu) | (uint32_t{alphaChannel.Extract(pixel)} << 24);
        }
    }
    return true;
}
