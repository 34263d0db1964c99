// Starting programs on Windows: CreateProcessW with a command line quoted word by word;
// no shell is involved.
#include <windows.h>

#include "program/platform/process_start.h"
#include "program/platform/utf16_text.h"

namespace corvane {

bool StartProcess(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring command = WideFromUtf8(WindowsCommandLine(program, arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool StartViewer(const std::string& path) { return StartProcess("notepad.exe", {path}); }

}  // namespace corvane
