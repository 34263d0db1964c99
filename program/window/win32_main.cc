// Entry of corvane.exe, the desktop program on Windows: initialises the common controls,
// creates the one window and loads it with the command line. A command-line job ends
// the program when it is over.
// commctrl.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
// clang-format on

#include <memory>

#include "program/job/command_line.h"
#include "program/job/main_form.h"
#include "program/platform/locale_format.h"
#include "program/platform/program_version.h"
#include "program/platform/utf16_text.h"
#include "program/window/win32_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The wide command line: a path in any script, whatever the system's code page.
  const std::string command_line = corvane::Utf8FromWide(GetCommandLineW());
  const std::string command_text(corvane::CommandTextAfterProgramName(command_line));
  // A program without a console answers /? in a box.
  using Request = corvane::CommandTextRequest;
  if (const Request request = corvane::RequestOfCommandText(command_text);
      request != Request::kRun) {
    const std::string text =
        request == Request::kHelp ? corvane::kWindowUsage : corvane::WindowCaption();
    MessageBoxW(nullptr, corvane::WideFromUtf8(text).c_str(),
                corvane::WideFromUtf8(corvane::kApplicationTitle).c_str(),
                MB_OK | MB_ICONINFORMATION);
    return 0;
  }

  // The file dialog and the accessibility annotations are COM objects of this thread.
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // Form_Initialize: the progress bar, the tooltips and the standard controls in the
  // version 6 look that the manifest asks for.
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  int status = 0;
  {
    corvane::Win32Window window(instance, corvane::SystemLocale());
    if (window.Form_Load(command_text)) {
      // The command-line job has run and the window is gone: 0 completed, 1 failed, 2
      // not completed (cancelled, no record accepted), as corvane-cli.
      status = corvane::ExitStatusOf(window.form().last_outcome());
    } else {
      window.RunMessageLoop();
    }
  }
  if (com) CoUninitialize();
  return status;
}
