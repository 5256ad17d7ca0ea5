// Where the program keeps its files: the per-user data folder and the names inside it.
#pragma once

#include <QString>

// $XDG_DATA_HOME (else ~/.local/share) followed by "/Corvane/Glintwatch/", with the trailing slash.
// Created with its parents on every call; a failure to create it is not reported.
QString GetSettingsFolder();
// The data folder's "Search items/" and "Logs/" subfolders (not created here).
QString GetSearchItemsFolder();
QString GetLogsFolder();
// Replaces each of * < > " \ / : | ? by "_"; nothing else changes.
QString MakeValidFileName(const QString& fileName);
// The longest file name the file systems take, in bytes of its UTF-8 form.
inline constexpr int MaxFileNameBytes = 255;
// stem + suffix when that fits in maxBytes (UTF-8); else the stem cut at a whole character and followed
// by "~" and 8 hexadecimal digits of a hash of the whole stem, so that two long names stay apart.
QString FitFileName(const QString& stem, const QString& suffix, int maxBytes = MaxFileNameBytes);
// The items folder, MakeValidFileName(itemName) and ".gwsi".
QString GetSearchItemFileName(const QString& itemName);
// The data folder followed by the program's file name with its extension replaced by ".ini"
// ("glintwatch.ini"). Empty when the program's name is unknown (no application object); never throws.
QString GetSettingsFileName();
