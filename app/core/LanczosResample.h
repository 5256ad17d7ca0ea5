// Resampling a picture to another size with a Lanczos kernel (three lobes), for the program's icons: sharp
// edges without the blur of a linear filter, and no dark fringes along transparent edges (colours are
// weighted by their alpha).
#pragma once

#include "common/Bitmap32.h"

// destination becomes width x height, resampled from source; false (destination untouched) when either
// picture would be empty.
bool ResampleLanczos(const TBitmap32& source, TBitmap32& destination, int32_t width, int32_t height);
