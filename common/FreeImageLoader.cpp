#include "common/FreeImageLoader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>

#include "common/PictureFile.h"
#include "pictomatch/PictomatchDefs.h"
#include "platform/BitmapHandle.h"
#include "platform/BmpFile.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileDescriptor.h"
#include "platform/PictureRefusal.h"

namespace {

// FreeImage's C interface, declared from its documentation. On this platform its calling convention is the
// standard one, BOOL is a 32-bit int, DWORD a 32-bit unsigned int and enumerations are ints.
struct FIMEMORY;
struct FITAG;

struct TDibInfoHeader {
    uint32_t Size;
    int32_t Width;
    int32_t Height;
    uint16_t Planes;
    uint16_t BitCount;
    uint32_t Compression;
    uint32_t SizeImage;
    int32_t XPelsPerMeter;
    int32_t YPelsPerMeter;
    uint32_t ClrUsed;
    uint32_t ClrImportant;
};
static_assert(sizeof(TDibInfoHeader) == 40, "device-independent bitmap info header layout");

constexpr char DefaultLibraryFile[] = "libfreeimage.so.3";
constexpr int32_t JpegAccurate = 2;
constexpr int32_t MetadataComments = 0;
constexpr int32_t ImageTypeBitmap = 1;
constexpr int32_t QuantizeWu = 0;
constexpr int32_t LoadNoPixels = 0x8000; // FIF_LOAD_NOPIXELS: the header and metadata, no pixels

// FreeImage's reading and seeking callbacks (FreeImageIO); the handle is ours.
struct TFreeImageIO {
    unsigned (*Read)(void* buffer, unsigned size, unsigned count, void* handle) = nullptr;
    unsigned (*Write)(void* buffer, unsigned size, unsigned count, void* handle) = nullptr;
    int (*Seek)(void* handle, long offset, int origin) = nullptr;
    long (*Tell)(void* handle) = nullptr;
};

struct TFreeImageFunctions {
    int32_t (*GetFIFFromFilename)(const char* fileName) = nullptr;
    int32_t (*GetFileTypeFromHandle)(TFreeImageIO* io, void* handle, int32_t size) = nullptr;
    FIBITMAP* (*LoadFromHandle)(int32_t format, TFreeImageIO* io, void* handle, int32_t flags) = nullptr;
    int32_t (*HasPixels)(FIBITMAP* dib) = nullptr;
    int32_t (*FIFSupportsNoPixels)(int32_t format) = nullptr;
    TDibInfoHeader* (*GetInfoHeader)(FIBITMAP* dib) = nullptr;
    void* (*GetInfo)(FIBITMAP* dib) = nullptr; // the info header followed by the palette
    uint32_t (*GetBPP)(FIBITMAP* dib) = nullptr;
    uint8_t* (*GetBits)(FIBITMAP* dib) = nullptr;
    void (*Unload)(FIBITMAP* dib) = nullptr;
    void (*Initialise)(int32_t loadLocalPluginsOnly) = nullptr;
    void (*DeInitialise)() = nullptr;
    int32_t (*Save)(int32_t format, FIBITMAP* dib, const char* fileName, int32_t flags) = nullptr;
    FIBITMAP* (*Allocate)(int32_t width, int32_t height, int32_t bpp, uint32_t redMask, uint32_t greenMask,
                          uint32_t blueMask) = nullptr;
    uint32_t (*GetColorsUsed)(FIBITMAP* dib) = nullptr;
    uint32_t (*GetHeight)(FIBITMAP* dib) = nullptr;
    uint32_t (*GetWidth)(FIBITMAP* dib) = nullptr;
    FIBITMAP* (*Rescale)(FIBITMAP* dib, int32_t width, int32_t height, int32_t filter) = nullptr;
    int32_t (*SaveToMemory)(int32_t format, FIBITMAP* dib, FIMEMORY* stream, int32_t flags) = nullptr;
    int32_t (*AcquireMemory)(FIMEMORY* stream, uint8_t** data, uint32_t* size) = nullptr;
    int32_t (*GetMetadata)(int32_t model, FIBITMAP* dib, const char* key, FITAG** tag) = nullptr;
    const void* (*GetTagValue)(FITAG* tag) = nullptr;
    FIBITMAP* (*ColorQuantize)(FIBITMAP* dib, int32_t quantize) = nullptr;
    FIBITMAP* (*ConvertTo24Bits)(FIBITMAP* dib) = nullptr;
    // Not required: the program's screenshot encoding needs them, the library does not.
    FIMEMORY* (*OpenMemory)(uint8_t* data, uint32_t size) = nullptr;
    void (*CloseMemory)(FIMEMORY* stream) = nullptr;
    // Not required: tells plain bitmaps from 32-bit integer and float images, which are not pictures.
    int32_t (*GetImageType)(FIBITMAP* dib) = nullptr;
};

struct TFreeImageBinding {
    TDynamicLibrary Library;
    TFreeImageFunctions Functions;
    std::atomic<bool> Available{false};
};

// Made on first use, so it outlives whoever binds FreeImage from a static object's constructor.
TFreeImageBinding& Binding() {
    static TFreeImageBinding binding;
    return binding;
}

const TFreeImageFunctions& Api() {
    return Binding().Functions;
}

template <typename TFunction>
bool BindFunction(const TDynamicLibrary& library, const char* name, TFunction& slot) {
    slot = reinterpret_cast<TFunction>(library.Symbol(name));
    return slot != nullptr;
}

// Every name must be found. The UTF-16 entry points do not work here; the 8-bit ones take UTF-8 names.
bool BindAll(const TDynamicLibrary& library, TFreeImageFunctions& f) {
    bool all = true;
    all &= BindFunction(library, "FreeImage_GetFIFFromFilename", f.GetFIFFromFilename);
    all &= BindFunction(library, "FreeImage_GetFileTypeFromHandle", f.GetFileTypeFromHandle);
    all &= BindFunction(library, "FreeImage_LoadFromHandle", f.LoadFromHandle);
    all &= BindFunction(library, "FreeImage_HasPixels", f.HasPixels);
    all &= BindFunction(library, "FreeImage_FIFSupportsNoPixels", f.FIFSupportsNoPixels);
    all &= BindFunction(library, "FreeImage_GetInfoHeader", f.GetInfoHeader);
    all &= BindFunction(library, "FreeImage_GetInfo", f.GetInfo);
    all &= BindFunction(library, "FreeImage_GetBPP", f.GetBPP);
    all &= BindFunction(library, "FreeImage_GetBits", f.GetBits);
    all &= BindFunction(library, "FreeImage_Unload", f.Unload);
    all &= BindFunction(library, "FreeImage_Initialise", f.Initialise);
    all &= BindFunction(library, "FreeImage_DeInitialise", f.DeInitialise);
    all &= BindFunction(library, "FreeImage_Save", f.Save);
    all &= BindFunction(library, "FreeImage_Allocate", f.Allocate);
    all &= BindFunction(library, "FreeImage_GetColorsUsed", f.GetColorsUsed);
    all &= BindFunction(library, "FreeImage_GetHeight", f.GetHeight);
    all &= BindFunction(library, "FreeImage_GetWidth", f.GetWidth);
    all &= BindFunction(library, "FreeImage_Rescale", f.Rescale);
    all &= BindFunction(library, "FreeImage_SaveToMemory", f.SaveToMemory);
    all &= BindFunction(library, "FreeImage_AcquireMemory", f.AcquireMemory);
    all &= BindFunction(library, "FreeImage_GetMetadata", f.GetMetadata);
    all &= BindFunction(library, "FreeImage_GetTagValue", f.GetTagValue);
    all &= BindFunction(library, "FreeImage_ColorQuantize", f.ColorQuantize);
    all &= BindFunction(library, "FreeImage_ConvertTo24Bits", f.ConvertTo24Bits);
    BindFunction(library, "FreeImage_GetImageType", f.GetImageType);
    BindFunction(library, "FreeImage_OpenMemory", f.OpenMemory);
    BindFunction(library, "FreeImage_CloseMemory", f.CloseMemory);
    return all;
}

bool Available() {
    return Binding().Available.load(std::memory_order_acquire);
}

// Owners of FreeImage bitmaps and memory streams.
struct TDibRelease {
    void (*Unload)(FIBITMAP*) = nullptr;
    void operator()(FIBITMAP* dib) const {
        if (dib != nullptr && Unload != nullptr)
            Unload(dib);
    }
};
using TDibOwner = std::unique_ptr<FIBITMAP, TDibRelease>;

TDibOwner OwnDib(FIBITMAP* dib) {
    return TDibOwner(dib, TDibRelease{Api().Unload});
}

// ---- the bytes FreeImage decodes ---------------------------------------------------------------------

// The largest picture file read: an uncompressed 32-bit picture of PM_MAX_PICTURE_PIXELS, with room for
// headers and metadata. Files are read from the one descriptor opened (regular files only, so a FIFO or a
// device never blocks the load): the header first, the rest only once the declared size passed, and the
// whole then decoded from memory. Nothing is opened twice by name.
constexpr uint64_t MaxPictureFileSize = uint64_t{PM_MAX_PICTURE_PIXELS} * 4 + (uint64_t{64} << 20);

// Bytes handed to FreeImage through its handle interface. Reads as FreeImage's own memory streams do: a
// short item copies what is left and ends the stream; the position may be set past the end, where reads
// give nothing.
class TByteStream {
public:
    virtual ~TByteStream() = default;
    TByteStream(const TByteStream&) = delete;
    TByteStream& operator=(const TByteStream&) = delete;

