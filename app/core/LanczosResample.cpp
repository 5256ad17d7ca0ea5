#include "app/core/LanczosResample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double Lobes = 3;

double Sinc(double x) {
    if (x == 0)
        return 1;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double Lanczos(double x) {
    x = std::abs(x);
    return x < Lobes ? Sinc(x) * Sinc(x / Lobes) : 0;
}

// The source samples one destination sample is made of, with their weights (summing to 1).
struct TContribution {
    int32_t First = 0;
    std::vector<double> Weights;
};

std::vector<TContribution> Contributions(int32_t sourceSize, int32_t destinationSize) {
    const double scale = static_cast<double>(sourceSize) / destinationSize;
    // Shrinking widens the kernel so that every source sample counts.
    const double stretch = std::max(scale, 1.0);
    const double support = Lobes * stretch;
    std::vector<TContribution> result(static_cast<size_t>(destinationSize));
    for (int32_t i = 0; i < destinationSize; ++i) {
        const double centre = (i + 0.5) * scale;
        const auto first = std::max<int32_t>(0, static_cast<int32_t>(std::floor(centre - support)));
        const auto last =
            std::min<int32_t>(sourceSize - 1, static_cast<int32_t>(std::ceil(centre + support)));
        TContribution& c = result[static_cast<size_t>(i)];
        c.First = first;
        double sum = 0;
        for (int32_t j = first; j <= last; ++j) {
            const double weight = Lanczos((j + 0.5 - centre) / stretch);
            c.Weights.push_back(weight);
            sum += weight;
        }
        if (sum != 0)
            for (double& weight : c.Weights)
                weight /= sum;
    }
    return result;
}

using TPixel = std::array<double, 4>; // alpha-weighted blue, green, red, and alpha

TPixel Premultiplied(uint32_t argb) {
    const double alpha = (argb >> 24) / 255.0;
    return {(argb & 0xFF) * alpha, ((argb >> 8) & 0xFF) * alpha, ((argb >> 16) & 0xFF) * alpha,
            static_cast<double>(argb >> 24)};
}

uint32_t Straight(const TPixel& pixel) {
    const double alpha = std::clamp(pixel[3], 0.0, 255.0);
    if (alpha < 0.5)
        return 0;
    const auto channel = [alpha](double value) {
        return static_cast<uint32_t>(std::lround(std::clamp(value * 255.0 / alpha, 0.0, 255.0)));
    };
    return static_cast<uint32_t>(std::lround(alpha)) << 24 | channel(pixel[2]) << 16 |
           channel(pixel[1]) << 8 | channel(pixel[0]);
}

} // namespace

bool ResampleLanczos(const TBitmap32& source, TBitmap32& destination, int32_t width, int32_t height) {
    if (source.Empty() || width <= 0 || height <= 0)
        return false;
    const int32_t sourceWidth = source.Width();
    const int32_t sourceHeight = source.Height();
    const std::vector<TContribution> columns = Contributions(sourceWidth, width);
    const std::vector<TContribution> rows = Contributions(sourceHeight, height);

    // Across first, into width x source height; then down.
    std::vector<TPixel> across(static_cast<size_t>(width) * sourceHeight);
    for (int32_t y = 0; y < sourceHeight; ++y) {
        const uint32_t* line = source.ScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            const TContribution& c = columns[static_cast<size_t>(x)];
            TPixel sum{};
            for (size_t k = 0; k < c.Weights.size(); ++k) {
                const TPixel pixel = Premultiplied(line[c.First + static_cast<int32_t>(k)]);
                for (size_t n = 0; n < 4; ++n)
                    sum[n] += pixel[n] * c.Weights[k];
            }
            across[static_cast<size_t>(y) * width + x] = sum;
        }
    }
    TBitmap32 result;
    result.SetSizeForOverwrite(width, height);
    for (int32_t y = 0; y < height; ++y) {
        const TContribution& c = rows[static_cast<size_t>(y)];
        uint32_t* line = result.ScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            TPixel sum{};
            for (size_t k = 0; k < c.Weights.size(); ++k) {
                const TPixel& pixel =
                    across[static_cast<size_t>(c.First + static_cast<int32_t>(k)) * width + x];
                for (size_t n = 0; n < 4; ++n)
                    sum[n] += pixel[n] * c.Weights[k];
            }
            line[x] = Straight(sum);
        }
    }
    destination.Assign(result);
    return true;
}
