/*
 * Gives the 32-bit bitmap its storage, copying, sharing, BMP loading and turning. Pixels live in a
 * vector held by shared_ptr: the copy constructor and Assign duplicate it, while Share makes a
 * second bitmap on the same vector, and Resize and Assign replace a vector that others also hold
 * instead of writing into it. Loading reads the declared size from the header and refuses it
 * against PM_MAX_PICTURE_PIXELS before reading the whole file. TransformRotate takes its size from
 * TurnedSize and fills it by mapping each target pixel centre back into the source, taking the
 * nearest pixel or a 4x4 cubic kernel.
 */
#include "common/Bitmap32.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/PictureFile.h"
#include "pictomatch/PictomatchDefs.h"
#include "platform/BitmapHandle.h"
#include "platform/BmpFile.h"
#include "platform/PictureRefusal.h"

// Each bitmap gets a mutex of its own; no constructor shares it with another bitmap.
TBitmap32::TBitmap32(TResamplerKind resampler)
    : FPixels(std::make_shared<TPixels>()), FResampler(resampler), FLock(std::make_unique<std::mutex>()) {}

// A deep copy: the new bitmap gets its own vector with the same pixels.
TBitmap32::TBitmap32(const TBitmap32& other)
    : FWidth(other.FWidth), FHeight(other.FHeight), FPixels(std::make_shared<TPixels>(*other.FPixels)),
      FResampler(other.FResampler), FLock(std::make_unique<std::mutex>()) {}

// Shares the pixel vector, so a write through either bitmap's pixels shows in the other until one
// of them resizes.
TBitmap32::TBitmap32(const TBitmap32& other, TShareTag)
    : FWidth(other.FWidth), FHeight(other.FHeight), FPixels(other.FPixels), FResampler(other.FResampler),
      FLock(std::make_unique<std::mutex>()) {}

TBitmap32 TBitmap32::Share() const {
    return TBitmap32(*this, TShareTag{});
}

// Assign copies size and pixels; the resampler kind is copied here separately, so Assign alone
// keeps the destination's kind.
TBitmap32& TBitmap32::operator=(const TBitmap32& other) {
    if (this != &other) {
        Assign(other);
        FResampler = other.FResampler;
    }
    return *this;
}

void TBitmap32::SetSize(int32_t width, int32_t height) {
    Resize(width, height, true);
}

void TBitmap32::SetSizeForOverwrite(int32_t width, int32_t height) {
    Resize(width, height, false);
}

void TBitmap32::Resize(int32_t width, int32_t height, bool clear) {
    // Pixels shared with another picture are left to it; nothing of them is kept here.
    if (FPixels.use_count() > 1)
        FPixels = std::make_shared<TPixels>();
    // A size of zero or less gives an empty picture and releases the vector's memory.
    if (width <= 0 || height <= 0) {
        FWidth = 0;
        FHeight = 0;
        FPixels->clear();
        FPixels->shrink_to_fit();
        return;
    }
    // Computed in size_t, so widths and heights near the int32 limit do not overflow the product.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // SetSize sets every pixel to 0; SetSizeForOverwrite keeps the values already in the vector,
    // and resize sets only added pixels to 0.
    if (clear)
        FPixels->assign(count, 0u);
    else
        FPixels->resize(count);
    FWidth = width;
    FHeight = height;
}

void TBitmap32::Clear(uint32_t color) {
    Own();
    std::fill(FPixels->begin(), FPixels->end(), color);
}

void TBitmap32::Assign(const TBitmap32& source) {
    if (this == &source)
        return;
    // When the vector is shared, a fresh copy is made, so the other holders keep their pixels.
    if (FPixels.use_count() > 1)
        FPixels = std::make_shared<TPixels>(*source.FPixels);
    else
        *FPixels = *source.FPixels;
    FWidth = source.FWidth;
    FHeight = source.FHeight;
}

TBitmapHandleRecord TBitmap32::Handle() {
    return MakeBitmapHandle(Bits(), FWidth, FHeight);
}

// Dividing instead of multiplying keeps the test from overflowing: for width 1000 the height may
// be at most PM_MAX_PICTURE_PIXELS / 1000.
bool PictureSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= PM_MAX_PICTURE_PIXELS &&
           height <= PM_MAX_PICTURE_PIXELS / width;
}

