// The stop signals of a console program: Ctrl-C, SIGTERM (a timeout, a service stop)
// and SIGHUP (a closed terminal); on Windows Ctrl+C and Ctrl+Break.
#pragma once

namespace corvane {

// Within this time of the first stop signal, another one (a timeout that signals the
// process and then its group) is the same request to stop.
inline constexpr int kSameStopMilliseconds = 2000;

// Installs the handlers. The first stop signal, and every other that comes within
// kSameStopMilliseconds of it, calls request_stop, which runs in a signal handler and
// may only set a flag. A later one removes the files registered for the last-resort
// removal, writes the last-resort note and ends the program at once, as the signal
// does by default. While a handler runs, the other stop signals wait for it, so none
// is lost. A stop signal that was ignored when the program started stays ignored; on
// POSIX systems SIGPIPE is ignored too, so that a write to a closed pipe fails
// (EPIPE) rather than ending the program.
void InstallStopSignalHandlers(void (*request_stop)());

}  // namespace corvane