    TFreeImageIO& IO() { return FIO; }
    void* Handle() { return this; }
    bool Rewind() { return FIO.Seek(this, 0, SEEK_SET) == 0; }

protected:
    explicit TByteStream(uint64_t size) : FSize(size) {
        FIO.Read = [](void* buffer, unsigned size, unsigned count, void* handle) -> unsigned {
            auto& s = *static_cast<TByteStream*>(handle);
            auto* out = static_cast<uint8_t*>(buffer);
            unsigned items = 0;
            for (; items < count; ++items) {
                const uint64_t left = s.FPosition < s.FSize ? s.FSize - s.FPosition : 0;
                const size_t wanted = static_cast<size_t>(std::min<uint64_t>(left, size));
                const size_t got = wanted > 0 ? s.Fetch(s.FPosition, out, wanted) : 0;
                if (got < size) {
                    // A file cut since it was opened ends where its bytes end.
                    if (got < wanted)
                        s.FSize = s.FPosition + got;
                    s.FPosition = std::max(s.FPosition, s.FSize);
                    break;
                }
                s.FPosition += size;
                out += size;
            }
            return items;
        };
        FIO.Write = [](void*, unsigned, unsigned, void*) -> unsigned { return 0; };
        FIO.Seek = [](void* handle, long offset, int origin) {
            auto& s = *static_cast<TByteStream*>(handle);
            const int64_t base = origin == SEEK_CUR   ? static_cast<int64_t>(s.FPosition)
                                 : origin == SEEK_END ? static_cast<int64_t>(s.FSize)
                                                      : 0;
            // Positions stay within 0..LONG_MAX, the base among them.
            if (offset < 0 ? offset < -base : offset > std::numeric_limits<long>::max() - base)
                return -1;
            s.FPosition = static_cast<uint64_t>(base + offset);
            return 0;
        };
        FIO.Tell = [](void* handle) {
            return static_cast<long>(static_cast<TByteStream*>(handle)->FPosition);
        };
    }
    // Copies count bytes at position (within the stream) into out; fewer only when they cannot be had.
    virtual size_t Fetch(uint64_t position, uint8_t* out, size_t count) = 0;

private:
    TFreeImageIO FIO;
    uint64_t FSize;
    uint64_t FPosition = 0;
};

// The caller's bytes in memory, only read.
class TMemoryStream final : public TByteStream {
public:
    TMemoryStream(const void* data, uint64_t size)
        : TByteStream(size), FData(static_cast<const uint8_t*>(data)) {}

private:
    size_t Fetch(uint64_t position, uint8_t* out, size_t count) override {
        std::memcpy(out, FData + position, count);
        return count;
    }
    const uint8_t* FData;
};

// A picture file, read only as far as FreeImage asks.
class TFileStream final : public TByteStream {
public:
    explicit TFileStream(TPictureFile& file) : TByteStream(file.Size()), FFile(file) {}

private:
    size_t Fetch(uint64_t position, uint8_t* out, size_t count) override {
        return FFile.ReadAt(position, out, count);
    }
    TPictureFile& FFile;
};

// The decoded size a picture may have (PM_MAX_PICTURE_PIXELS).
bool PixelCountAllowed(uint64_t width, uint64_t height) {
    constexpr uint64_t largest = std::numeric_limits<int32_t>::max();
    return width <= largest && height <= largest &&
           PictureSizeAllowed(static_cast<int64_t>(width), static_cast<int64_t>(height));
}

using TReason = TPictureRefusal::TReason;

// FreeImage's format numbers and their usual names.
std::string FormatName(int32_t format) {
    static const char* const names[] = {"BMP", "ICO",   "JPEG", "JNG",    "Koala",  "IFF", "MNG", "PBM",
                                        "PBM", "PCD",   "PCX",  "PGM",    "PGM",    "PNG", "PPM", "PPM",
                                        "RAS", "TARGA", "TIFF", "WBMP",   "PSD",    "CUT", "XBM", "XPM",
                                        "DDS", "GIF",   "HDR",  "G3 fax", "SGI",    "EXR", "J2K", "JP2",
                                        "PFM", "PICT",  "RAW",  "WebP",   "JPEG XR"};
    if (format >= 0 && static_cast<size_t>(format) < std::size(names))
        return names[format];
    return {};
}

TPictureRefusal Refusal(TReason reason, int32_t format = FIF_UNKNOWN_) {
    TPictureRefusal refusal;
    if (reason == TPictureRefusal::prNone)
        return refusal;
    refusal.Reason = reason;
    refusal.Format = FormatName(format);
    return refusal;
}

// None when a picture of width x height may be made, else why not.
TPictureRefusal SizeRefusal(uint64_t width, uint64_t height, int32_t format = FIF_UNKNOWN_) {
    if (PixelCountAllowed(width, height))
        return {};
    if (width == 0 || height == 0)
        return Refusal(TPictureRefusal::prDamaged, format);
    TPictureRefusal refusal = Refusal(TPictureRefusal::prTooManyPixels, format);
    refusal.Width = width;
    refusal.Height = height;
    refusal.Limit = PM_MAX_PICTURE_PIXELS;
    return refusal;
}

uint16_t LittleEndian16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The size of a GIF's first image, which is what FreeImage makes of the file (it reads no GIF header
// alone). The blocks before it are walked as FreeImage walks them: extensions only.
bool GifDeclaredSize(TByteStream& stream, uint64_t& width, uint64_t& height) {
    TFreeImageIO& io = stream.IO();
    void* handle = stream.Handle();
    auto read = [&](void* buffer, unsigned size) { return io.Read(buffer, size, 1, handle) == 1; };
    uint8_t screen[13];
    if (!stream.Rewind() || !read(screen, sizeof screen) || std::memcmp(screen, "GIF", 3) != 0)
        return false;
    if ((screen[10] & 0x80) != 0 && io.Seek(handle, 3L << ((screen[10] & 7) + 1), SEEK_CUR) != 0)
        return false;
    for (;;) {
        uint8_t block = 0;
        if (!read(&block, 1))
            return false;
        if (block == 0x2C) { // image descriptor: left, top, width, height
            uint8_t descriptor[8];
            if (!read(descriptor, sizeof descriptor))
                return false;
            width = LittleEndian16(descriptor + 4);
            height = LittleEndian16(descriptor + 6);
            return true;
        }
        if (block != 0x21) // only extensions may come before the first image
            return false;
        uint8_t length = 0;
        if (!read(&length, 1)) // the extension's label
            return false;
        do {
            if (!read(&length, 1) || (length > 0 && io.Seek(handle, length, SEEK_CUR) != 0))
                return false;
        } while (length > 0);
    }
}

// A bitmap whose header declares more than the limit, read with the platform's reader of bitmap headers:
// FreeImage reads no header whose width has its top bit set, which the platform's reader takes for the size
// it claims, so such a picture is refused for its size (as it is without FreeImage).
bool BmpDeclaresTooMuch(TByteStream& stream, uint64_t& width, uint64_t& height) {
    uint8_t header[BmpSizeHeaderBytes];
    const size_t read = stream.Rewind() ? stream.IO().Read(header, 1, sizeof header, stream.Handle()) : 0;
    uint64_t declaredWidth = 0;
    uint64_t declaredHeight = 0;
    if (!BmpDeclaredSize(header, read, declaredWidth, declaredHeight) ||
        PixelCountAllowed(declaredWidth, declaredHeight))
        return false;
    width = declaredWidth;
    height = declaredHeight;
    return true;
}

// The size the stream's picture declares, read without its pixels; a refusal when it cannot be read so, or
// when its type is not a plain bitmap (others are never pictures here). Koala pictures are always 320 x 200
// and a GIF's size is read here; other formats whose size FreeImage cannot read before decoding are refused.
TPictureRefusal DeclaredSize(TByteStream& stream, int32_t format, int32_t flags, uint64_t& width,
                             uint64_t& height) {
    const TFreeImageFunctions& f = Api();
    if (format == FIF_UNKNOWN_)
        return Refusal(TPictureRefusal::prUnknownFormat);
    if (format == FIF_KOALA_) {
        width = 320;
        height = 200;
        return {};
    }
    if (format == FIF_GIF_)
        return GifDeclaredSize(stream, width, height) ? TPictureRefusal{}
                                                      : Refusal(TPictureRefusal::prDamaged, format);
    if (format == FIF_BMP_ && BmpDeclaresTooMuch(stream, width, height))
        return {};
    if (!f.FIFSupportsNoPixels(format))
        return Refusal(TPictureRefusal::prUnsupported, format);
    if (!stream.Rewind())
        return Refusal(TPictureRefusal::prDamaged, format);
    TDibOwner header = OwnDib(f.LoadFromHandle(format, &stream.IO(), stream.Handle(), flags | LoadNoPixels));
    if (!header)
        return Refusal(TPictureRefusal::prDamaged, format);
    if (f.GetImageType != nullptr && f.GetImageType(header.get()) != ImageTypeBitmap)
        return Refusal(TPictureRefusal::prUnsupported, format);
    width = f.GetWidth(header.get());
    height = f.GetHeight(header.get());
    return {};
}

// Why the picture the stream holds may not be decoded: its declared size must be read first and be within
// PM_MAX_PICTURE_PIXELS.
TPictureRefusal DeclaredPictureRefusal(TByteStream& stream, int32_t format, int32_t flags) {
    uint64_t width = 0;
    uint64_t height = 0;
    TPictureRefusal refusal = DeclaredSize(stream, format, flags, width, height);
    return refusal.Refused() ? refusal : SizeRefusal(width, height, format);
}

// Decodes the stream in the given format after its declared size passed; null, with the refusal, when either
// fails.
TDibOwner DecodeStream(TByteStream& stream, int32_t format, int32_t flags, TPictureRefusal& refusal) {
    refusal = DeclaredPictureRefusal(stream, format, flags);
    if (refusal.Refused())
        return OwnDib(nullptr);
    const TFreeImageFunctions& f = Api();
    TDibOwner dib =
        OwnDib(stream.Rewind() ? f.LoadFromHandle(format, &stream.IO(), stream.Handle(), flags) : nullptr);
    if (!dib || !f.HasPixels(dib.get())) {
        refusal = Refusal(TPictureRefusal::prDamaged, format);
        return OwnDib(nullptr);
    }
    // What the header promised is checked again on what was made.
    refusal = SizeRefusal(f.GetWidth(dib.get()), f.GetHeight(dib.get()), format);
    if (refusal.Refused())
        return OwnDib(nullptr);
    return dib;
}

int32_t LoadFlags(int32_t format, int32_t jpegSizeHint) {
    if (format != FIF_JPEG_)
        return 0;
    if (jpegSizeHint > 0 && jpegSizeHint <= 0x7FFF)
        return JpegAccurate + jpegSizeHint * 65536;
    return JpegAccurate;
}

std::string UpperExtension(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = fileName.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return extension;
}

// Moves a FreeImage bitmap into the picture: 32-bit pixels unchanged, other depths as opaque pixels.
// Depths nothing converts leave the picture empty.
TReason Transfer(FIBITMAP* dib, TBitmap32& picture) {
    picture.SetSize(0, 0);
    if (dib == nullptr)
        return TPictureRefusal::prDamaged;
    const TFreeImageFunctions& f = Api();
    if (f.GetImageType != nullptr && f.GetImageType(dib) != ImageTypeBitmap)
        return TPictureRefusal::prUnsupported;
    const uint32_t width = f.GetWidth(dib);
    const uint32_t height = f.GetHeight(dib);
    const uint32_t bitsPerPixel = f.GetBPP(dib);
    const uint8_t* bits = f.GetBits(dib);
    constexpr uint32_t largest = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    if (bits == nullptr || width == 0 || height == 0 || width > largest || height > largest)
        return TPictureRefusal::prDamaged;
    const size_t stride =
        bitsPerPixel > 64 ? 0 : DibRowBytes(static_cast<int32_t>(width), static_cast<int32_t>(bitsPerPixel));
    if (stride == 0)
        return TPictureRefusal::prUnsupported;

    if (bitsPerPixel == 32) {
        picture.SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
        // FreeImage keeps the bottom row first.
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(picture.ScanLine(static_cast<int32_t>(y)),
                        bits + static_cast<size_t>(height - 1 - y) * stride, static_cast<size_t>(width) * 4);
        return picture.Empty() ? TPictureRefusal::prOutOfMemory : TPictureRefusal::prNone;
    }

    const TDibInfoHeader* header = f.GetInfoHeader(dib);
    const uint8_t* info = static_cast<const uint8_t*>(f.GetInfo(dib));
    if (header == nullptr || info == nullptr)
        return TPictureRefusal::prDamaged;
    TDibDescription description;
    description.Width = static_cast<int32_t>(width);
    description.Height = static_cast<int32_t>(height);
    description.BottomUp = true;
    description.BitsPerPixel = static_cast<int32_t>(bitsPerPixel);
    description.Compression = header->Compression;
    description.Bits = bits;
    description.Stride = stride;
    const uint8_t* afterHeader = info + sizeof(TDibInfoHeader);
    if (header->Compression == DibCompressionBitFields) {
        uint32_t masks[3];
        std::memcpy(masks, afterHeader, sizeof(masks));
        description.RedMask = masks[0];
        description.GreenMask = masks[1];
        description.BlueMask = masks[2];
    }
    if (bitsPerPixel <= 8) {
        description.Palette = afterHeader;
        description.PaletteCount = std::min(f.GetColorsUsed(dib), 1u << bitsPerPixel);
    }
    picture.SetSize(description.Width, description.Height);
    if (!ConvertDibToArgb(description, picture.Bits())) {
        picture.SetSize(0, 0);
        return TPictureRefusal::prUnsupported;
    }
    return picture.Empty() ? TPictureRefusal::prOutOfMemory : TPictureRefusal::prNone;
}

// Text of a comments tag as an integer, -1 when missing or not a number.
int32_t TagInteger(FIBITMAP* dib, const char* key) {
    const TFreeImageFunctions& f = Api();
    FITAG* tag = nullptr;
    if (!f.GetMetadata(MetadataComments, dib, key, &tag) || tag == nullptr)
        return -1;
    const char* text = static_cast<const char*>(f.GetTagValue(tag));
    if (text == nullptr)
        return -1;
    const size_t length = strnlen(text, 64);
    const char* first = text;
    const char* last = text + length;
    while (first < last && std::isspace(static_cast<unsigned char>(*first)))
        ++first;
    if (first < last && *first == '+')
        ++first;
    int32_t value = -1;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        return -1;
    return value;
}

enum class TScaleRounding { srNearestEven, srTruncate };

// value * numerator / denominator in exact integer arithmetic (all positive).
int64_t ScaleExact(int64_t value, int64_t numerator, int64_t denominator, TScaleRounding rounding) {
    const int64_t product = value * numerator;
    int64_t quotient = product / denominator;
    if (rounding == TScaleRounding::srNearestEven) {
        const int64_t twiceRemainder = (product % denominator) * 2;
        if (twiceRemainder > denominator || (twiceRemainder == denominator && (quotient & 1) != 0))
            ++quotient;
    }
    return quotient;
}

// The size that fits (width, height) inside (targetWidth, targetHeight) with the aspect kept: the smaller of
// the two factors, applied exactly.
void FitSize(int64_t width, int64_t height, int64_t targetWidth, int64_t targetHeight,
             TScaleRounding rounding, int32_t& fittedWidth, int32_t& fittedHeight) {
    fittedWidth = 0;
    fittedHeight = 0;
    if (width <= 0 || height <= 0 || targetWidth <= 0 || targetHeight <= 0)
        return;
    if (targetWidth * height <= targetHeight * width) {
        fittedWidth = static_cast<int32_t>(targetWidth);
        fittedHeight = static_cast<int32_t>(ScaleExact(height, targetWidth, width, rounding));
    } else {
        fittedWidth = static_cast<int32_t>(ScaleExact(width, targetHeight, height, rounding));
        fittedHeight = static_cast<int32_t>(targetHeight);
    }
}

TPictureRefusal RescaleAndTransfer(FIBITMAP* dib, TBitmap32& picture, int32_t width, int32_t height,
                                   int32_t filter) {
    picture.SetSize(0, 0);
    if (dib == nullptr)
        return Refusal(TPictureRefusal::prNoSource);
    if (width < 1 || height < 1)
        return Refusal(TPictureRefusal::prBadTargetSize);
    if (TPictureRefusal refusal = SizeRefusal(width, height); refusal.Refused())
        return refusal;
    TDibOwner rescaled = OwnDib(Api().Rescale(dib, width, height, filter));
    if (!rescaled)
        return Refusal(TPictureRefusal::prFailed);
    return Refusal(Transfer(rescaled.get(), picture));
}

TDibOwner AllocateFrom(const TBitmap32& picture) {
    const TFreeImageFunctions& f = Api();
    TDibOwner dib =
        OwnDib(f.Allocate(picture.Width(), picture.Height(), 32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu));
    if (!dib)
        return dib;
    uint8_t* bits = f.GetBits(dib.get());
    if (bits == nullptr)
        return OwnDib(nullptr);
    const size_t stride = DibRowBytes(picture.Width(), 32);
    for (int32_t y = 0; y < picture.Height(); ++y)
        std::memcpy(bits + static_cast<size_t>(picture.Height() - 1 - y) * stride, picture.ScanLine(y),
                    static_cast<size_t>(picture.Width()) * 4);
    return dib;
}

} // namespace

