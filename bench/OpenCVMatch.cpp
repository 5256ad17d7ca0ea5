/*
 * Wraps both pictures' pixel buffers as four-channel 8-bit matrices without copying them, runs
 * squared-difference template matching, and returns the x of the best place.
 */
#include "bench/OpenCVMatch.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

bool OpenCVAvailable() {
    return true;
}

int32_t OpenCVMatchTemplate(const TBenchPicture& in, const TBenchPicture& needle) {
    const cv::Mat image(in.Height, in.Width, CV_8UC4, const_cast<uint32_t*>(in.Pixels.data()));
    const cv::Mat templ(needle.Height, needle.Width, CV_8UC4, const_cast<uint32_t*>(needle.Pixels.data()));
    cv::Mat result;
    cv::matchTemplate(image, templ, result, cv::TM_SQDIFF);
    cv::Point best;
    // TM_SQDIFF scores an exact match at its minimum, so the minimum's location is the one taken.
    cv::minMaxLoc(result, nullptr, nullptr, &best, nullptr);
    return best.x;
}
