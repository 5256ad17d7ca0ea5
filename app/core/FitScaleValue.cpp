#include "app/core/FitScaleValue.h"

#include <algorithm>

int32_t FitScaleValue(int32_t windowWidth, int32_t windowHeight, int32_t monitorWidth, int32_t monitorHeight,
                      int32_t value) {
    if (windowWidth <= 0 || windowHeight <= 0)
        return value;
    const double usableHeight = monitorHeight - 64.0;
    const double scale = value / 96.0;
    if (windowWidth * scale <= monitorWidth && windowHeight * scale <= usableHeight)
        return value;
    return static_cast<int32_t>(
        std::min(static_cast<int64_t>(static_cast<double>(monitorWidth) / windowWidth * 96.0),
                 static_cast<int64_t>(usableHeight / windowHeight * 96.0)));
}
