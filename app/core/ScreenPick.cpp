#include "app/core/ScreenPick.h"

#include "app/core/SettingsFolder.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

std::vector<TPictureRegion> MonitorsInCapture(const std::vector<TMonitorGeometry>& monitors,
                                              TDesktopLayout layout) {
    std::vector<TPictureRegion> regions;
    if (monitors.empty())
        return regions;
    const auto scaled = [](int32_t length, double scale) {
        return static_cast<int32_t>(std::lround(length * scale));
    };
    if (layout == dlRootWindow) {
        for (const TMonitorGeometry& m : monitors) {
            const double scale = m.Scale > 0 ? m.Scale : 1.0;
            regions.push_back({m.X, m.Y, scaled(m.Width, scale), scaled(m.Height, scale)});
        }
        return regions;
    }
    int32_t left = monitors.front().X, top = monitors.front().Y;
    for (const TMonitorGeometry& m : monitors) {
        left = std::min(left, m.X);
        top = std::min(top, m.Y);
    }
    const double scale = DesktopScale(monitors);
    for (const TMonitorGeometry& m : monitors)
        regions.push_back({scaled(m.X - left, scale), scaled(m.Y - top, scale), scaled(m.Width, scale),
                           scaled(m.Height, scale)});
    return regions;
}

TScreenPick::TScreenPick(int32_t desktopWidth, int32_t desktopHeight)
    : FWidth(desktopWidth), FHeight(desktopHeight) {}

void TScreenPick::MousePress(int32_t x, int32_t y) {
    FMouseX = x;
    FMouseY = y;
    FSelection.MouseDown(x, y, Geometry());
}

TSelectionCursor TScreenPick::MouseMove(int32_t x, int32_t y, bool* dragged) {
    FMouseX = x;
    FMouseY = y;
    return FSelection.MouseMove(x, y, Geometry(), dragged);
}

bool TScreenPick::ArrowKey(TPickArrow arrow, bool shift, bool control) {
    const int32_t dx = arrow == paLeft ? -1 : arrow == paRight ? 1 : 0;
    const int32_t dy = arrow == paUp ? -1 : arrow == paDown ? 1 : 0;
    if (control)
        return FSelection.MoveEdges(dx, dy, dx, dy, Geometry());
    if (shift)
        return FSelection.MoveEdges(dx, dy, 0, 0, Geometry());
    return FSelection.MoveEdges(0, 0, dx, dy, Geometry());
}

bool TScreenPick::CanAccept() const {
    return FSelection.HasLayer() && FSelection.Layer().Width > 0 && FSelection.Layer().Height > 0;
}

TPictureRegion TScreenPick::Picked() const {
    TPictureRegion region;
    if (!FSelection.CropRegion(region))
        return {};
    return region;
}

TPictureRegion AreaAround(const TPictureRegion& picked, int32_t margin, int32_t desktopWidth,
                          int32_t desktopHeight) {
    const int32_t left = std::max(0, picked.Left - margin);
    const int32_t top = std::max(0, picked.Top - margin);
    const int32_t right = std::min(desktopWidth, picked.Left + picked.Width + margin);
    const int32_t bottom = std::min(desktopHeight, picked.Top + picked.Height + margin);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

TLoupePlace PlaceLoupe(int32_t mouseX, int32_t mouseY, int32_t loupeWidth, int32_t loupeHeight,
                       int32_t areaWidth, int32_t areaHeight, int32_t gap) {
    const auto place = [gap](int32_t mouse, int32_t size, int32_t area) {
        int32_t at = mouse + gap;
        if (at + size > area)
            at = mouse - gap - size; // the other side of the mouse
        return std::max(0, std::min(at, area - size));
    };
    return {place(mouseX, loupeWidth, areaWidth), place(mouseY, loupeHeight, areaHeight)};
}

QString GetPicturesFolder() {
    return GetSettingsFolder() + QStringLiteral("Pictures/");
}

QString PickedPictureFileName(const QString& folder, const QString& itemName) {
    QString stem = MakeValidFileName(itemName.trimmed());
    // Names of only dots would be the folder itself or its parent, or a hidden file.
    if (stem.isEmpty() || stem.startsWith(u'.'))
        stem = QStringLiteral("Search image");
    const QString suffix = QStringLiteral(".png");
    QString name = folder + FitFileName(stem, suffix);
    for (int number = 2; QFileInfo::exists(name); ++number)
        name = folder + FitFileName(stem, QStringLiteral(" (%1)").arg(number) + suffix);
    return name;
}
