// Builds the failure messages of the job's file steps.
#include "program/platform/job_error.h"

#include <cerrno>
#include <cstring>

namespace corvane {

void ThrowFileError(const std::string& action, const std::string& path, int error) {
  throw JobError("cannot " + action + " '" + path + "': " + std::strerror(error));
}

// Reads errno as the argument of the other overload, before any of the message is built. The
// caller must get here with errno still as the failed step left it: a call in between may change
// it and give the wrong reason.
void ThrowFileError(const std::string& action, const std::string& path) {
  ThrowFileError(action, path, errno);
}

void ThrowOutputExists(const std::string& path) {
  throw JobError("cannot create '" + path +
                 "': a file of that name appeared after the job had deleted the old one");
}

void ThrowFileInUse(const std::string& action, const std::string& path) {
  throw JobError("cannot " + action + " '" + path + "': " + kFileInUseReason);
}

}  // namespace corvane
