// The stop signals of POSIX systems: sigaction, with the other stop signals blocked
// while a handler runs; a signal ignored at the start stays ignored, and so does
// SIGPIPE. Restarted system calls: a job that waits for its input polls and serves the
// stop request itself.
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "program/platform/last_resort_removal.h"
#include "program/platform/stop_signals.h"

namespace corvane {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void (*stop_requested)() = nullptr;
// When the first stop signal came, in nanoseconds of the monotonic clock; -1 before.
std::atomic<std::int64_t> first_signal{-1};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

std::int64_t Now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

extern "C" void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  const std::int64_t now = Now();
  std::int64_t first = -1;
  if (first_signal.compare_exchange_strong(first, now) ||
      now - first < std::int64_t{kSameStopMilliseconds} * 1000000) {
    stop_requested();
    errno = saved_errno;
    return;
  }
  RemoveLastResortFiles();
  WriteLastResortNote();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // Blocked while this handler runs: the signal ends the program as it returns.
  ::raise(signal_number);
  errno = saved_errno;
}

}  // namespace

void InstallStopSignalHandlers(void (*request_stop)()) {
  stop_requested = request_stop;
  // A reader of the output that goes away (| head -1) must not end the job: a write to
  // a closed pipe fails instead, and the console's writes let it.
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kStopSignals) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : kStopSignals) {
    // Ignored when the program started (SIGHUP under nohup, SIGINT in a script's
    // background job): whoever started it wants the job to outlive that signal.
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace corvane
