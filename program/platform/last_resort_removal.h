// Files that must not outlive the program even when it has to end at once, from a
// signal handler (a second stop signal long after the first): a job's temporary files,
// registered while the job owns them, as paths the handler can reach without
// allocating.
#pragma once

#include <string>
#include <vector>

namespace corvane {

struct LastResortTable;

// Registers paths while it lives; the one registered last is the one removed.
class LastResortRemoval {
 public:
  explicit LastResortRemoval(const std::vector<std::string>& paths);
  ~LastResortRemoval();
  LastResortRemoval(const LastResortRemoval&) = delete;
  LastResortRemoval& operator=(const LastResortRemoval&) = delete;

 private:
  LastResortTable* table_;
  LastResortTable* previous_;
};

// Removes every file of the registration in force, where present. Safe in a signal
// handler (POSIX: unlink only) and on any thread; never fails.
void RemoveLastResortFiles() noexcept;

}  // namespace corvane