bool LoadFreeImage() {
    try {
        TFreeImageBinding& binding = Binding();
        binding.Available.store(false, std::memory_order_release);
        const char* named = std::getenv(FreeImageLibraryVariable);
        const std::string fileName = named != nullptr && *named != '\0' ? named : DefaultLibraryFile;
        // Opened before the previous binding is released, so rebinding the same file does not reload it.
        TDynamicLibrary library;
        const bool opened = library.Open(fileName);
        binding.Functions = TFreeImageFunctions{};
        binding.Library = std::move(library);
        if (!opened)
            return false;
        // A file without every function stays loaded but unused.
        if (!BindAll(binding.Library, binding.Functions))
            return false;
        binding.Available.store(true, std::memory_order_release);
        return true;
    } catch (...) {
        return false;
    }
}

bool UnloadFreeImage() {
    try {
        TFreeImageBinding& binding = Binding();
        if (!binding.Library.Close())
            return false;
        binding.Available.store(false, std::memory_order_release);
        binding.Functions = TFreeImageFunctions{};
        return true;
    } catch (...) {
        return false;
    }
}

bool FreeImageAvailable() {
    return Available();
}

namespace {
// The format by the file's name: FreeImage's table, then the names it does not know by themselves.
int32_t FormatFromName(const std::string& utf8FileName, const std::string& extension) {
    // FreeImage walks its extension lists with strtok, whose state is one for the whole process: two
    // threads naming files at once would read each other's (freed) lists.
    static std::mutex nameTableLock;
    int32_t format;
    {
        std::lock_guard lock(nameTableLock);
        format = Api().GetFIFFromFilename(utf8FileName.c_str());
    }
    if (format != FIF_UNKNOWN_)
        return format;
    if (extension == ".TGA" || extension == ".TARGA")
        return FIF_TARGA_;
    if (extension == ".MNG")
        return FIF_MNG_;
    if (extension == ".PCD")
        return FIF_PCD_;
    if (extension == ".WBMP")
        return FIF_WBMP_;
    if (extension == ".CUT")
        return FIF_CUT_;
    return FIF_UNKNOWN_;
}

// The format from the content first, the name second. Icons and animated cursors are never pictures.
int32_t FileFormat(const std::string& utf8FileName, TByteStream* content) {
    const std::string extension = UpperExtension(utf8FileName);
    if (extension == ".ANI" || extension == ".ICO")
        return FIF_UNKNOWN_;
    int32_t format = FIF_UNKNOWN_;
    if (content != nullptr && content->Rewind())
        format = Api().GetFileTypeFromHandle(&content->IO(), content->Handle(), 16);
    return format != FIF_UNKNOWN_ ? format : FormatFromName(utf8FileName, extension);
}

// Opens the picture file when it is a regular file of 1 to MaxPictureFileSize bytes.
bool OpenPictureFile(const std::string& utf8FileName, TPictureFile& file,
                     TPictureRefusal* refusal = nullptr) {
    return file.Open(utf8FileName, MaxPictureFileSize, refusal);
}
} // namespace

