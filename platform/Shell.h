// Starting a command line, a file, a folder or a web address the way the desktop would, detached.
#pragma once

#include <string>
#include <vector>

// What a command line starts: the file executed and the argument vector it gets.
struct TShellCommand {
    std::string Program;           // executed, a path; empty while unresolved
    std::vector<std::string> Argv; // Argv[0] names the program as the line did
};

// Turns a command line into what to start, without a shell:
// - A line with a "/" that names an existing file or folder as a whole is that file or folder, so that a
//   path with blanks works without quotes.
// - Otherwise the line is split into words as a desktop entry's Exec line is: blanks separate words,
//   double quotes group (inside them \" \` \$ \\ stand for the character), single quotes group without
//   escapes; nothing is expanded. The first word is the program: a word without "/" is looked up in PATH.
// - An executable file gets the other words and then arguments, each exactly one argument. A script
//   without the execute bit runs through the interpreter (and its one optional argument) named by its
//   "#!" line, as the kernel would run it. Anything else that exists (a document, a folder), and a line
//   that begins with a URI scheme ("https:", "mailto:"), goes to `xdg-open TARGET`, found on PATH;
//   arguments are then dropped, since xdg-open takes the target alone.
// Returns false, with error naming what could not be found, when there is nothing to start (an empty
// line, an unterminated quote, a program not found, no xdg-open).
bool ResolveShellCommand(const std::string& commandLine, const std::vector<std::string>& arguments,
                         TShellCommand& command, std::string& error);

// Starts a resolved command detached: it runs in its own session, is not the caller's child (nothing to
// reap), inherits no descriptor but 0, 1 and 2 with stdin on /dev/null, and starts with no blocked
// signal and every signal at its default action. The working folder is the caller's. The call waits only
// until the program has been executed, never for its run. Returns false, with errno and an error text
// naming the program, when it could not be executed; what it then does is not reported.
bool StartShellCommand(const TShellCommand& command, std::string& error);

// ResolveShellCommand followed by StartShellCommand. On false errno says why (ENOENT for anything not
// found) and error, when given, names what failed.
bool ShellOpen(const std::string& commandLine, const std::vector<std::string>& arguments = {},
               std::string* error = nullptr);