namespace {
// Reads a Windows bitmap file into image, checking its declared size before the rest of the file is read: a
// few header bytes can claim gigabytes.
bool ReadBitmapFile(const std::string& utf8FileName, TBmpImage& image, TPictureRefusal& refusal) {
    TPictureFile file;
    if (!file.Open(utf8FileName, MaxBmpFileSize, &refusal))
        return false;
    int64_t width = 0;
    int64_t height = 0;
    // When no size can be read, the first two bytes decide between a damaged BMP and an unknown
    // format.
    if (!BmpDeclaredSize(file, width, height)) {
        char magic[2] = {};
        const bool bitmap = file.ReadAt(0, magic, 2) == 2 && magic[0] == 'B' && magic[1] == 'M';
        refusal.Reason = bitmap ? TPictureRefusal::prDamaged : TPictureRefusal::prUnknownFormat;
        refusal.Format = bitmap ? "BMP" : "";
        return false;
    }
    if (!PictureSizeAllowed(width, height)) {
        refusal.Reason = TPictureRefusal::prTooManyPixels;
        refusal.Format = "BMP";
        refusal.Width = static_cast<uint64_t>(width);
        refusal.Height = static_cast<uint64_t>(height);
        refusal.Limit = PM_MAX_PICTURE_PIXELS;
        return false;
    }
    std::string bytes;
    if (!file.ReadWhole(bytes)) {
        refusal.Reason = TPictureRefusal::prUnreadable;
        return false;
    }
    // The decoder is given the same pixel limit as the header test.
    return DecodeBmp(bytes.data(), bytes.size(), image, PM_MAX_PICTURE_PIXELS, &refusal);
}
} // namespace

bool TBitmap32::LoadFromFile(const std::string& utf8FileName, TPictureRefusal* refusal) {
    // Emptied first, so each failure, returned or thrown, leaves an empty picture.
    SetSize(0, 0);
    TPictureRefusal found;
    try {
        TBmpImage image;
        if (ReadBitmapFile(utf8FileName, image, found)) {
            // The vector is replaced, not written into, so pixels shared with another bitmap stay
            // with it.
            FPixels = std::make_shared<TPixels>(image.Pixels.begin(), image.Pixels.end());
            FWidth = image.Width;
            FHeight = image.Height;
            return true;
        }
    } catch (...) {
        SetSize(0, 0);
        // An exception while reading or decoding becomes a refusal instead of leaving the call.
        found = CaughtRefusal();
    }
    return ReportRefusal(std::move(found), refusal);
}

// Both outputs stay 0 on failure.
bool BmpDeclaredSize(TPictureFile& file, int64_t& width, int64_t& height) {
    width = 0;
    height = 0;
    uint8_t header[BmpSizeHeaderBytes] = {};
    uint64_t declaredWidth = 0;
    uint64_t declaredHeight = 0;
    // Parses only as many header bytes as ReadAt returned, so a short file is handled by the
    // byte-level overload.
    if (!BmpDeclaredSize(header, file.ReadAt(0, header, sizeof header), declaredWidth, declaredHeight))
        return false;
    width = static_cast<int64_t>(declaredWidth);
    height = static_cast<int64_t>(declaredHeight);
    return true;
}

namespace {

// Cubic convolution kernel with a = -0.5; exactly 1 at 0 and 0 at the other integers, so samples that land
// on pixel centres copy those pixels.
double CubicWeight(double x) {
    // Weights at a distance of 0.5 are 0.5625 and at 1.5 are -0.0625, so four taps at an offset of
    // one half sum to 2 * (0.5625 - 0.0625) = 1.
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x <= 1.0)
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0)
        return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
    return 0.0;
}

uint8_t ClampChannel(double value) {
    if (value <= 0.0)
        return 0;
    if (value >= 255.0)
        return 255;
    // Negative lobes of the kernel can push a sum below 0 or above 255; those are clamped first.
    return static_cast<uint8_t>(std::lround(value));
}

// Taps outside the picture count as transparent black, as samples outside it do.
uint32_t SampleCubic(const TBitmap32& source, double x, double y) {
    // Pixel centres lie at half-integers, so subtracting 0.5 gives pixel indices; the taps run
    // from x0 - 1 to x0 + 2. For x = 10.5 only the tap at 10 has weight 1, and pixel 10 is copied.
    const double fx = x - 0.5;
    const double fy = y - 0.5;
    const double baseX = std::floor(fx);
    const double baseY = std::floor(fy);
    const int32_t x0 = static_cast<int32_t>(baseX);
    const int32_t y0 = static_cast<int32_t>(baseY);
    double weightX[4], weightY[4];
    for (int i = 0; i < 4; ++i) {
        weightX[i] = CubicWeight(fx - (baseX + i - 1));
        weightY[i] = CubicWeight(fy - (baseY + i - 1));
    }
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < 4; ++j) {
        const int32_t sy = y0 + j - 1;
        // Taps with zero weight are skipped along with those outside the picture, which leaves
        // their share at 0.
        if (sy < 0 || sy >= source.Height() || weightY[j] == 0.0)
            continue;
        const uint32_t* row = source.ScanLine(sy);
        for (int i = 0; i < 4; ++i) {
            const int32_t sx = x0 + i - 1;
            if (sx < 0 || sx >= source.Width() || weightX[i] == 0.0)
                continue;
            const double weight = weightX[i] * weightY[j];
            const uint32_t pixel = row[sx];
            // Each byte of the pixel is weighed separately, channel 0 being the lowest byte.
            for (int channel = 0; channel < 4; ++channel)
                sum[channel] += weight * static_cast<double>((pixel >> (8 * channel)) & 0xFFu);
        }
    }
    uint32_t result = 0;
    for (int channel = 0; channel < 4; ++channel)
        result |= uint32_t{ClampChannel(sum[channel])} << (8 * channel);
    return result;
}

