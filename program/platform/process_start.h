// Starting another program without waiting for it: the viewer of the job's log.
#pragma once

#include <string>
#include <vector>

namespace corvane {

// Starts program with arguments, each reaching it as one argument whatever it holds (no
// shell is involved), and returns without waiting for it. A program named without a
// folder is looked for as the system looks for commands. False when it could not be
// started.
bool StartProcess(const std::string& program, const std::vector<std::string>& arguments);

// Opens the text file at path in the system's viewer, without waiting: notepad.exe on
// Windows, elsewhere the desktop's opener of files (xdg-open).
bool StartViewer(const std::string& path);

// The Windows command line that gives program and arguments to a program as they are,
// by the rules of CommandLineToArgvW and the C runtime: every argument, and a program
// name with a space, a tab or a double quote, is quoted; a double quote inside is
// escaped, and the backslashes before an escaped or the closing quote are doubled.
std::string WindowsCommandLine(const std::string& program,
                               const std::vector<std::string>& arguments);

}  // namespace corvane
