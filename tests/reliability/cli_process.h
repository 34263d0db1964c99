// The built corvane-cli run in a child process under a fault: a file-size limit, an
// unprivileged user, or a kill at a chosen moment; its exit status and output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace corvane::reliability {

// The user the child runs as when it must not pass permission checks.
inline constexpr uid_t kUnprivilegedId = 65534;

struct CliLimits {
  // RLIMIT_FSIZE of the child in bytes, or none when negative. SIGXFSZ is ignored, so
  // a write beyond the limit fails with EFBIG as on a full disk.
  std::int64_t file_size_limit = -1;
  // RLIMIT_NOFILE of the child, or none when negative: opens beyond it fail (EMFILE).
  int open_files_limit = -1;
  // When the test runs as root, the child runs as kUnprivilegedId, for which file and
  // folder permissions hold.
  bool unprivileged = false;
};

struct CliResult {
  // Exit status, or -1 when a signal ended the child.
  int exit_status = -1;
  int signal = 0;
  std::string out;
  std::string err;

  // The first line of err that starts with "Error: ", or empty.
  std::string ErrorLine() const;
  // True when err holds a sanitizer report of the child.
  bool HasSanitizerReport() const;
};

class CliProcess {
 public:
  // Starts corvane-cli with args; its output goes to files of a private folder.
  explicit CliProcess(const std::vector<std::string>& args, const CliLimits& limits = {});
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;
  // Kills and reaps a child that is still running.
  ~CliProcess();

  // SIGKILL; harmless when the child has already ended.
  void Kill();
  // Waits for the child to end.
  CliResult Wait();

 private:
  test_support::TempFolder capture_;
  pid_t pid_ = -1;
};

// Runs corvane-cli to its end.
CliResult RunCli(const std::vector<std::string>& args, const CliLimits& limits = {});

// Hands folder (not its contents) to kUnprivilegedId, so that an unprivileged child
// can create and delete files in it. No effect unless the test runs as root.
void GiveToUnprivilegedUser(const std::string& folder);

// Why a child with CliLimits::unprivileged cannot run here, or empty when it can. As
// root the child runs a copy of corvane-cli in a scratch folder, since the build tree
// may lie where that user cannot reach (a tree under /root is mode 700); the copy's
// folder and every folder above it must be open to every user.
std::string UnprivilegedRunUnavailable();

}  // namespace corvane::reliability
