// The XDG base folders and the program's folder in them: one rule for every part of the program (the data
// folder, the autostart entry, the key file), so they can never disagree on where a folder is.
#pragma once

#include <string>

enum class TXdgBase { xbData, xbConfig, xbCache, xbState };

// The program's folder inside a base folder.
inline constexpr char ProgramFolderName[] = "Corvane/Glintwatch";

// The home folder: $HOME, else the user's entry in the password database; empty when neither is known.
std::string HomeFolder();

// $XDG_DATA_HOME, $XDG_CONFIG_HOME, ... when set to an absolute path (an unset, empty or relative one means
// the default), else ~/.local/share, ~/.config, ~/.cache, ~/.local/state. Without a trailing slash ("/"
// alone stays "/"); empty when the default is needed and no home folder is known.
std::string XdgBaseFolder(TXdgBase base);

// base joined with a relative path, without a doubled slash at the root: "/a" + "b" is "/a/b", "/" + "b" is
// "/b". Empty when base is.
std::string XdgFolder(TXdgBase base, const std::string& relative);
