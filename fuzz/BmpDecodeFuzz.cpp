// The platform's bitmap decoder over arbitrary bytes: it decodes or refuses, reads nothing outside the
// data, never makes a picture beyond the limit it is given, and the file reader agrees with it.
#include "fuzz/FuzzCheck.h"
#include "pictomatch/PictomatchDefs.h"
#include "platform/BmpFile.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// One scratch file for the whole run, removed at exit.
class TScratchFile {
public:
    TScratchFile() {
        std::random_device random;
        FPath = std::filesystem::temp_directory_path() / ("gw-bmp-fuzz-" + std::to_string(random()) + ".bmp");
    }
    ~TScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(FPath, ignored);
    }
    std::string Path() const { return FPath.string(); }

private:
    std::filesystem::path FPath;
};

void CheckDecoded(bool decoded, const TBmpImage& image, uint64_t limit) {
    if (!decoded) {
        GW_FUZZ_CHECK(image.Width == 0 && image.Height == 0 && image.Pixels.empty());
        return;
    }
    GW_FUZZ_CHECK(image.Width > 0 && image.Height > 0);
    const uint64_t pixels =
        uint64_t{static_cast<uint32_t>(image.Width)} * static_cast<uint32_t>(image.Height);
    GW_FUZZ_CHECK(pixels <= limit);
    GW_FUZZ_CHECK(image.Pixels.size() == pixels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The real limit, and one small enough that the inputs reach it: it must hold exactly.
    const uint64_t limits[] = {PM_MAX_PICTURE_PIXELS, size % 97};
    TBmpImage first;
    for (const uint64_t limit : limits) {
        TBmpImage image;
        TPictureRefusal refusal;
        const bool decoded = DecodeBmp(data, size, image, limit, &refusal);
        CheckDecoded(decoded, image, limit);
        GW_FUZZ_CHECK(decoded != refusal.Refused()); // every refusal says why
        GW_FUZZ_CHECK(refusal.Reason != TPictureRefusal::prTooManyPixels ||
                      refusal.Width * refusal.Height > limit || refusal.Width > INT32_MAX);
        if (limit == PM_MAX_PICTURE_PIXELS)
            first = image;
        else if (decoded)
            GW_FUZZ_CHECK(image.Pixels == first.Pixels); // the limit refuses, it never changes a picture
    }

    static const TScratchFile scratch;
    if (std::FILE* file = std::fopen(scratch.Path().c_str(), "wb")) {
        const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
        std::fclose(file);
        if (written) {
            TBmpImage fromFile;
            const bool read = ReadBmpFile(scratch.Path(), fromFile, PM_MAX_PICTURE_PIXELS);
            CheckDecoded(read, fromFile, PM_MAX_PICTURE_PIXELS);
            GW_FUZZ_CHECK(read == !first.Pixels.empty());
            GW_FUZZ_CHECK(fromFile.Width == first.Width && fromFile.Height == first.Height);
            GW_FUZZ_CHECK(fromFile.Pixels == first.Pixels);
        }
    }
    return 0;
}
