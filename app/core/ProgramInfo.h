// What the program says about itself: the about box, the window titles and the help menu read it here.
#pragma once

#include <QString>

namespace ProgramInfo {
QString Name();
// The build's version (the project version of the build system).
QString Version();
QString Description();
QString CopyrightLine();
// The online help: the help menu and the about box's link.
QString OnlineHelpAddress();
} // namespace ProgramInfo
