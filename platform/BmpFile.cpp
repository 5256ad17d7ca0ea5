/*
 * Decodes bitmap file bytes into top-down 32-bit pixels, and writes such pixels back as a top-down
 * 32-bit file. DecodeBmp and ReadBmpFile both go through Decode. Decode has ParseHeader read and
 * bound-check the headers into a THeader, refuses a size over the pixel limit, then asks
 * SupportedKind whether that kind of file is read at all. It then checks that the rows fit the
 * data, and either copies plain 32-bit rows directly or describes the bits to ConvertDibToArgb.
 * Every outcome is handed to ReportRefusal as a TPictureRefusal; a throw is caught and leaves the
 * image empty.
 */
#include "platform/BmpFile.h"

#include <cstring>
#include <limits>

#include "platform/BitmapHandle.h"
#include "platform/FileDescriptor.h"

namespace {

constexpr size_t FileHeaderSize = 14;
constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t CompressionAlphaBitFields = 6;

// Little-endian: the bytes 0x34, 0x12 give 0x1234. The callers check the data's length before
// reading.
uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more is shifted in
// unsigned arithmetic rather than in int.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
// Reinterprets the same four bytes as two's complement: FF FF FF FF gives -1.
int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(ReadU32(p));
}

// What ParseHeader gathers. PaletteOffset and PixelOffset count bytes from the start of the file.
// PaletteEntrySize is 3 after a core header and 4 otherwise, and BottomUp stays true for core
// headers, whose height has no sign.
struct THeader {
    uint32_t Width = 0;  // as declared: a width field with its top bit set is not taken for a negative one
    uint32_t Height = 0; // always positive here
    bool BottomUp = true;
    int32_t BitsPerPixel = 0;
    uint32_t Compression = 0;
    uint32_t ColorsUsed = 0;
    uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0, AlphaMask = 0;
    size_t PaletteOffset = 0;
    uint32_t PaletteEntrySize = 4;
    size_t PixelOffset = 0;
};

using TReason = TPictureRefusal::TReason;