int32_t GetPictureFileType(const std::string& utf8FileName) {
    if (!Available())
        return FIF_UNKNOWN_;
    try {
        TPictureFile file;
        if (!OpenPictureFile(utf8FileName, file))
            return FileFormat(utf8FileName, nullptr);
        TFileStream content(file);
        return FileFormat(utf8FileName, &content);
    } catch (...) {
        return FIF_UNKNOWN_;
    }
}

bool GetPictureFileDeclaredSize(const std::string& utf8FileName, int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    try {
        TPictureFile file;
        if (!OpenPictureFile(utf8FileName, file))
            return false;
        uint64_t declaredWidth = 0;
        uint64_t declaredHeight = 0;
        if (Available()) {
            TFileStream content(file);
            const int32_t format = FileFormat(utf8FileName, &content);
            if (DeclaredSize(content, format, LoadFlags(format, 0), declaredWidth, declaredHeight).Refused())
                return false;
        } else {
            // What the platform reader would read.
            int64_t bmpWidth = 0;
            int64_t bmpHeight = 0;
            if (!BmpDeclaredSize(file, bmpWidth, bmpHeight))
                return false;
            declaredWidth = static_cast<uint64_t>(bmpWidth);
            declaredHeight = static_cast<uint64_t>(bmpHeight);
        }
        constexpr uint64_t largest = std::numeric_limits<int32_t>::max();
        width = static_cast<int32_t>(std::min(declaredWidth, largest));
        height = static_cast<int32_t>(std::min(declaredHeight, largest));
        return true;
    } catch (...) {
        width = 0;
        height = 0;
        return false;
    }
}

