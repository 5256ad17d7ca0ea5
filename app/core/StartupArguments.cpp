/*
 * Reads the command line with plain string comparisons. IsStartMinimized looks only at position 1,
 * while StartupRequest scans every argument for the GNU-style requests.
 */
#include "app/core/StartupArguments.h"

#include <cstring>

bool IsStartMinimized(int argc, const char* const* argv) {
    // The null check covers argc claiming more entries than argv holds.
    return argc > 1 && argv[1] != nullptr && std::strcmp(argv[1], "-startminimized") == 0;
}

TStartupRequest StartupRequest(int argc, const char* const* argv) {
    // Stops at the first null entry. The first of --help or --version wins: "--version --help"
    // gives srVersion.
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            return srHelp;
        if (std::strcmp(argv[i], "--version") == 0)
            return srVersion;
    }
    return srRun;
}

// A string literal; the caller neither frees nor changes it.
const char* StartupHelpText() {
    return "Usage: glintwatch [-startminimized]\n"
           "Watches the screen for pictures and changes, and tells you when it sees them.\n"
           "\n"
           "  -startminimized  (only as the first argument) start without showing the window and\n"
           "                   switch the detector on\n"
           "  --help           show this text and exit\n"
           "  --version        show the version and exit\n"
           "\n"
           "GlintwatchActivate and GlintwatchDeActivate switch a running detector on and off.\n"
           "See glintwatch(1).\n";
}
