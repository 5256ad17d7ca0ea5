/*
 * Reports OpenCV as unavailable, and the match returns -1 whatever pictures it is given.
 */
#include "bench/OpenCVMatch.h"

bool OpenCVAvailable() {
    return false;
}

int32_t OpenCVMatchTemplate(const TBenchPicture&, const TBenchPicture&) {
    return -1;
}
