// The program environment on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "program/platform/program_environment.h"

namespace corvane {

bool IsTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

int TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  if (::GetConsoleScreenBufferInfo(handle, &info) == 0) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void SetBinaryOutput(std::FILE* stream) { ::_setmode(::_fileno(stream), _O_BINARY); }

// Large pages need a privilege that programs do not hold: nothing to ask for.
void PreferHugePages(void*, std::size_t) noexcept {}

}  // namespace corvane
