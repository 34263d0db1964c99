// Fork and exec of a program with the child's limits set between the two, so that the
// faults are the operating system's own.
#include "tests/support/cli_process.h"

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
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvane::test_support {
namespace {

// Closes every descriptor above the standard three, also those the test runner passed
// down, so that descriptor limits count from 3.
void CloseInheritedDescriptors() {
#ifdef SYS_close_range
  // Where the kernel lacks this call it fails, and the loop below does the work instead.
  if (syscall(SYS_close_range, 3, ~0U, 0) == 0) return;
#endif
  // sysconf returns -1 when there is no fixed limit; 1024 is then the bound.
  const long open_max = sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (open_max > 0 ? open_max : 1024); ++fd) close(static_cast<int>(fd));
}

// program copied once into a scratch folder that every user may enter: the child that
// runs as kUnprivilegedId executes this copy.
std::string UnprivilegedProgram(const std::string& program) {
  static const TempFolder folder;
  static std::mutex mutex;
  static std::map<std::string, std::string> copies;
  // Guards the map and the copying, so that two threads asking for the same program do not both
  // copy it.
  const std::lock_guard lock(mutex);
  auto [copy, added] = copies.try_emplace(program);
  if (added) {
    const std::string name = std::filesystem::path(program).filename().string();
    copy->second = folder / name;
    std::filesystem::copy_file(program, copy->second);
    // The folder needs the execute bit for others as much as the copy does; without it, the other
    // user could not reach the file by its path.
    std::filesystem::permissions(folder / "", std::filesystem::perms(0755));
    std::filesystem::permissions(copy->second, std::filesystem::perms(0755));
  }
  return copy->second;
}

// Writes text to standard error with plain system calls (the child between fork and
// exec).
void WriteToStandardError(const char* text) {
  ssize_t ignored = write(2, text, strlen(text));
  (void)ignored;
}

}  // namespace

std::string UnprivilegedRunUnavailable(const std::string& program) {
  if (geteuid() != 0) return std::string();
  // This already makes the copy, and a later run uses the same one.
  std::filesystem::path folder = std::filesystem::path(UnprivilegedProgram(program)).parent_path();
  // Climbs from the copy's folder to the root, so /tmp/x/prog has /tmp/x, /tmp and / checked in
  // turn.
  for (;; folder = folder.parent_path()) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
      return "user " + std::to_string(kUnprivilegedId) + " cannot enter " + folder.string() +
             ", so it cannot run a copy of " + program +
             " there (set TMPDIR to a folder open to every user)";
    }
    // The root is its own parent, which ends the loop after the root too has been checked.
    if (folder == folder.parent_path()) return std::string();
  }
}

std::string CliResult::ErrorLine() const {
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind with position 0 can match only at the start of the line, so "Error: " further along
    // does not count.
    if (line.rfind("Error: ", 0) == 0) return line;
  }
  return std::string();
}

bool CliResult::HasSanitizerReport() const {
  // The second text catches undefined-behaviour reports, whose lines need not contain the word
  // "Sanitizer".
  return err.find("Sanitizer") != std::string::npos ||
         err.find("runtime error:") != std::string::npos;
}

