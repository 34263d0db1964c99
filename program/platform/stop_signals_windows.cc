// The stop signals of Windows: Ctrl+C, Ctrl+Break and the console window's close,
// whose handler the system runs on a thread of its own.
#include <windows.h>

#include <atomic>

#include "program/platform/last_resort_removal.h"
#include "program/platform/stop_signals.h"

namespace corvane {
namespace {

void (*stop_requested)() = nullptr;
// When the first stop signal came, in milliseconds since the system started; 0 before.
std::atomic<ULONGLONG> first_signal{0};

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: {
      const ULONGLONG now = ::GetTickCount64() + 1;
      ULONGLONG first = 0;
      if (first_signal.compare_exchange_strong(first, now) || now - first < kSameStopMilliseconds) {
        stop_requested();
        return TRUE;
      }
      RemoveLastResortFiles();
      WriteLastResortNote();
      // The next handler, the system's own, ends the program.
      return FALSE;
    }
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stop_requested();
      // The system ends the program as soon as this returns: waiting here lets the
      // job cancel and clean up; the program's end (or the system's time limit) ends
      // this thread.
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void InstallStopSignalHandlers(void (*request_stop)()) {
  stop_requested = request_stop;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace corvane