// Sine and cosine of an angle in degrees, exact for multiples of 90 degrees so that those turns move
// pixels without resampling.
void SinCosDegrees(double degrees, double& sine, double& cosine) {
    const double quarterTurns = degrees / 90.0;
    // Multiples of 90 degrees take exact table values; the 1e15 bound keeps the cast to int64_t in
    // range. At -90 degrees quarter is -1, giving index 3: sine -1, cosine 0.
    if (std::fmod(degrees, 90.0) == 0.0 && std::fabs(quarterTurns) < 1e15) {
        static constexpr double sines[4] = {0.0, 1.0, 0.0, -1.0};
        static constexpr double cosines[4] = {1.0, 0.0, -1.0, 0.0};
        const int64_t quarter = static_cast<int64_t>(quarterTurns) % 4;
        const int index = static_cast<int>((quarter + 4) % 4);
        sine = sines[index];
        cosine = cosines[index];
        return;
    }
    // Reducing modulo 360 first keeps large angles from losing precision in the conversion to
    // radians.
    const double radians = std::fmod(degrees, 360.0) * (std::numbers::pi / 180.0);
    sine = std::sin(radians);
    cosine = std::cos(radians);
}

// Rounds to the nearest integer, ties to even; 0 for values that do not fit a picture size.
int32_t RoundSize(double value) {
    // The negated test also sends NaN to 0.
    if (!(value >= 0.0) || value > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(std::nearbyint(value));
}

} // namespace

void TurnedSize(int32_t width, int32_t height, float degrees, int32_t& turnedWidth, int32_t& turnedHeight) {
    turnedWidth = 0;
    turnedHeight = 0;
    if (width <= 0 || height <= 0)
        return;
    // A zero angle keeps the size exactly, without the sine and cosine.
    if (degrees == 0.0f) {
        turnedWidth = width;
        turnedHeight = height;
        return;
    }
    if (!std::isfinite(degrees))
        return;
    double sine, cosine;
    SinCosDegrees(static_cast<double>(degrees), sine, cosine);
    const double w = width;
    const double h = height;
    // Bounding box of the turned corners, which lie symmetrically about the centre.
    turnedWidth = RoundSize(w * std::fabs(cosine) + h * std::fabs(sine));
    turnedHeight = RoundSize(w * std::fabs(sine) + h * std::fabs(cosine));
    // If either side comes out 0, because the value rounds to 0 or does not fit an int32, both are
    // 0. A 64x64 picture at 45 degrees gives 64 * 0.7071 * 2 = 90.5, rounded to 91 each way.
    if (turnedWidth <= 0 || turnedHeight <= 0) {
        turnedWidth = 0;
        turnedHeight = 0;
    }
}

void TransformRotate(const TBitmap32& source, TBitmap32& destination, float degrees) {
    // Turning in place goes through a copy, since the destination is resized before the source is
    // read.
    if (&source == &destination) {
        const TBitmap32 copy(source);
        TransformRotate(copy, destination, degrees);
        return;
    }
    if (degrees == 0.0f) {
        // A zero angle copies size and pixels but keeps the destination's resampler kind.
        destination.Assign(source);
        return;
    }
    if (source.Empty() || !std::isfinite(degrees)) {
        destination.SetSize(0, 0);
        return;
    }
    double sine, cosine;
    SinCosDegrees(static_cast<double>(degrees), sine, cosine);
    const double width = source.Width();
    const double height = source.Height();
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
    TurnedSize(source.Width(), source.Height(), degrees, targetWidth, targetHeight);
    destination.SetSize(targetWidth, targetHeight);
    if (destination.Empty())
        return;

    // Only rkCubicKernel interpolates; any other kind takes the nearest pixel by truncation.
    const bool cubic = source.Resampler() == TResamplerKind::rkCubicKernel;
    const double halfTargetWidth = targetWidth / 2.0;
    const double halfTargetHeight = targetHeight / 2.0;
    for (int32_t y = 0; y < targetHeight; ++y) {
        uint32_t* row = destination.ScanLine(y);
        // Pixel centres relative to the target's centre, so the turn is about the middle of both
        // pictures.
        const double v = y + 0.5 - halfTargetHeight;
        for (int32_t x = 0; x < targetWidth; ++x) {
            const double u = x + 0.5 - halfTargetWidth;
            // Inverse of the clockwise turn: back into source coordinates.
            const double sx = u * cosine + v * sine + width / 2.0;
            const double sy = -u * sine + v * cosine + height / 2.0;
            // Written negated so NaN coordinates also count as outside; places outside the source
            // become transparent black. At 90 degrees this reads sx = v + width / 2, sy = -u +
            // height / 2.
            if (!(sx >= 0.0 && sx < width && sy >= 0.0 && sy < height)) {
                row[x] = 0;
                continue;
            }
            if (cubic) {
                row[x] = SampleCubic(source, sx, sy);
            } else {
                // sx and sy are non-negative and below the size here, so truncating gives a valid
                // index.
                row[x] = source.Pixel(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
            }
        }
    }
}
