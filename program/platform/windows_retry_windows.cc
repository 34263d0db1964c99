// The bounded retries of Windows file calls.
#include <windows.h>

#include "program/platform/windows_retry.h"

namespace corvane {

// Repeats a file call while it fails with an error that may pass. RetryFileCall runs step, has
// IsRetriedError judge the result and pauses before the next try; the shorter overload supplies
// Sleep as that pause.
bool IsRetriedError(unsigned long error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:  // an open file renamed over, a name whose deletion is pending
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NETNAME_DELETED:
    case ERROR_SEM_TIMEOUT:
    case ERROR_NETWORK_ACCESS_DENIED:
      return true;
    default:
      return false;
  }
}

RetryOutcome RetryFileCall(const std::function<unsigned long()>& step,
                           const std::function<void(unsigned long)>& pause) {
  RetryOutcome outcome;
  for (;;) {
    ++outcome.tries;
    outcome.error = step();
    if (outcome.error == 0 || !IsRetriedError(outcome.error) || outcome.tries >= kRetryTries) {
      return outcome;
    }
    // Reached after tries 1 to 12 at most, so the waits add up to 25 * 78 = 1950 ms, and none
    // follows the last try.
    pause(kRetryDelayStepMs * static_cast<unsigned long>(outcome.tries));
  }
}

RetryOutcome RetryFileCall(const std::function<unsigned long()>& step) {
  return RetryFileCall(step, [](unsigned long ms) { ::Sleep(ms); });
}

}  // namespace corvane