// The size test comes first, so data shorter than two bytes is never read.
bool IsBitmapFile(const uint8_t* data, size_t size) {
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

// The headers' fields, checked against the data; whether the kind of bitmap is read is left to
// SupportedKind, so that a size beyond the limit is told first.
TReason ParseHeader(const uint8_t* data, size_t size, THeader& header) {
    // A missing signature is reported as an unknown format, never as a damaged bitmap.
    if (!IsBitmapFile(data, size))
        return TPictureRefusal::prUnknownFormat;
    // 26 bytes cover the file header and a core header: every read of the core branch, and the
    // header size at offset 14.
    if (size < FileHeaderSize + CoreHeaderSize)
        return TPictureRefusal::prDamaged;
    // Taken as declared here; its bound against size is checked once the header is read.
    header.PixelOffset = ReadU32(data + 10);
    const uint32_t headerSize = ReadU32(data + 14);
    // Subtracting from size cannot wrap, since size is at least 26 by now. For example, a 100-byte
    // file declaring a 124-byte header is refused.
    if (headerSize > size - FileHeaderSize)
        return TPictureRefusal::prDamaged;
    const uint8_t* info = data + FileHeaderSize;

    // The core header has 16-bit sides, and its 3-byte palette entries start right after it, at
    // offset 26.
    if (headerSize == CoreHeaderSize) {
        header.Width = ReadU16(info + 4);
        header.Height = ReadU16(info + 6);
        header.BitsPerPixel = ReadU16(info + 10);
        header.PaletteEntrySize = 3;
        header.PaletteOffset = FileHeaderSize + CoreHeaderSize;
    } else if (headerSize >= InfoHeaderSize) {
        header.Width = ReadU32(info + 4);
        const int32_t height = ReadI32(info + 8);
        // INT32_MIN has no positive counterpart in int32_t, so it cannot be negated on the next
        // lines.
        if (height == std::numeric_limits<int32_t>::min())
            return TPictureRefusal::prDamaged;
        // A height of -480 gives Height 480 with BottomUp false. A zero height passes here and is
        // refused below.
        header.BottomUp = height > 0;
        header.Height = static_cast<uint32_t>(height > 0 ? height : -height);
        header.BitsPerPixel = ReadU16(info + 14);
        header.Compression = ReadU32(info + 16);
        header.ColorsUsed = ReadU32(info + 32);
        // The palette follows the info header, or the masks when they come after it.
        size_t masksEnd = FileHeaderSize + headerSize;
        const bool bitFields =
            header.Compression == DibCompressionBitFields || header.Compression == CompressionAlphaBitFields;
        if (bitFields) {
            // Later headers carry the masks; the plain info header is followed by them.
            const uint8_t* masks = info + InfoHeaderSize;
            // The alpha bit-field kind carries four masks: red, green, blue and alpha.
            const uint32_t maskCount = header.Compression == CompressionAlphaBitFields ? 4 : 3;
            // With the plain 40-byte header, the masks sit after it and push the palette back.
            // Three masks move masksEnd from 54 to 66.
            if (headerSize == InfoHeaderSize) {
                masksEnd += size_t{maskCount} * 4;
                if (masksEnd > size)
                    return TPictureRefusal::prDamaged;
            } else if (headerSize < InfoHeaderSize + maskCount * 4) {
                return TPictureRefusal::prDamaged;
            }
            header.RedMask = ReadU32(masks);
            header.GreenMask = ReadU32(masks + 4);
            header.BlueMask = ReadU32(masks + 8);
            // The alpha mask is read when the kind demands it, or when the header is long enough
            // (56 bytes) to contain a fourth word.
            if (maskCount == 4 || headerSize >= InfoHeaderSize + 16)
                header.AlphaMask = ReadU32(masks + 12);
            // Both bit-field kinds become one value, so SupportedKind and ConvertDibToArgb see
            // only DibCompressionBitFields.
            header.Compression = DibCompressionBitFields;
        }
        header.PaletteOffset = masksEnd;
    } else {
        // Header sizes other than 12 and below 40 are refused as damaged.
        return TPictureRefusal::prDamaged;
    }
    // A pixel offset equal to size passes here; Decode's row check then finds no bytes for the
    // last row.
    if (header.Width == 0 || header.Height == 0 || header.PixelOffset > size)
        return TPictureRefusal::prDamaged;
    return TPictureRefusal::prNone;
}

// Depths and compressions other than those read are refused.
bool SupportedKind(const THeader& header) {
    // 1, 4, 8 and 24 bits are read only uncompressed. 16 and 32 bits may also carry masks, which
    // ParseHeader has already mapped onto DibCompressionBitFields.
    switch (header.BitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 24:
        return header.Compression == DibCompressionNone;
    case 16:
    case 32:
        return header.Compression == DibCompressionNone || header.Compression == DibCompressionBitFields;
    default:
        return false;
    }
}

// A plain 32-bit file keeps its fourth byte as alpha, unlike the opaque conversion of other depths.
void CopyRawRows(const THeader& header, const uint8_t* bits, size_t stride, uint32_t* destination) {
    // Reads width * 4 bytes from each row, a span that Decode's row check has bounded.
    const size_t width = header.Width;
    for (size_t y = 0; y < header.Height; ++y) {
        // Bottom-up files are flipped: with a height of 3, output row 0 comes from file row 2.
        const size_t row = header.BottomUp ? header.Height - 1 - y : y;
        std::memcpy(destination + y * width, bits + row * stride, width * 4);
    }
}

TReason Decode(const uint8_t* bytes, size_t size, TBmpImage& image, uint64_t maxPixels,
               TPictureRefusal& refusal) {
    THeader header;
    // The format is noted as soon as the signature is seen, so refusals of damaged or unsupported
    // bitmaps still name it.
    if (IsBitmapFile(bytes, size))
        refusal.Format = "BMP";
    if (const TReason reason = ParseHeader(bytes, size, header); reason != TPictureRefusal::prNone)
        return reason;

    // The declared size first: a few header bytes must not claim more than the caller holds.
    const uint64_t pixelCount = uint64_t{header.Width} * header.Height;
    // Both sides are later cast to int32_t, so neither may exceed its largest value.
    constexpr uint32_t largestSide = std::numeric_limits<int32_t>::max();
    // The size_t bound keeps the byte size of the uint32_t vector representable. The refusal
    // records the declared sides and the limit that was exceeded.
    if (pixelCount > maxPixels || pixelCount > std::numeric_limits<size_t>::max() / 4 ||
        header.Width > largestSide || header.Height > largestSide) {
        refusal.Width = header.Width;
        refusal.Height = header.Height;
        refusal.Limit = maxPixels;
        return TPictureRefusal::prTooManyPixels;
    }
    if (!SupportedKind(header))
        return TPictureRefusal::prUnsupported;
    const int32_t width = static_cast<int32_t>(header.Width);
    const int32_t height = static_cast<int32_t>(header.Height);

    // A zero stride is treated as damage, ahead of the division below.
    const size_t stride = DibRowBytes(width, header.BitsPerPixel);
    if (stride == 0)
        return TPictureRefusal::prDamaged;
    // Bits are rounded up to whole bytes: a width of 3 at 4 bits per pixel is 12 bits, so 2 bytes.
    const uint64_t lastRowBytes = (uint64_t{header.Width} * header.BitsPerPixel + 7) / 8;
    // ParseHeader has already ensured PixelOffset <= size, so this cannot wrap.
    const uint64_t available = size - header.PixelOffset;
    // Rows may run to the end of the file without the padding of the last one.
    const uint64_t rowsBefore = uint64_t{header.Height} - 1;
    // The first test rules out overflow in rowsBefore * stride. For example, with a height of 10,
    // a stride of 8 and a last row of 6 bytes, 9 * 8 + 6 = 78 bytes must follow the offset.
    if (rowsBefore > available / stride || rowsBefore * stride + lastRowBytes > available)
        return TPictureRefusal::prDamaged;

    const uint8_t* bits = bytes + header.PixelOffset;
    // A failed allocation throws, and DecodeBmp catches it.
    std::vector<uint32_t> pixels(static_cast<size_t>(pixelCount));
    if (header.BitsPerPixel == 32 && header.Compression == DibCompressionNone) {
        CopyRawRows(header, bits, stride, pixels.data());
    } else {
        TDibDescription dib;
        dib.Width = width;
        dib.Height = height;
        dib.BottomUp = header.BottomUp;
        dib.BitsPerPixel = header.BitsPerPixel;
        dib.Compression = header.Compression;
        dib.Bits = bits;
        dib.Stride = stride;
        dib.RedMask = header.RedMask;
        dib.GreenMask = header.GreenMask;
        dib.BlueMask = header.BlueMask;
        // Only 32-bit pixels take the alpha mask; 16-bit bit-field pixels get none.
        if (header.BitsPerPixel == 32)
            dib.AlphaMask = header.AlphaMask;
        if (header.BitsPerPixel <= 8) {
            // The most entries the depth can index: 2, 16 or 256.
            const uint32_t entries = 1u << header.BitsPerPixel;
            // A count of zero, or one above the maximum, means a full palette: an 8-bit file
            // claiming 300 colours gets 256.
            uint32_t count =
                header.ColorsUsed == 0 || header.ColorsUsed > entries ? entries : header.ColorsUsed;
            // Some writers claim a full palette but store fewer entries before the pixels.
            const size_t paletteEnd = header.PixelOffset > header.PaletteOffset ? header.PixelOffset : 0;
            // Counts whole entries between the palette and the pixels. With the palette at 54, the
            // pixels at 118 and 4-byte entries, that is 16 entries. When the pixels do not come
            // after the palette, no entries are stored.
            const size_t stored =
                paletteEnd == 0 ? 0 : (paletteEnd - header.PaletteOffset) / header.PaletteEntrySize;
            if (stored < count)
                count = static_cast<uint32_t>(stored);
            dib.Palette = bytes + header.PaletteOffset;
            dib.PaletteCount = count;
            dib.PaletteEntrySize = header.PaletteEntrySize;
        }
        // A refusal by the converter is reported as unsupported.
        if (!ConvertDibToArgb(dib, pixels.data()))
            return TPictureRefusal::prUnsupported;
    }
    // The image is filled only here, so every earlier return leaves it as the caller cleared it.
    image.Width = width;
    image.Height = height;
    image.Pixels = std::move(pixels);
    return TPictureRefusal::prNone;
}

// An error of 0 stands for reasons that have no system error.
TPictureRefusal Refusal(TReason reason, int error = 0) {
    TPictureRefusal refusal;
    refusal.Reason = reason;
    refusal.Error = error;
    return refusal;
}

} // namespace

