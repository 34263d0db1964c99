// Text and help of a console program on Windows: wide text and the redrawn
// progress line through the console's own calls, which every Windows console takes
// (escape codes need Windows 10, and some consoles that accept the mode for them print
// them as they are), and the console's control events.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "program/platform/console.h"
#include "program/platform/utf16_text.h"

namespace corvane {
namespace {

// The console behind stream, or nullptr when it writes to a pipe, a file or a device.
HANDLE ConsoleOf(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !::GetConsoleMode(handle, &mode)) {
    return nullptr;
  }
  return handle;
}

void WriteWide(HANDLE console, const std::wstring& text) {
  // The console takes a limited amount at a time on older systems.
  constexpr std::size_t kChunk = 8192;
  for (std::size_t done = 0; done < text.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min(kChunk, text.size() - done));
    DWORD written = 0;
    if (!::WriteConsoleW(console, text.data() + done, chunk, &written, nullptr) || written == 0) {
      return;
    }
    done += written;
  }
}

// text in the console's output code page, which `type`, `more` and `for /f` of that
// console read a file or a pipe in: UTF-8 as it is where that page is UTF-8 (65001) or
// the program has no console (0); elsewhere "?" for a character the page lacks.
std::string InConsoleCodePage(std::string_view text) {
  const UINT page = ::GetConsoleOutputCP();
  if (page == 0 || page == CP_UTF8) return std::string(text);
  const std::wstring wide = WideFromUtf8(text);
  if (wide.empty()) return std::string();
  // No best fit: "Łódź" as "Lodz" would name another folder, "?" names none.
  const DWORD flags = page == CP_UTF7 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int size = ::WideCharToMultiByte(page, flags, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string(text);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(page, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(), size,
                        nullptr, nullptr);
  return bytes;
}

}  // namespace

const char kStopHelp[] =
    "Ctrl+C, Ctrl+Break and closing the console window cancel the job; the previous\n"
    "BARCODES.DAT then stays as it was. Another Ctrl+C or Ctrl+Break within two\n"
    "seconds is the same cancel; a later one ends the program at once, removing the\n"
    "job's temporary files.\n";

void WriteText(std::FILE* stream, std::string_view text) {
  HANDLE console = ConsoleOf(stream);
  if (console == nullptr) {
    const std::string bytes = InConsoleCodePage(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    return;
  }
  std::fflush(stream);
  WriteWide(console, WideFromUtf8(text));
}

void RedrawTerminalLine(std::FILE* stream, std::string_view text) {
  HANDLE console = ConsoleOf(stream);
  if (console == nullptr) {
    std::string line = "\r";
    line += text;
    WriteText(stream, line);
    return;
  }
  std::fflush(stream);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(console, &info)) {
    const COORD line_start{0, info.dwCursorPosition.Y};
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X), line_start,
                                  &done);
    ::FillConsoleOutputAttribute(console, info.wAttributes, static_cast<DWORD>(info.dwSize.X),
                                 line_start, &done);
    ::SetConsoleCursorPosition(console, line_start);
  }
  WriteWide(console, WideFromUtf8(text));
}

}  // namespace corvane
