// The detector's command line.
#pragma once

// Whether the program starts minimised with the detector switched on: "-startminimized" counts only as
// the exact first argument (case-sensitive); argv[0] is the program. Read before Qt takes its own
// options out of the list.
bool IsStartMinimized(int argc, const char* const* argv);

// What the command line asks for besides running: "--help" or "--version" as any argument, as GNU
// programs take them. Every other argument is left to the rules above and to Qt.
enum TStartupRequest { srRun, srHelp, srVersion };
TStartupRequest StartupRequest(int argc, const char* const* argv);
// The texts printed for them.
const char* StartupHelpText();
