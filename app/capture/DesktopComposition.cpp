/*
 * Builds one picture of the virtual desktop from separate per-monitor frames.
 * MatchStreamsToMonitors gives the monitor index each stream shows. MonitorsAsStreamed sets each
 * monitor's scale from its stream's frame width, and ComposeDesktop takes the bounding box of the
 * monitors in logical units and multiplies everything by one desktop scale. DesktopRectOf
 * recomputes the same bounds, scale and size, so it agrees with ComposeDesktop only when given the
 * same monitors.
 */
#include "app/capture/DesktopComposition.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr uint32_t OpaqueBlack = 0xFF000000u;
// Far above several 8K monitors; a bogus geometry must not take the machine's memory.
constexpr int64_t MaxDesktopPixels = int64_t{1} << 28;

// Rounds to the nearest pixel: 1707 at scale 1.5 is 2560.5, which lround takes away from zero to
// 2561.
int32_t Scaled(int32_t length, double scale) {
    return static_cast<int32_t>(std::lround(length * scale));
}

struct TBounds {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

TBounds BoundsOf(const std::vector<TMonitorGeometry>& monitors) {
    // Starting from the extremes lets the first monitor set every edge; an empty list is reset to
    // zeros below, which DesktopSize rejects as empty.
    TBounds bounds{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
                   std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
    for (const TMonitorGeometry& m : monitors) {
        bounds.Left = std::min(bounds.Left, m.X);
        bounds.Top = std::min(bounds.Top, m.Y);
        bounds.Right = std::max(bounds.Right, m.X + m.Width);
        bounds.Bottom = std::max(bounds.Bottom, m.Y + m.Height);
    }
    if (monitors.empty())
        bounds = {};
    return bounds;
}

// Copies (or samples) a frame into the rectangle at x, y of width x height in out.
void Place(const TMonitorFrame& frame, int32_t x, int32_t y, int32_t width, int32_t height,
           TCapturedScreen& out) {
    // A frame with no pixels, no size, or fewer pixels than its size claims is skipped, leaving
    // its area black.
    if (frame.Pixels == nullptr || frame.Width <= 0 || frame.Height <= 0 ||
        frame.Pixels->size() < static_cast<size_t>(frame.Width) * frame.Height)
        return;
    const uint32_t* source = frame.Pixels->data();
    const int32_t fromX = std::max(x, 0);
    const int32_t toX = std::min(x + width, out.Width);
    const int32_t fromY = std::max(y, 0);
    const int32_t toY = std::min(y + height, out.Height);
    if (fromX >= toX)
        return;
    // When the frame and the placed rectangle have the same size, rows are copied straight;
    // otherwise each target pixel takes the source pixel at or before its scaled position.
    const bool same = frame.Width == width && frame.Height == height;
    std::vector<int32_t> columns;
    if (!same) {
        // Source columns are worked out once for all rows. For a 1920-wide frame placed 2880 wide,
        // target column 4 reads 4*1920/2880 = 2 and column 5 reads 3, so source pixels repeat.
        columns.resize(static_cast<size_t>(toX - fromX));
        for (int32_t dx = fromX; dx < toX; ++dx)
            columns[static_cast<size_t>(dx - fromX)] =
                static_cast<int32_t>((static_cast<int64_t>(dx - x) * frame.Width) / width);
    }
    for (int32_t dy = fromY; dy < toY; ++dy) {
        uint32_t* target = out.Pixels.data() + static_cast<size_t>(dy) * out.Width + fromX;
        if (same) {
            const uint32_t* row = source + static_cast<size_t>(dy - y) * frame.Width + (fromX - x);
            std::copy(row, row + (toX - fromX), target);
            continue;
        }
        const auto sy = static_cast<int32_t>((static_cast<int64_t>(dy - y) * frame.Height) / height);
        const uint32_t* row = source + static_cast<size_t>(sy) * frame.Width;
        for (size_t k = 0; k < columns.size(); ++k)
            target[k] = row[columns[k]];
    }
}

} // namespace

std::vector<int> MatchStreamsToMonitors(const std::vector<TStreamShape>& streams,
                                        const std::vector<TMonitorGeometry>& monitors) {
    std::vector<int> match(streams.size(), -1);
    std::vector<bool> taken(monitors.size(), false);
    // Among free monitors passing fits, returns the one at the stream's reported position, else
    // the first in monitor order, else -1.
    const auto pick = [&](const TStreamShape& stream, auto fits) {
        int chosen = -1;
        for (size_t m = 0; m < monitors.size(); ++m) {
            if (taken[m] || !fits(monitors[m]))
                continue;
            if (chosen < 0)
                chosen = static_cast<int>(m);
            if (stream.HasPosition && monitors[m].X == stream.X && monitors[m].Y == stream.Y)
                return static_cast<int>(m);
        }
        return chosen;
    };
    for (size_t s = 0; s < streams.size(); ++s) {
        const TStreamShape& stream = streams[s];
        const int64_t fw = stream.FrameWidth;
        const int64_t fh = stream.FrameHeight;
        int m = pick(stream, [&](const TMonitorGeometry& g) {
            return Scaled(g.Width, g.Scale) == fw && Scaled(g.Height, g.Scale) == fh;
        });
        if (m < 0)
            m = pick(stream, [&](const TMonitorGeometry& g) { return g.Width == fw && g.Height == fh; });
        // Same proportions, within a pixel's rounding either way.
        if (m < 0)
            m = pick(stream, [&](const TMonitorGeometry& g) {
                // Cross-multiplied aspect test: for a 2561x1440 frame and a 1707x960 monitor,
                // 2561*960 = 2458560 and 1440*1707 = 2458080 differ by 480, which is within 1707,
                // so they match.
                return fw > 0 && fh > 0 && g.Width > 0 && g.Height > 0 &&
                       std::abs(fw * g.Height - fh * g.Width) <= std::max<int64_t>(g.Width, g.Height);
            });
        if (m >= 0) {
            match[s] = m;
            taken[static_cast<size_t>(m)] = true;
        }
    }
    // Each matched stream took one distinct monitor, so with equal counts the free monitors number
    // exactly the unmatched streams, and the scan for a free one never runs past the end.
    if (streams.size() == monitors.size()) {
        size_t free = 0;
        for (size_t s = 0; s < streams.size(); ++s) {
            if (match[s] >= 0)
                continue;
            while (taken[free])
                ++free;
            match[s] = static_cast<int>(free);
            taken[free] = true;
        }
    }
    return match;
}

std::vector<TMonitorGeometry> MonitorsAsStreamed(std::vector<TMonitorGeometry> monitors,
                                                 const std::vector<TStreamShape>& streams,
                                                 const std::vector<int>& match) {
    // A monitor nobody streams is black at whatever scale the others decide.
    for (TMonitorGeometry& m : monitors)
        m.Scale = 0.0;
    // Out-of-range indices are skipped. The scale is frame width over logical width: a 2561-pixel
    // frame on a 1707-unit monitor gives about 1.5003, not a rounded 1.5.
    for (size_t s = 0; s < streams.size() && s < match.size(); ++s) {
        if (match[s] < 0 || static_cast<size_t>(match[s]) >= monitors.size())
            continue;
        TMonitorGeometry& m = monitors[static_cast<size_t>(match[s])];
        if (m.Width > 0 && streams[s].FrameWidth > 0)
            m.Scale = static_cast<double>(streams[s].FrameWidth) / m.Width;
    }
    return monitors;
}

// Scales of 0, left for monitors without a stream, never win, because the maximum starts at 0.
double DesktopScale(const std::vector<TMonitorGeometry>& monitors) {
    double scale = 0.0;
    for (const TMonitorGeometry& m : monitors)
        scale = std::max(scale, m.Scale);
    return scale > 0.0 ? scale : 1.0;
}

namespace {

// The composed desktop's size; false when it would be empty or too large to hold.
bool DesktopSize(const TBounds& bounds, double scale, int32_t& width, int32_t& height) {
    // The product is taken in double, so it cannot overflow int32, and the negated test also
    // rejects NaN. Bounds of 3840x1080 at scale 1.5 give 5760x1620, about 9.3 million pixels.
    const double scaledWidth = (static_cast<double>(bounds.Right) - bounds.Left) * scale;
    const double scaledHeight = (static_cast<double>(bounds.Bottom) - bounds.Top) * scale;
    if (!(scaledWidth >= 1.0 && scaledHeight >= 1.0 && scaledWidth * scaledHeight <= MaxDesktopPixels))
        return false;
    width = static_cast<int32_t>(std::lround(scaledWidth));
    height = static_cast<int32_t>(std::lround(scaledHeight));
    return true;
}

} // namespace

bool ComposeDesktop(const std::vector<TMonitorGeometry>& monitors, const std::vector<TMonitorFrame>& frames,
                    TCapturedScreen& out) {
    const TBounds bounds = BoundsOf(monitors);
    const double scale = DesktopScale(monitors);
    int32_t width = 0, height = 0;
    if (!DesktopSize(bounds, scale, width, height)) {
        out.Width = out.Height = 0;
        out.Pixels.clear();
        return false;
    }
    // Every condition must hold, including the exact pixel count, because after the swap out uses
    // that vector as the desktop with no further check.
    if (monitors.size() == 1 && frames.size() == 1 && frames[0].Monitor == 0 && frames[0].Pixels &&
        frames[0].Width == width && frames[0].Height == height &&
        frames[0].Pixels->size() == static_cast<size_t>(width) * height) {
        std::swap(out.Pixels, *frames[0].Pixels);
        out.Width = width;
        out.Height = height;
        return true;
    }
    out.Width = width;
    out.Height = height;
    out.Pixels.assign(static_cast<size_t>(width) * height, OpaqueBlack);
    // Frames are drawn in list order, so where placed rectangles overlap, the later frame wins; a
    // frame naming no valid monitor is ignored.
    for (const TMonitorFrame& frame : frames) {
        if (frame.Monitor < 0 || static_cast<size_t>(frame.Monitor) >= monitors.size())
            continue;
        const TMonitorGeometry& m = monitors[static_cast<size_t>(frame.Monitor)];
        // Offsets are taken from the bounds' top-left before scaling: a monitor at X = -1280 with
        // bounds.Left = -1280 is placed at column 0.
        Place(frame, Scaled(m.X - bounds.Left, scale), Scaled(m.Y - bounds.Top, scale),
              Scaled(m.Width, scale), Scaled(m.Height, scale), out);
    }
    return true;
}

TScreenRect DesktopRectOf(const std::vector<TMonitorGeometry>& monitors, const TMonitorFrame& frame,
                          const TScreenRect& rect) {
    const TBounds bounds = BoundsOf(monitors);
    const double scale = DesktopScale(monitors);
    int32_t desktopWidth = 0, desktopHeight = 0;
    if (frame.Monitor < 0 || static_cast<size_t>(frame.Monitor) >= monitors.size() || frame.Width <= 0 ||
        frame.Height <= 0 || !DesktopSize(bounds, scale, desktopWidth, desktopHeight))
        return {};
    const TMonitorGeometry& m = monitors[static_cast<size_t>(frame.Monitor)];
    const int64_t x = Scaled(m.X - bounds.Left, scale), y = Scaled(m.Y - bounds.Top, scale);
    const int64_t width = Scaled(m.Width, scale), height = Scaled(m.Height, scale);
    // Place samples frame column (dx - x) * frame.Width / width; rounding outwards keeps every desktop
    // pixel that samples rect inside.
    const auto from = [](int64_t at, int64_t placed, int64_t framed) { return at * placed / framed; };
    // Rounds up. For a 1920-wide frame placed 2880 wide, rect Left 3 and Width 1 give placed
    // columns 4 up to 6, and Place reads frame column 3 at placed column 5.
    const auto to = [](int64_t at, int64_t placed, int64_t framed) {
        return (at * placed + framed - 1) / framed;
    };
    // Each edge is clamped to the monitor's placed rectangle and to the desktop, so the result
    // never spills onto a neighbouring monitor or outside the picture.
    const int64_t left = std::max<int64_t>({x + from(rect.Left, width, frame.Width), x, 0});
    const int64_t top = std::max<int64_t>({y + from(rect.Top, height, frame.Height), y, 0});
    const int64_t right = std::min<int64_t>(
        {x + to(int64_t{rect.Left} + rect.Width, width, frame.Width), x + width, desktopWidth});
    const int64_t bottom = std::min<int64_t>(
        {y + to(int64_t{rect.Top} + rect.Height, height, frame.Height), y + height, desktopHeight});
    if (right <= left || bottom <= top)
        return {};
    return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
            static_cast<int32_t>(bottom - top)};
}