namespace {
// Finds the file's format and decodes it; null, with the refusal, when either fails. The file is read whole
// only after its declared size passed; the bytes of that check are the ones decoded.
TDibOwner DecodeFile(const std::string& utf8FileName, int32_t jpegSizeHint, int32_t& format,
                     TPictureRefusal& refusal) {
    TPictureFile file;
    if (!OpenPictureFile(utf8FileName, file, &refusal)) {
        format = FileFormat(utf8FileName, nullptr);
        return OwnDib(nullptr);
    }
    TFileStream content(file);
    format = FileFormat(utf8FileName, &content);
    const int32_t flags = LoadFlags(format, jpegSizeHint);
    refusal = DeclaredPictureRefusal(content, format, flags);
    if (refusal.Refused())
        return OwnDib(nullptr);
    std::string bytes;
    if (!file.ReadWhole(bytes)) {
        refusal = Refusal(TPictureRefusal::prUnreadable, format);
        return OwnDib(nullptr);
    }
    TMemoryStream whole(bytes.data(), bytes.size());
    return DecodeStream(whole, format, flags, refusal);
}
} // namespace

bool LoadPictureFile(const std::string& utf8FileName, TBitmap32& picture, int32_t& format,
                     int32_t& widthAsRead, int32_t& heightAsRead, int32_t jpegSizeHint,
                     TPictureRefusal* refusal) {
    format = FIF_UNKNOWN_;
    widthAsRead = 0;
    heightAsRead = 0;
    try {
        picture.SetSize(0, 0);
        if (!Available())
            return ReportRefusal(Refusal(TPictureRefusal::prNoPictureLibrary), refusal);
        const TFreeImageFunctions& f = Api();
        TPictureRefusal found;
        TDibOwner dib = DecodeFile(utf8FileName, jpegSizeHint, format, found);
        if (!dib)
            return ReportRefusal(std::move(found), refusal);
        if (format == FIF_JPEG_ && jpegSizeHint != 0) {
            widthAsRead = TagInteger(dib.get(), "OriginalJPEGWidth");
            heightAsRead = TagInteger(dib.get(), "OriginalJPEGHeight");
        } else {
            widthAsRead = static_cast<int32_t>(f.GetWidth(dib.get()));
            heightAsRead = static_cast<int32_t>(f.GetHeight(dib.get()));
        }
        return ReportRefusal(Refusal(Transfer(dib.get(), picture), format), refusal);
    } catch (...) {
        picture.SetSize(0, 0);
        return ReportRefusal(CaughtRefusal(), refusal);
    }
}

