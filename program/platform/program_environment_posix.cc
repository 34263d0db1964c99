// The program environment on POSIX systems.
#include <unistd.h>

#include "program/platform/program_environment.h"

namespace corvane {

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

}  // namespace corvane
