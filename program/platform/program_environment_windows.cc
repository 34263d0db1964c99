// The program environment on Windows.
// shellapi.h needs windows.h before it.
// clang-format off
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "program/platform/program_environment.h"
#include "program/platform/utf16_text.h"

namespace corvane {

const bool kPathsAreUtf8 = true;

std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; words != nullptr && i < count; ++i) arguments.push_back(Utf8FromWide(words[i]));
  ::LocalFree(words);
  return arguments;
}

// A console, not merely a character device: NUL is one too, and takes no drawing.
bool IsTerminal(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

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
