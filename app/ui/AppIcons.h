// The program's icons, drawn at run time by name: "04CHECK", "05X", "06WARNING", "06ADD", "07REMOVE",
// and the tray's "01TRAYICONDEFAULT", "03TRAYICONNOTIFICATION", "08TRAYICONON".
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>

// A 32-bit picture with alpha, size × size pixels; null for an unknown name.
QImage LoadAppIconImage(const QString& name, int size = 48);
// Appends the named icon, drawn at 48 x 48 and resampled with a Lanczos kernel to exactly width × height;
// an unknown name appends nothing.
void LoadIconToImageList(const QString& name, QList<QIcon>& list, int width, int height);
