/*
 * Prepares the library inputs the benchmarks need. FreeImage has to be bound first, and each
 * picture object wraps a TBenchPicture's pixels as a 32-bit bitmap handle.
 */
#include "bench/BenchObject.h"

#include "common/FreeImageLoader.h"

#include <cstdio>
#include <cstdlib>

bool RequireFreeImage() {
    if (LoadFreeImage())
        return true;
    std::fprintf(stderr, "FreeImage could not be bound: install libfreeimage3\n");
    return false;
}

TPMObject MakeBenchObject(TBenchPicture& picture) {
    // The row stride is Width * 4, one 4-byte pixel per column, so a width of 1920 gives 7680.
    TBitmapHandleRecord handle{picture.Width, picture.Height, 32, picture.Width * 4, picture.Pixels.data()};
    TPMObject object{};
    const TPMCreateObjectParameters create{};
    if (Pictomatch_CreateObjectFromBitmapHandle(&handle, &object, &create) != PM_OK) {
        std::fprintf(stderr, "cannot make a picture object (is libfreeimage3 installed?)\n");
        std::exit(2);
    }
    return object;
}