bool LoadPictureFileResized(const std::string& utf8FileName, TBitmap32& picture, int32_t targetWidth,
                            int32_t targetHeight, int32_t filter, int32_t& widthAsRead, int32_t& heightAsRead,
                            bool keepAspect, int32_t& format, TPictureRefusal* refusal) {
    format = FIF_UNKNOWN_;
    widthAsRead = 0;
    heightAsRead = 0;
    try {
        picture.SetSize(0, 0);
        if (!Available())
            return ReportRefusal(Refusal(TPictureRefusal::prNoPictureLibrary), refusal);
        const TFreeImageFunctions& f = Api();
        TPictureRefusal found;
        TDibOwner dib = DecodeFile(utf8FileName, 0, format, found);
        if (!dib)
            return ReportRefusal(std::move(found), refusal);
        const int32_t width = static_cast<int32_t>(f.GetWidth(dib.get()));
        const int32_t height = static_cast<int32_t>(f.GetHeight(dib.get()));
        widthAsRead = width;
        heightAsRead = height;
        int32_t newWidth = targetWidth;
        int32_t newHeight = targetHeight;
        if (keepAspect) {
            if (width < targetWidth && height < targetHeight) {
                // A smaller picture is never enlarged.
                newWidth = width;
                newHeight = height;
            } else {
                FitSize(width, height, targetWidth, targetHeight, TScaleRounding::srNearestEven, newWidth,
                        newHeight);
            }
        }
        found = RescaleAndTransfer(dib.get(), picture, newWidth, newHeight, filter);
        if (found.Refused() && found.Reason != TPictureRefusal::prBadTargetSize)
            found.Format = FormatName(format);
        return ReportRefusal(std::move(found), refusal);
    } catch (...) {
        picture.SetSize(0, 0);
        return ReportRefusal(CaughtRefusal(), refusal);
    }
}

