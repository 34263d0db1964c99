// The last-resort removal of POSIX systems: unlink, which a signal handler may call.
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "program/platform/last_resort_removal.h"

namespace corvane {

// Built whole before it is published; never changed while a handler may read it.
struct LastResortTable {
  std::vector<std::string> paths;
};

namespace {

std::atomic<LastResortTable*> registered{nullptr};
// Handlers that may be reading the table now (on another thread).
std::atomic<int> removals_running{0};

}  // namespace

LastResortRemoval::LastResortRemoval(const std::vector<std::string>& paths)
    : table_(new LastResortTable{paths}), previous_(registered.exchange(table_)) {}

LastResortRemoval::~LastResortRemoval() {
  registered.store(previous_);
  // A handler that took the table before the store above has counted itself first.
  while (removals_running.load() != 0) {
  }
  delete table_;
}

void RemoveLastResortFiles() noexcept {
  removals_running.fetch_add(1);
  if (const LastResortTable* table = registered.load(); table != nullptr) {
    for (const std::string& path : table->paths) ::unlink(path.c_str());
  }
  removals_running.fetch_sub(1);
}

}  // namespace corvane
