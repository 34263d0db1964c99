// Starting programs on POSIX systems: posix_spawnp, which reports a program that cannot
// be run as its own failure, and a thread that reaps the child when it ends.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "program/platform/process_start.h"

extern char** environ;

namespace corvane {

bool StartProcess(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  // The viewer outlives its start by far; the child is reaped when it ends, so that
  // it never lingers as a zombie of this process.
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool StartViewer(const std::string& path) { return StartProcess("xdg-open", {path}); }

}  // namespace corvane
