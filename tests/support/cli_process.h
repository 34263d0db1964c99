// A built program (corvane-cli, corvane-db) run in a child process: its arguments, its
// standard input, limits and user, a signal or a kill at a chosen moment, a time limit;
// its exit status and output. POSIX only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace corvane::test_support {

// The user the child runs as when it must not pass permission checks.
inline constexpr uid_t kUnprivilegedId = 65534;

struct CliOptions {
  // The child's standard input: these bytes, then end of file.
  std::string standard_input{};
  // Wait() kills the child that runs longer than this (none when zero) and tells so.
  std::chrono::milliseconds timeout{0};
  // RLIMIT_FSIZE of the child in bytes, or none when negative. SIGXFSZ is ignored, so
  // a write beyond the limit fails with EFBIG as on a full disk.
  std::int64_t file_size_limit = -1;
  // RLIMIT_NOFILE of the child, or none when negative: opens beyond it fail (EMFILE).
  int open_files_limit = -1;
  // When the test runs as root, the child runs as kUnprivilegedId, for which file and
  // folder permissions hold.
  bool unprivileged = false;
  // Descriptors (of the test, say a pipe) that the child's standard output and error
  // are, in place of the files that CliResult reads; -1: those files.
  int standard_output = -1;
  int standard_error = -1;
  // Signals ignored when the child starts, as nohup ignores SIGHUP.
  std::vector<int> ignored_signals{};
};

struct CliResult {
  // Exit status, or -1 when a signal ended the child.
  int exit_status = -1;
  int signal = 0;
  // Killed by Wait() when CliOptions::timeout ran out.
  bool timed_out = false;
  std::string out;
  std::string err;

  // The first line of err that starts with "Error: ", or empty.
  std::string ErrorLine() const;
  // True when err holds a sanitizer report of the child.
  bool HasSanitizerReport() const;
};

class CliProcess {
 public:
  // Starts program with args (no shell); its output goes to files of a private folder.
  CliProcess(const std::string& program, const std::vector<std::string>& args,
             const CliOptions& options = {});
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;
  // Kills and reaps a child that is still running.
  ~CliProcess();

  // The child's process id.
  pid_t pid() const { return pid_; }
  // What the child has written to its standard error so far.
  std::string ErrorSoFar() const;
  // Sends signal_number to the child; harmless when it has already ended.
  void Signal(int signal_number);
  // SIGKILL.
  void Kill();
  // Waits for the child to end, or kills it when CliOptions::timeout runs out.
  CliResult Wait();

 private:
  TempFolder capture_;
  std::chrono::milliseconds timeout_;
  pid_t pid_ = -1;
};

// Runs program to its end.
CliResult RunCli(const std::string& program, const std::vector<std::string>& args,
                 const CliOptions& options = {});

// Hands folder (not its contents) to kUnprivilegedId, so that an unprivileged child
// can create and delete files in it. No effect unless the test runs as root.
void GiveToUnprivilegedUser(const std::string& folder);

// Why a child with CliOptions::unprivileged cannot run here, or empty when it can. As
// root the child runs a copy of the program in a scratch folder, since the build tree
// may lie where that user cannot reach (a tree under /root is mode 700); the copy's
// folder and every folder above it must be open to every user.
std::string UnprivilegedRunUnavailable(const std::string& program);

}  // namespace corvane::test_support
