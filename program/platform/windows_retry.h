// The bounded retries of a file call that another program, a network drop or a
// scanner holding the file for a moment makes fail, as SQLite's winRetryIoerr does.
// Windows only.
#pragma once

#include <functional>

namespace corvane {

// Tries in all, the first one included: the waits between them grow by
// kRetryDelayStepMs a try (25 ms, 50 ms, ...), about two seconds in all.
inline constexpr int kRetryTries = 13;
inline constexpr unsigned long kRetryDelayStepMs = 25;

// The errors worth another try: a file held by another program (access denied,
// sharing and lock violations, a name whose deletion is pending) and a network that
// dropped for a moment.
bool IsRetriedError(unsigned long error);

struct RetryOutcome {
  // 0 when a try succeeded; else the error of the last try, as the call gave it.
  unsigned long error = 0;
  int tries = 0;
};

// Runs step until it succeeds, fails with an error that is not retried, or has been
// tried kRetryTries times. step makes the call and returns 0 on success or the
// error it failed with, read right after the call (GetLastError), before anything
// else can change it. pause waits the given milliseconds between tries (Sleep).
RetryOutcome RetryFileCall(const std::function<unsigned long()>& step,
                           const std::function<void(unsigned long)>& pause);
RetryOutcome RetryFileCall(const std::function<unsigned long()>& step);

}  // namespace corvane
