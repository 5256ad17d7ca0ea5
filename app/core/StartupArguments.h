// The detector's command line.
#pragma once

// Whether the program starts minimised with the detector switched on: "-startminimized" counts only as
// the exact first argument (case-sensitive); argv[0] is the program. Read before Qt takes its own
// options out of the list.
bool IsStartMinimized(int argc, const char* const* argv);
