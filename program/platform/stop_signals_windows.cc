// The stop signals of Windows: Ctrl+C and Ctrl+Break, whose handler the system runs on
// a thread of its own.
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
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  const ULONGLONG now = ::GetTickCount64() + 1;
  ULONGLONG first = 0;
  if (first_signal.compare_exchange_strong(first, now) || now - first < kSameStopMilliseconds) {
    stop_requested();
    return TRUE;
  }
  RemoveLastResortFiles();
  // The next handler, the system's own, ends the program.
  return FALSE;
}

}  // namespace

void InstallStopSignalHandlers(void (*request_stop)()) {
  stop_requested = request_stop;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace corvane
