// Opening a file, folder or web address the way the desktop would, and starting programs detached.
#pragma once

#include <string>
#include <vector>

// An existing regular file that the user may execute is started directly, without a shell: argv[0] is
// target and every entry of arguments arrives as exactly one argument, byte for byte. Anything else (a
// document, a folder, a web address, a missing file) goes to `xdg-open target`, found on PATH; the
// arguments are then ignored, since xdg-open takes the target alone.
//
// The started program is detached: it runs in its own session, is not the caller's child (nothing to
// reap), inherits no descriptor but 0, 1 and 2 with stdin on /dev/null, and starts with no blocked signal
// and every signal at its default action. The working folder is the caller's. The call waits only until
// the program has been executed, never for its run.
//
// Returns whether the program (or xdg-open) could be executed; on false errno says why (ENOENT also
// when xdg-open is not installed). What the program or xdg-open then does is not reported.
bool ShellOpen(const std::string& target, const std::vector<std::string>& arguments = {});
