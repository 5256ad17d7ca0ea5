/*
 * Copies each QScreen's logical rectangle and device pixel ratio into TMonitorGeometry, in
 * QGuiApplication::screens() order.
 */
#include "app/ui/ScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

std::vector<TMonitorGeometry> GetMonitorGeometry() {
    std::vector<TMonitorGeometry> monitors;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        monitors.push_back({g.x(), g.y(), g.width(), g.height(), screen->devicePixelRatio()});
    }
    return monitors;
}
