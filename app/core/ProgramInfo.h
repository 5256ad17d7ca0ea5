// What the program says about itself: the about box, the window titles and the help menu read it here.
#pragma once

#include <QString>
#include <QStringList>

namespace ProgramInfo {
QString Name();
// The build's version (the project version of the build system).
QString Version();
QString Description();
QString CopyrightLine();
// The folders where the program seeks the library by its bare name, as its run path names them.
QStringList LibraryFolders(const QString& programFolder);
// The manual installed with the program (share/glintwatch/manual.html beside the program's folder, in
// the build tree too), or "" when it is not there. The help menu and the about box open it.
QString ManualFileName(const QString& programFolder);
} // namespace ProgramInfo
