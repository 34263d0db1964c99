// What the program learns of its surroundings beyond its arguments, and what it asks
// of them: how its output streams behave, how its memory is mapped.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

// True where the program's paths are UTF-8 that it made of the system's UTF-16
// (Windows); false where they are the bytes the system gave (POSIX systems).
extern const bool kPathsAreUtf8;

// The program's arguments behind its name: on Windows in UTF-8, taken from the wide
// command line (whatever the code page); elsewhere argv[1..] as the system gave them.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Whether stream writes to a terminal (a console window on Windows).
bool IsTerminal(std::FILE* stream);

// Columns of the terminal (console window) that stream writes to, or 0 when that is
// unknown.
int TerminalColumns(std::FILE* stream);

// Has stream pass bytes unchanged (on Windows no LF becomes CR LF); call before the
// first write. Streams are like that already elsewhere.
void SetBinaryOutput(std::FILE* stream);

// Asks for the memory [data, data + size) in huge pages where the system has them, for
// large arrays touched all over; only a hint, never fails.
void PreferHugePages(void* data, std::size_t size) noexcept;

}  // namespace corvane
