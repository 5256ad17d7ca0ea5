// The FreeImage binding (bound at run time by name) and the picture loads built on it.
// Every operation that needs FreeImage fails at once (false, -1 or null) while it is unavailable;
// no operation lets a failure escape.
//
// Loads read only regular files (a FIFO or a device of the name fails at once, it is never waited on), from
// the one descriptor opened: first as much as the format and the declared size need, and the rest only when
// that size, read without the pixels, is within PM_MAX_PICTURE_PIXELS (pictomatch/PictomatchDefs.h); the
// whole is then decoded from memory. So are resize targets and bitmap handles checked. Formats whose size
// FreeImage cannot read before decoding are refused, except GIF (sized here) and Koala (always 320 x 200).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Bitmap32.h"
#include "pictomatch/PlatformRecords.h"
#include "platform/PictureRefusal.h"

struct FIBITMAP; // FreeImage's opaque bitmap

// Environment variable naming another library file to bind in place of libfreeimage.so.3 (tests).
inline constexpr const char* FreeImageLibraryVariable = "GLINTWATCH_FREEIMAGE_LIBRARY";

// FreeImage format numbers used by the loader.
enum : int32_t {
    FIF_UNKNOWN_ = -1,
    FIF_BMP_ = 0,
    FIF_JPEG_ = 2,
    FIF_KOALA_ = 4,
    FIF_MNG_ = 6,
    FIF_PCD_ = 9,
    FIF_PNG_ = 13,
    FIF_TARGA_ = 17,
    FIF_WBMP_ = 19,
    FIF_CUT_ = 21,
    FIF_GIF_ = 25,
};

bool LoadFreeImage();
bool UnloadFreeImage();
bool FreeImageAvailable();

int32_t GetPictureFileType(const std::string& utf8FileName);
// The width and height a picture file declares, read from its header without decoding it or reading the
// rest of the file (what LoadPictureFile would check against the limit; sizes beyond int32 read as its
// largest value). Without FreeImage, the size of a Windows bitmap file, which the platform reader reads.
// False when the file holds no picture whose size can be read so.
bool GetPictureFileDeclaredSize(const std::string& utf8FileName, int32_t& width, int32_t& height);

// The loads say why they refused through refusal, when it is given.
bool LoadPictureFile(const std::string& utf8FileName, TBitmap32& picture, int32_t& format,
                     int32_t& widthAsRead, int32_t& heightAsRead, int32_t jpegSizeHint,
                     TPictureRefusal* refusal = nullptr);
bool LoadPictureFileResized(const std::string& utf8FileName, TBitmap32& picture, int32_t targetWidth,
                            int32_t targetHeight, int32_t filter, int32_t& widthAsRead, int32_t& heightAsRead,
                            bool keepAspect, int32_t& format, TPictureRefusal* refusal = nullptr);
bool LoadPictureMemory(const void* data, uint64_t size, TBitmap32& picture,
                       TPictureRefusal* refusal = nullptr);
bool LoadPictureMemoryResized(const void* data, uint64_t size, TBitmap32& picture, int32_t targetWidth,
                              int32_t targetHeight, int32_t filter, bool keepAspect, int32_t& widthAsRead,
                              int32_t& heightAsRead, TPictureRefusal* refusal = nullptr);
bool LoadPictureBitmapHandle(const TBitmapHandleRecord* bitmap, TBitmap32& picture,
                             TPictureRefusal* refusal = nullptr);
bool LoadPictureBitmapHandleResized(const TBitmapHandleRecord* bitmap, TBitmap32& picture,
                                    int32_t targetWidth, int32_t targetHeight, int32_t filter,
                                    int32_t& widthAsRead, int32_t& heightAsRead,
                                    TPictureRefusal* refusal = nullptr);

// A picture file as the library reads one it is not asked to resize: through FreeImage, or without it
// through the platform's reader of Windows bitmaps (any other format then refused for want of FreeImage).
bool ReadPictureFile(const std::string& utf8FileName, TBitmap32& picture, TPictureRefusal* refusal = nullptr);
// Why ReadPictureFile refuses the file (none when it reads): what the library's code for a file it could not
// read leaves out, for messages. The file is read again.
TPictureRefusal PictureFileRefusal(const std::string& utf8FileName);

// A new FreeImage copy of the bitmap (same size and depth), or null.
FIBITMAP* BitmapHandleToDib(const TBitmapHandleRecord* bitmap);
// Rescales dib (which stays the caller's) into picture.
bool RescaleDibToPicture(FIBITMAP* dib, TBitmap32& picture, int32_t width, int32_t height, int32_t filter);
// Releases a FreeImage bitmap made by BitmapHandleToDib.
void UnloadDib(FIBITMAP* dib);

// Writes picture to a file in the given FreeImage format (tests and tools make fixtures with it): 32 bits
// per pixel, or 24 (alpha dropped) for formats that cannot store 32.
bool SavePictureFile(const TBitmap32& picture, const std::string& utf8FileName, int32_t format,
                     int32_t flags);
// The same with a chosen depth: 32, 24, or 8 (a palette made by colour quantization).
bool SavePictureFileWithDepth(const TBitmap32& picture, const std::string& utf8FileName, int32_t format,
                              int32_t flags, int32_t bitsPerPixel);

// The program's screenshot: encodes the bitmap in the given format (flags 0) into stream, which is
// cleared first. Nothing happens while FreeImage is unavailable or bitmap is null; a failed encoding
// leaves stream empty.
void SaveBitmapHandleToStream(const TBitmapHandleRecord* bitmap, int32_t format,
                              std::vector<uint8_t>& stream);
