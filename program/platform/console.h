// A console program's text and help: what differs between a Windows console
// and a POSIX terminal.
#pragma once

#include <cstdio>
#include <string_view>

namespace corvane {

// Writes UTF-8 text to stream. To a Windows console it goes as wide characters
// (WriteConsoleW), so that every character shows as it is whatever the console's code
// page; to a pipe or a file on Windows in the console's output code page (UTF-8 where
// that is 65001 or there is no console), which the console's own commands read; on
// POSIX systems as its bytes. Every text for a person goes through here.
void WriteText(std::FILE* stream, std::string_view text);

// Draws text over the line the cursor is on, in a terminal (IsTerminal), leaving the
// cursor behind it. A POSIX terminal gets a carriage return and "erase to the end of
// the line"; a Windows console has the line blanked and the cursor put back through
// its own calls, so that no escape code ever shows.
void RedrawTerminalLine(std::FILE* stream, std::string_view text);

// The lines of the help text that tell how to cancel a job on this system.
extern const char kStopHelp[];

}  // namespace corvane
