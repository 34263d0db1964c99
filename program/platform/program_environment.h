// What the program learns of its surroundings beyond its arguments.
#pragma once

#include <cstdio>

namespace corvane {

// Whether stream writes to a terminal (a console window on Windows).
bool IsTerminal(std::FILE* stream);

}  // namespace corvane
