// Fork and exec of corvane-cli with the child's limits set between the two, so that
// the faults are the operating system's own.
#include "tests/reliability/cli_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace corvane::reliability {
namespace {

// Closes every descriptor above the standard three, also those the test runner passed
// down, so that descriptor limits count from 3.
void CloseInheritedDescriptors() {
#ifdef SYS_close_range
  // One call closes the whole range. Where the kernel refuses it, the loop below does the same one
  // descriptor at a time.
  if (syscall(SYS_close_range, 3, ~0U, 0) == 0) return;
#endif
  // sysconf gives -1 when there is no fixed limit, and 1024 is used then. Closing a number that is
  // not open just fails, so the loop needs no check.
  const long open_max = sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (open_max > 0 ? open_max : 1024); ++fd) close(static_cast<int>(fd));
}

// corvane-cli copied once into a scratch folder that every user may enter: the child
// that runs as kUnprivilegedId executes this copy.
const std::string& UnprivilegedProgram() {
  // Declared before program, so it is set up first and the folder lasts until the test process
  // exits. Later calls reuse the same copy.
  static const test_support::TempFolder folder;
  static const std::string program = [] {
    const std::string copy = folder / "corvane-cli";
    std::filesystem::copy_file(CORVANE_CLI, copy);
    // Modes are set explicitly, so that neither the umask nor a private scratch folder keeps the
    // other user out.
    std::filesystem::permissions(folder / "", std::filesystem::perms(0755));
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copy;
  }();
  return program;
}

// Writes text to standard error with plain system calls (the child between fork and
// exec).
void WriteToStandardError(const char* text) {
  ssize_t ignored = write(2, text, strlen(text));
  (void)ignored;
}

}  // namespace

std::string UnprivilegedRunUnavailable() {
  // Without root CliProcess does not switch users, so there is no copy to reach.
  if (geteuid() != 0) return std::string();
  std::filesystem::path folder = std::filesystem::path(UnprivilegedProgram()).parent_path();
  // Climbs from the copy's folder to the root, as in /tmp/x, /tmp, /. Entering a folder takes its
  // search bit for others, and one closed folder on the way is enough to block the child.
  for (;; folder = folder.parent_path()) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
      return "user " + std::to_string(kUnprivilegedId) + " cannot enter " + folder.string() +
             ", so it cannot run a copy of corvane-cli there (set TMPDIR to a folder open "
             "to every user)";
    }
    if (folder == folder.parent_path()) return std::string();
  }
}

std::string CliResult::ErrorLine() const {
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind with position 0 matches only at the start of the line.
    if (line.rfind("Error: ", 0) == 0) return line;
  }
  return std::string();
}

bool CliResult::HasSanitizerReport() const {
  return err.find("Sanitizer") != std::string::npos ||
         err.find("runtime error:") != std::string::npos;
}

CliProcess::CliProcess(const std::vector<std::string>& args, const CliLimits& limits) {
  const bool drop_privileges = limits.unprivileged && geteuid() == 0;
  const std::string program = drop_privileges ? UnprivilegedProgram() : CORVANE_CLI;
  const std::string out_path = capture_ / "stdout";
  const std::string err_path = capture_ / "stderr";
  // argv points into these copies and into program, so both must stay unchanged until exec.
  // Everything that allocates is done before fork, because a lock held by another thread would
  // stay locked in the child.
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // The parent leaves here; the rest of the constructor runs only in the child and ends in execv
  // or _exit.
  if (pid_ != 0) return;

  // The child: only plain system calls from here to exec.
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Status 126 marks a failed setup and 127 a failed exec. _exit skips the exit handlers and
  // buffered output inherited from the test.
  if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
  // Also closes out and err themselves; their duplicates 1 and 2 stay open.
  CloseInheritedDescriptors();
  if (limits.file_size_limit >= 0) {
    signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec
    // The limit covers the captured output as well: with 0, both files stay empty.
    const rlimit limit{static_cast<rlim_t>(limits.file_size_limit),
                       static_cast<rlim_t>(limits.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (limits.open_files_limit >= 0) {
    // The limit is one above the highest usable descriptor, so 5 leaves the child 3 and 4 for its
    // own files.
    const rlimit limit{static_cast<rlim_t>(limits.open_files_limit),
                       static_cast<rlim_t>(limits.open_files_limit)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  if (drop_privileges) {
    // The user changes last, since after setuid the child may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
        setuid(kUnprivilegedId) != 0) {
      _exit(126);
    }
  }
  // Returns only on failure.
  execv(program.c_str(), argv.data());
  WriteToStandardError("cli_process: cannot execute ");
  WriteToStandardError(program.c_str());
  WriteToStandardError(": ");
  WriteToStandardError(strerror(errno));
  WriteToStandardError("\n");
  _exit(127);
}

// A pid_ above 0 means that Wait has not reaped the child. It is killed first, so that waitpid
// cannot block on a running one, and reaping leaves no zombie.
CliProcess::~CliProcess() {
  if (pid_ > 0) {
    Kill();
    waitpid(pid_, nullptr, 0);
  }
}

void CliProcess::Kill() {
  // The check matters: kill with -1, the value after Wait, would signal every process the user may
  // signal.
  if (pid_ > 0) kill(pid_, SIGKILL);
}

// To be called once per object, as pid_ no longer names the child afterwards.
CliResult CliProcess::Wait() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // Once reaped, the number may be given to another process, so it is forgotten before anything
  // below can throw.
  pid_ = -1;
  CliResult result;
  // Just one of the two fields is set; the other keeps its default, -1 for the status or 0 for the
  // signal.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = test_support::ReadFile(capture_ / "stdout");
  result.err = test_support::ReadFile(capture_ / "stderr");
  return result;
}

CliResult RunCli(const std::vector<std::string>& args, const CliLimits& limits) {
  // The result holds its own strings, so it outlives the temporary process and its capture folder.
  return CliProcess(args, limits).Wait();
}

void GiveToUnprivilegedUser(const std::string& folder) {
  if (geteuid() != 0) return;
  if (chown(folder.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
    throw std::runtime_error("chown failed for " + folder);
  }
}

}  // namespace corvane::reliability