bool DecodeBmp(const void* data, size_t size, TBmpImage& image, uint64_t maxPixels,
               TPictureRefusal* refusal) {
    // Cleared first, so any refused call leaves the image empty.
    image = TBmpImage{};
    if (data == nullptr)
        return ReportRefusal(Refusal(TPictureRefusal::prNoSource), refusal);
    try {
        TPictureRefusal found;
        // Decode returns the reason and, through found, fills in the format, the sides and the
        // limit.
        found.Reason = Decode(static_cast<const uint8_t*>(data), size, image, maxPixels, found);
        // On success a default refusal is passed instead of found, so the format noted by Decode
        // is not carried along.
        return ReportRefusal(found.Refused() ? std::move(found) : TPictureRefusal{}, refusal);
    } catch (...) {
        // Cleared again, so the image is empty whatever was thrown.
        image = TBmpImage{};
        return ReportRefusal(CaughtRefusal(), refusal);
    }
}

bool ReadBmpFile(const std::string& fileName, TBmpImage& image, uint64_t maxPixels,
                 TPictureRefusal* refusal) {
    image = TBmpImage{};
    try {
        int error = 0;
        // Only a regular file is opened; other kinds come back with an error code for OpenRefusal.
        const TFileDescriptor file = OpenRegularFile(fileName, error);
        if (!file)
            return ReportRefusal(OpenRefusal(error), refusal);
        std::string data;
        // The size cap is a byte limit on the file, reported separately from the pixel limit that
        // Decode applies.
        switch (ReadAll(file.Get(), data, MaxBmpFileSize, error)) {
        case TReadResult::rrRead:
            break;
        case TReadResult::rrTooLarge:
            return ReportRefusal(Refusal(TPictureRefusal::prTooLarge), refusal);
        case TReadResult::rrFailed:
            return ReportRefusal(Refusal(TPictureRefusal::prUnreadable, error), refusal);
        }
        // An empty file gets its own reason rather than an unknown format.
        if (data.empty())
            return ReportRefusal(Refusal(TPictureRefusal::prEmpty), refusal);
        return DecodeBmp(data.data(), data.size(), image, maxPixels, refusal);
    } catch (...) {
        image = TBmpImage{};
        return ReportRefusal(CaughtRefusal(), refusal);
    }
}

