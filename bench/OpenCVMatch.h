// OpenCV's template matching (TM_SQDIFF on four channels), the yardstick of the search benchmark.
#pragma once

#include <cstdint>

#include "bench/ScreenLikePicture.h"

bool OpenCVAvailable();
// Returns the best position's x (to keep the work observable).
int32_t OpenCVMatchTemplate(const TBenchPicture& in, const TBenchPicture& needle);
