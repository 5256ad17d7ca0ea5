// The monitors as Qt places them, for the captures that compose the desktop from one picture per monitor.
#pragma once

#include "app/capture/DesktopComposition.h"

#include <vector>

// Every screen's logical geometry and its device pixel ratio, in Qt's order of screens.
std::vector<TMonitorGeometry> GetMonitorGeometry();
