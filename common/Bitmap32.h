// TBitmap32: a 32-bit ARGB picture (alpha in the top byte, blue lowest), rows top to bottom without gaps,
// with the resampler used when it is transformed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pictomatch/PlatformRecords.h"

class TPictureFile;
struct TPictureRefusal;

enum class TResamplerKind {
    rkNearest,     // nearest neighbour: stretched working pictures
    rkCubicKernel, // cubic convolution kernel (a = -0.5): pictures held by picture objects
};

class TBitmap32 {
public:
    explicit TBitmap32(TResamplerKind resampler = TResamplerKind::rkNearest);
    TBitmap32(const TBitmap32& other);
    TBitmap32& operator=(const TBitmap32& other);

    // Resizes and fills with 0 (transparent black). Non-positive sizes give an empty picture.
    void SetSize(int32_t width, int32_t height);
    // As SetSize, but the pixels are left unset for a caller that writes every one of them (a whole
    // desktop every scan need not be cleared first).
    void SetSizeForOverwrite(int32_t width, int32_t height);
    void Clear(uint32_t color);
    // Copies size and pixels (not the resampler, not the lock).
    void Assign(const TBitmap32& source);

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    bool Empty() const { return FWidth <= 0 || FHeight <= 0; }

    // A picture over the same pixels, which stay alive as long as either picture holds them: a search's
    // helper thread may still be reading them after its caller has freed the original. Whichever of the
    // two is written to first takes its own copy of the pixels before the write.
    TBitmap32 Share() const;

    uint32_t* Bits() {
        Own();
        return FPixels->data();
    }
    const uint32_t* Bits() const { return FPixels->data(); }
    uint32_t* ScanLine(int32_t y) { return Bits() + static_cast<size_t>(y) * static_cast<size_t>(FWidth); }
    const uint32_t* ScanLine(int32_t y) const {
        return FPixels->data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth);
    }
    uint32_t Pixel(int32_t x, int32_t y) const { return ScanLine(y)[x]; }

    TResamplerKind Resampler() const { return FResampler; }
    void SetResampler(TResamplerKind resampler) { FResampler = resampler; }

    // Held while the picture is transformed, so turns of one picture from several threads take turns.
    std::mutex& Lock() const { return *FLock; }

    // A bitmap handle record over this picture's own pixels (32 bits, valid while the picture is unchanged).
    TBitmapHandleRecord Handle();

    // The platform's own reader (Windows bitmap files), used when FreeImage is unavailable. Only the header
    // is read of a file that declares more than PM_MAX_PICTURE_PIXELS. False with refusal (when given)
    // saying why.
    bool LoadFromFile(const std::string& utf8FileName, TPictureRefusal* refusal = nullptr);

private:
    // Leaves new elements default-initialised (unset) instead of zeroed.
    template <typename T> struct TDefaultInitAllocator : std::allocator<T> {
        template <typename U> struct rebind { using other = TDefaultInitAllocator<U>; };
        TDefaultInitAllocator() = default;
        template <typename U> TDefaultInitAllocator(const TDefaultInitAllocator<U>&) noexcept {}
        template <typename U> void construct(U* place) noexcept { ::new (static_cast<void*>(place)) U; }
        template <typename U, typename... TArgs> void construct(U* place, TArgs&&... args) {
            ::new (static_cast<void*>(place)) U(std::forward<TArgs>(args)...);
        }
    };
    using TPixels = std::vector<uint32_t, TDefaultInitAllocator<uint32_t>>;
    struct TShareTag {};
    TBitmap32(const TBitmap32& other, TShareTag);
    void Resize(int32_t width, int32_t height, bool clear);
    // Gives this picture pixels of its own before they are written.
    void Own() {
        if (FPixels.use_count() > 1)
            FPixels = std::make_shared<TPixels>(*FPixels);
    }

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::shared_ptr<TPixels> FPixels; // never null
    TResamplerKind FResampler;
    std::unique_ptr<std::mutex> FLock;
};

// Whether a width x height picture may be made: both sides at least 1 and at most PM_MAX_PICTURE_PIXELS
// pixels in all (pictomatch/PictomatchDefs.h). Every picture the library reads or rescales is checked with it
// before its pixels are made.
bool PictureSizeAllowed(int64_t width, int64_t height);

// The width and height a Windows bitmap file declares, from the first bytes of its header (those that
// TBitmap32::LoadFromFile checks before it reads the rest); false when they are no bitmap header.
bool BmpDeclaredSize(TPictureFile& file, int64_t& width, int64_t& height);

// Turns source clockwise (as seen on the screen) by degrees about its centre into destination, which is
// resized to the rounded bounding box of the turned picture; samples that fall outside the source are
// transparent black. Uses the source's resampler. Exactly 0 degrees copies the source unchanged; multiples
// of 90 degrees move pixels without resampling. Takes no lock: a caller that shares the source between
// threads holds source.Lock().
void TransformRotate(const TBitmap32& source, TBitmap32& destination, float degrees);

// The size TransformRotate gives a width x height picture turned by degrees, without turning anything:
// 0 x 0 when it gives an empty picture (an empty source, an angle that is not a finite number).
void TurnedSize(int32_t width, int32_t height, float degrees, int32_t& turnedWidth, int32_t& turnedHeight);