bool ReadPictureFile(const std::string& utf8FileName, TBitmap32& picture, TPictureRefusal* refusal) {
    if (Available()) {
        int32_t format = FIF_UNKNOWN_;
        int32_t width = 0;
        int32_t height = 0;
        return LoadPictureFile(utf8FileName, picture, format, width, height, 0, refusal);
    }
    TPictureRefusal found;
    if (picture.LoadFromFile(utf8FileName, &found))
        return true;
    // The platform's reader knows bitmaps alone; whatever else the file holds needs FreeImage.
    if (found.Reason == TPictureRefusal::prUnknownFormat)
        found = Refusal(TPictureRefusal::prNoPictureLibrary);
    return ReportRefusal(std::move(found), refusal);
}

TPictureRefusal PictureFileRefusal(const std::string& utf8FileName) {
    TBitmap32 unused;
    TPictureRefusal refusal;
    ReadPictureFile(utf8FileName, unused, &refusal);
    return refusal;
}

namespace {
// Decodes an encoded picture in the caller's memory, which is only read; null, with the refusal, when that
// fails.
TDibOwner DecodeMemory(const void* data, uint64_t size, int32_t& format, TPictureRefusal& refusal) {
    format = FIF_UNKNOWN_;
    if (data == nullptr || size == 0) {
        refusal = Refusal(TPictureRefusal::prNoSource);
        return OwnDib(nullptr);
    }
    // FreeImage's streams count their bytes in 32 bits.
    if (size > std::numeric_limits<uint32_t>::max()) {
        refusal = Refusal(TPictureRefusal::prTooLarge);
        return OwnDib(nullptr);
    }
    TMemoryStream stream(data, size);
    format = Api().GetFileTypeFromHandle(&stream.IO(), stream.Handle(), 0);
    return DecodeStream(stream, format, LoadFlags(format, 0), refusal);
}
} // namespace

bool LoadPictureMemory(const void* data, uint64_t size, TBitmap32& picture, TPictureRefusal* refusal) {
    try {
        picture.SetSize(0, 0);
        if (!Available())
            return ReportRefusal(Refusal(TPictureRefusal::prNoPictureLibrary), refusal);
        int32_t format = FIF_UNKNOWN_;
        TPictureRefusal found;
        TDibOwner dib = DecodeMemory(data, size, format, found);
        if (!dib)
            return ReportRefusal(std::move(found), refusal);
        return ReportRefusal(Refusal(Transfer(dib.get(), picture), format), refusal);
    } catch (...) {
        picture.SetSize(0, 0);
        return ReportRefusal(CaughtRefusal(), refusal);
    }
}

bool LoadPictureMemoryResized(const void* data, uint64_t size, TBitmap32& picture, int32_t targetWidth,
                              int32_t targetHeight, int32_t filter, bool keepAspect, int32_t& widthAsRead,
                              int32_t& heightAsRead, TPictureRefusal* refusal) {
    widthAsRead = 0;
    heightAsRead = 0;
    try {
        picture.SetSize(0, 0);
        if (!Available())
            return ReportRefusal(Refusal(TPictureRefusal::prNoPictureLibrary), refusal);
        const TFreeImageFunctions& f = Api();
        int32_t format = FIF_UNKNOWN_;
        TPictureRefusal found;
        TDibOwner dib = DecodeMemory(data, size, format, found);
        if (!dib)
            return ReportRefusal(std::move(found), refusal);
        const int32_t width = static_cast<int32_t>(f.GetWidth(dib.get()));
        const int32_t height = static_cast<int32_t>(f.GetHeight(dib.get()));
        widthAsRead = width;
        heightAsRead = height;
        int32_t newWidth = targetWidth;
        int32_t newHeight = targetHeight;
        if (keepAspect)
            FitSize(width, height, targetWidth, targetHeight, TScaleRounding::srTruncate, newWidth,
                    newHeight);
        found = RescaleAndTransfer(dib.get(), picture, newWidth, newHeight, filter);
        if (found.Refused() && found.Reason != TPictureRefusal::prBadTargetSize)
            found.Format = FormatName(format);
        return ReportRefusal(std::move(found), refusal);
    } catch (...) {
        picture.SetSize(0, 0);
        return ReportRefusal(CaughtRefusal(), refusal);
    }
}

namespace {
// A new FreeImage copy of the bitmap (same size and depth); null, with the refusal, when it cannot be made.
TDibOwner DibFromHandle(const TBitmapHandleRecord* bitmap, TPictureRefusal& refusal) {
    if (!Available()) {
        refusal = Refusal(TPictureRefusal::prNoPictureLibrary);
        return OwnDib(nullptr);
    }
    if (bitmap == nullptr) {
        refusal = Refusal(TPictureRefusal::prNoSource);
        return OwnDib(nullptr);
    }
    if (!BitmapHandleReadable(bitmap)) {
        refusal = Refusal(TPictureRefusal::prBadBitmapHandle);
        return OwnDib(nullptr);
    }
    refusal = SizeRefusal(static_cast<uint64_t>(bitmap->Width), static_cast<uint64_t>(bitmap->Height));
    if (refusal.Refused())
        return OwnDib(nullptr);
    const TFreeImageFunctions& f = Api();
    TDibOwner dib = OwnDib(f.Allocate(bitmap->Width, bitmap->Height, bitmap->BitsPerPixel, 0, 0, 0));
    uint8_t* bits = dib ? f.GetBits(dib.get()) : nullptr;
    TDibInfoHeader* header = dib ? f.GetInfoHeader(dib.get()) : nullptr;
    if (bits == nullptr || header == nullptr) {
        refusal = Refusal(TPictureRefusal::prOutOfMemory);
        return OwnDib(nullptr);
    }
    const uint32_t colorsUsed = f.GetColorsUsed(dib.get());
    if (!CopyBitmapHandleBits(bitmap, bits, DibRowBytes(bitmap->Width, bitmap->BitsPerPixel), true)) {
        refusal = Refusal(TPictureRefusal::prBadBitmapHandle);
        return OwnDib(nullptr);
    }
    header->ClrUsed = colorsUsed;
    header->ClrImportant = colorsUsed;
    return dib;
}
} // namespace

