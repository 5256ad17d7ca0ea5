// Starting with the desktop session: an XDG autostart entry that starts the program minimised, which
// switches the detector on. The entry stands for the program wherever it was last started from.
#pragma once

#include <QString>

// $XDG_CONFIG_HOME/autostart/glintwatch.desktop, else ~/.config/autostart/glintwatch.desktop (an empty
// or relative XDG_CONFIG_HOME counts as unset).
QString AutostartEntryFileName();
// Whether the entry exists: at start-up the check box is ticked then, which writes it anew.
bool AutostartEntryExists();
// The Exec value as it stands in the file: programPath as one quoted argument followed by
// "-startminimized", quoted and escaped as the Desktop Entry rules require.
QString AutostartExecValue(const QString& programPath);
// The whole entry for programPath.
QByteArray AutostartEntryText(const QString& programPath);
// Ticked: writes the entry for programPath (creating the folder), replacing the file atomically.
// Unticked: removes the entry when it exists. Returns an empty text, or the error for a box, naming the
// file; nothing is thrown.
QString SetAutostartEntry(bool enabled, const QString& programPath);
