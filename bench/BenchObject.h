// What the library benchmarks need before they measure: FreeImage bound, and picture objects over the
// benchmark's pictures. Both end the benchmark with a message naming the package when they cannot.
#pragma once

#include "bench/ScreenLikePicture.h"
#include "pictomatch/PictomatchDefs.h"

// False, after saying which package is missing, when FreeImage cannot be bound.
bool RequireFreeImage();
// A picture object over the picture; exits with 2 when the library refuses it.
TPMObject MakeBenchObject(TBenchPicture& picture);
