// The program environment on Windows.
#include <io.h>

#include "program/platform/program_environment.h"

namespace corvane {

bool IsTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

}  // namespace corvane
