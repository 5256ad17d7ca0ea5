// What both switch tools do: broadcast one switch message to every running detector of the session.
#pragma once

// Broadcasts messageName with both parameters 0 and returns the exit code, 0 in every case. Prints
// nothing when the message went out; otherwise one line on standard output: the error's type name,
// ": " and its message.
// "--help" and "--version" print their text instead and exit with 0; every other argument is ignored.
int RunSwitchTool(const char* toolName, const char* messageName, int argc, const char* const* argv);