CliProcess::CliProcess(const std::string& program_path, const std::vector<std::string>& args,
                       const CliOptions& options)
    : timeout_(options.timeout) {
  // Changing user needs root. For any other user the permission checks hold anyway, so the program
  // runs in place.
  const bool drop_privileges = options.unprivileged && geteuid() == 0;
  const std::string program = drop_privileges ? UnprivilegedProgram(program_path) : program_path;
  const std::string in_path = capture_ / "stdin";
  const std::string out_path = capture_ / "stdout";
  const std::string err_path = capture_ / "stderr";
  // Using files and not pipes means the child cannot block on a full pipe while nobody reads its
  // output.
  WriteFile(in_path, options.standard_input);
  // Made here, not in the child: a child killed before it could open them still
  // leaves them to be read.
  WriteFile(out_path, "");
  WriteFile(err_path, "");
  // execv takes pointers to mutable characters, hence the copy, which must not change once argv
  // points into it. This is done before the fork because allocating in the child of a threaded
  // process can deadlock.
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // The parent returns here. The child never leaves the constructor: it ends in execv or in _exit,
  // which skips the test's exit handlers and does not flush its buffered output a second time.
  if (pid_ != 0) return;

  // The child: only plain system calls from here to exec.
  const int in = open(in_path.c_str(), O_RDONLY);
  // Opened before the change of user, so the child can write here even where kUnprivilegedId could
  // not open the files.
  const int out = options.standard_output >= 0
                      ? options.standard_output
                      : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = options.standard_error >= 0
                      ? options.standard_error
                      : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
    _exit(126);
  }
  // Comes after dup2, so the originals of the redirected descriptors are closed as well, and
  // before the descriptor limit is lowered, since sysconf would then report the smaller number and
  // the loop would stop too early.
  CloseInheritedDescriptors();
  // The test's own handlers are reset by exec; ignored signals stay ignored.
  for (const int signal_number : options.ignored_signals) signal(signal_number, SIG_IGN);
  // The limit also holds for the captured output, which goes to ordinary files: with a limit of 0
  // nothing the child prints there is kept.
  if (options.file_size_limit >= 0) {
    signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec
    const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                       static_cast<rlim_t>(options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  // The standard three count towards the limit, so 5 leaves descriptors 3 and 4.
  if (options.open_files_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.open_files_limit),
                       static_cast<rlim_t>(options.open_files_limit)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  if (drop_privileges) {
    // The user id goes last, because after setuid the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
        setuid(kUnprivilegedId) != 0) {
      _exit(126);
    }
  }
  execv(program.c_str(), argv.data());
  // Reached only when execv fails. Descriptor 2 is already redirected, so the message ends up
  // where the child's errors go, by default in CliResult::err.
  WriteToStandardError("cli_process: cannot execute ");
  WriteToStandardError(program.c_str());
  WriteToStandardError(": ");
  WriteToStandardError(strerror(errno));
  WriteToStandardError("\n");
  _exit(127);
}

CliProcess::~CliProcess() {
  // pid_ is still positive only if Wait has not reaped the child. Without the waitpid, the killed
  // child would remain as a zombie.
  if (pid_ > 0) {
    Kill();
    waitpid(pid_, nullptr, 0);
  }
}

std::string CliProcess::ErrorSoFar() const { return ReadFile(capture_ / "stderr"); }

void CliProcess::Signal(int signal_number) {
  // The check matters because kill with -1 would signal every process the test may reach. A child
  // that has ended but is not yet reaped keeps its id, so the signal cannot hit a stranger.
  if (pid_ > 0) kill(pid_, signal_number);
}

void CliProcess::Kill() { Signal(SIGKILL); }

CliResult CliProcess::Wait() {
  CliResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  int status = 0;
  for (;;) {
    // Polls only while a time limit is running. After the kill, timed_out turns this into a
    // blocking wait that reaps the child.
    const bool poll = timeout_.count() > 0 && !result.timed_out;
    const pid_t ended = waitpid(pid_, &status, poll ? WNOHANG : 0);
    if (ended == pid_) break;
    if (ended < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("waitpid failed");
    }
    // Reached only when polling found the child still running, at intervals of 5 ms.
    if (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
      result.timed_out = true;
      Kill();
    }
  }
  // The id may be reused once the child is reaped, so it is forgotten here; Signal and the
  // destructor then do nothing.
  pid_ = -1;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // If the caller supplied its own descriptor, the file is still the empty one made by the
  // constructor, and the text here is empty.
  result.out = ReadFile(capture_ / "stdout");
  result.err = ReadFile(capture_ / "stderr");
  return result;
}

CliResult RunCli(const std::string& program, const std::vector<std::string>& args,
                 const CliOptions& options) {
  return CliProcess(program, args, options).Wait();
}

void GiveToUnprivilegedUser(const std::string& folder) {
  if (geteuid() != 0) return;
  if (chown(folder.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
    throw std::runtime_error("chown failed for " + folder);
  }
}

}  // namespace corvane::test_support