bool BmpDeclaredSize(const void* data, size_t size, uint64_t& width, uint64_t& height) {
    // Zeroed first, so a false return leaves both sides at 0.
    width = 0;
    height = 0;
    // File header (14 bytes), the info header's own size, then its width and height: 16-bit in the core
    // header of 12 bytes, 32-bit (a negative height for top-down rows) in the later ones of 40 and more.
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The 26 bytes cover the info header's size (offset 14) and, for later headers, the width and
    // height at 18 to 25.
    if (bytes == nullptr || size < BmpSizeHeaderBytes || !IsBitmapFile(bytes, size))
        return false;
    const uint32_t infoSize = ReadU32(bytes + 14);
    if (infoSize == CoreHeaderSize) {
        width = ReadU16(bytes + 18);
        height = ReadU16(bytes + 20);
    } else if (infoSize >= InfoHeaderSize) {
        width = ReadU32(bytes + 18);
        // Widened to 64 bits, so negating INT32_MIN gives 2147483648 without overflow.
        const int64_t signedHeight = ReadI32(bytes + 22);
        height = static_cast<uint64_t>(signedHeight < 0 ? -signedHeight : signedHeight);
    } else {
        return false;
    }
    return width > 0 && height > 0;
}

std::string EncodeBmp32TopDown(int32_t width, int32_t height, const uint32_t* pixels) {
    // A non-positive side becomes 0, which yields a 54-byte file of headers alone.
    const uint32_t w = width > 0 ? static_cast<uint32_t>(width) : 0;
    const uint32_t h = height > 0 ? static_cast<uint32_t>(height) : 0;
    const size_t pixelBytes = size_t{w} * h * 4;
    // Zero-filled, so every header field not written below stays 0.
    std::string out(FileHeaderSize + InfoHeaderSize + pixelBytes, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    const auto put16 = [](uint8_t* at, uint32_t v) {
        at[0] = static_cast<uint8_t>(v);
        at[1] = static_cast<uint8_t>(v >> 8);
    };
    const auto put32 = [](uint8_t* at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    p[0] = 'B';
    p[1] = 'M';
    put32(p + 2, static_cast<uint32_t>(out.size()));
    put32(p + 10, static_cast<uint32_t>(FileHeaderSize + InfoHeaderSize));
    uint8_t* info = p + FileHeaderSize;
    put32(info, InfoHeaderSize);
    put32(info + 4, w);
    // The negated height marks the rows as top-down: a height of 3 is stored as 0xFFFFFFFD.
    put32(info + 8, static_cast<uint32_t>(-static_cast<int32_t>(h)));
    // Plane count 1, then 32 bits per pixel.
    put16(info + 12, 1);
    put16(info + 14, 32);
    put32(info + 20, static_cast<uint32_t>(pixelBytes));
    // Pixels are ARGB words with blue lowest: stored little-endian they are B, G, R, A.
    uint8_t* bits = info + InfoHeaderSize;
    // Reads w * h words from pixels, so the caller must supply that many.
    for (size_t i = 0; i < size_t{w} * h; ++i)
        put32(bits + 4 * i, pixels[i]);
    return out;
}
