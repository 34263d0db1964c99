// The one failure type of a compile job: thrown where a file step fails, caught once
// by the job driver, which cleans up and shows "Error: " with what().
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace corvane {

class JobError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "cannot <action> '<path>': <system reason>" for the current errno.
[[noreturn]] void ThrowFileError(const std::string& action, const std::string& path);
// Same, for an explicit errno value.
[[noreturn]] void ThrowFileError(const std::string& action, const std::string& path, int error);

// The failure of creating a job file that is there although the job deleted it just
// before: someone else put a file or a link there in the meantime.
[[noreturn]] void ThrowOutputExists(const std::string& path);

// Thrown by a read that waits for its input (a pipe whose writer pauses), or by a long
// look at it, when the job it serves was cancelled meanwhile: no failure, the job
// ends as cancelled.
class WaitCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "the job was cancelled"; }
};

// The reason of a step on a file that another program holds open.
inline constexpr char kFileInUseReason[] =
    "another program is using it; close that program and compile again";
// "cannot <action> '<path>': " and kFileInUseReason.
[[noreturn]] void ThrowFileInUse(const std::string& action, const std::string& path);

}  // namespace corvane