FIBITMAP* BitmapHandleToDib(const TBitmapHandleRecord* bitmap) {
    try {
        TPictureRefusal unused;
        return DibFromHandle(bitmap, unused).release();
    } catch (...) {
        return nullptr;
    }
}

bool LoadPictureBitmapHandle(const TBitmapHandleRecord* bitmap, TBitmap32& picture,
                             TPictureRefusal* refusal) {
    try {
        picture.SetSize(0, 0);
        // A 32-bit handle already holds the picture's own pixels, rows top down: copied straight in, not
        // through a DIB first (a whole desktop every scan).
        if (Available() && bitmap != nullptr && bitmap->BitsPerPixel == 32 && BitmapHandleReadable(bitmap) &&
            PixelCountAllowed(static_cast<uint64_t>(bitmap->Width), static_cast<uint64_t>(bitmap->Height))) {
            picture.SetSizeForOverwrite(bitmap->Width, bitmap->Height);
            if (picture.Empty() ||
                !CopyBitmapHandleBits(bitmap, reinterpret_cast<uint8_t*>(picture.ScanLine(0)),
                                      static_cast<size_t>(bitmap->Width) * 4, false)) {
                picture.SetSize(0, 0);
                return ReportRefusal(Refusal(TPictureRefusal::prBadBitmapHandle), refusal);
            }
            return true;
        }
        TPictureRefusal found;
        TDibOwner dib = DibFromHandle(bitmap, found);
        if (!dib)
            return ReportRefusal(std::move(found), refusal);
        return ReportRefusal(Refusal(Transfer(dib.get(), picture)), refusal);
    } catch (...) {
        picture.SetSize(0, 0);
        return ReportRefusal(CaughtRefusal(), refusal);
    }
}

bool LoadPictureBitmapHandleResized(const TBitmapHandleRecord* bitmap, TBitmap32& picture,
                                    int32_t targetWidth, int32_t targetHeight, int32_t filter,
                                    int32_t& widthAsRead, int32_t& heightAsRead, TPictureRefusal* refusal) {
    widthAsRead = 0;
    heightAsRead = 0;
    try {
        picture.SetSize(0, 0);
        TPictureRefusal found;
        TDibOwner dib = DibFromHandle(bitmap, found);
        if (!dib)
            return ReportRefusal(std::move(found), refusal);
        const TFreeImageFunctions& f = Api();
        const int32_t width = static_cast<int32_t>(f.GetWidth(dib.get()));
        const int32_t height = static_cast<int32_t>(f.GetHeight(dib.get()));
        widthAsRead = width;
        heightAsRead = height;
        // Always fitted inside the target with the aspect kept, and possibly enlarged.
        int32_t newWidth = 0;
        int32_t newHeight = 0;
        FitSize(width, height, targetWidth, targetHeight, TScaleRounding::srTruncate, newWidth, newHeight);
        return ReportRefusal(RescaleAndTransfer(dib.get(), picture, newWidth, newHeight, filter), refusal);
    } catch (...) {
        picture.SetSize(0, 0);
        return ReportRefusal(CaughtRefusal(), refusal);
    }
}

bool RescaleDibToPicture(FIBITMAP* dib, TBitmap32& picture, int32_t width, int32_t height, int32_t filter) {
    try {
        picture.SetSize(0, 0);
        if (!Available())
            return false;
        return !RescaleAndTransfer(dib, picture, width, height, filter).Refused();
    } catch (...) {
        picture.SetSize(0, 0);
        return false;
    }
}

void UnloadDib(FIBITMAP* dib) {
    try {
        TDibRelease{Api().Unload}(dib);
    } catch (...) {
    }
}

bool SavePictureFileWithDepth(const TBitmap32& picture, const std::string& utf8FileName, int32_t format,
                              int32_t flags, int32_t bitsPerPixel) {
    try {
        if (!Available() || picture.Empty())
            return false;
        const TFreeImageFunctions& f = Api();
        TDibOwner dib = AllocateFrom(picture);
        if (!dib)
            return false;
        if (bitsPerPixel == 24 || bitsPerPixel == 8) {
            dib = OwnDib(f.ConvertTo24Bits(dib.get()));
            if (dib && bitsPerPixel == 8)
                dib = OwnDib(f.ColorQuantize(dib.get(), QuantizeWu));
            if (!dib)
                return false;
        } else if (bitsPerPixel != 32) {
            return false;
        }
        return f.Save(format, dib.get(), utf8FileName.c_str(), flags) != 0;
    } catch (...) {
        return false;
    }
}

bool SavePictureFile(const TBitmap32& picture, const std::string& utf8FileName, int32_t format,
                     int32_t flags) {
    return SavePictureFileWithDepth(picture, utf8FileName, format, flags, 32) ||
           SavePictureFileWithDepth(picture, utf8FileName, format, flags, 24);
}

void SaveBitmapHandleToStream(const TBitmapHandleRecord* bitmap, int32_t format,
                              std::vector<uint8_t>& stream) {
    try {
        if (!Available() || bitmap == nullptr)
            return;
        stream.clear();
        const TFreeImageFunctions& f = Api();
        if (f.OpenMemory == nullptr || f.CloseMemory == nullptr)
            return;
        TDibOwner dib = OwnDib(BitmapHandleToDib(bitmap));
        if (!dib)
            return;
        const std::unique_ptr<FIMEMORY, void (*)(FIMEMORY*)> memory(f.OpenMemory(nullptr, 0), f.CloseMemory);
        if (!memory || f.SaveToMemory(format, dib.get(), memory.get(), 0) == 0)
            return;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (f.AcquireMemory(memory.get(), &data, &size) != 0 && data != nullptr)
            stream.assign(data, data + size);
    } catch (...) {
        stream.clear();
    }
}
