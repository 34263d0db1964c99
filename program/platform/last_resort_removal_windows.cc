// The last-resort removal of Windows: DeleteFileW of paths widened when they are
// registered, so that the console's control handler (a thread of its own) only deletes.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "program/platform/last_resort_removal.h"
#include "program/platform/windows_path.h"

namespace corvane {

// Built whole before it is published; never changed while a handler may read it.
struct LastResortTable {
  std::vector<std::wstring> paths;
};

namespace {

std::atomic<LastResortTable*> registered{nullptr};
// Handlers that may be reading the table now.
std::atomic<int> removals_running{0};

LastResortTable* MakeTable(const std::vector<std::string>& paths) {
  auto* table = new LastResortTable;
  for (const std::string& path : paths) table->paths.push_back(SystemPath(path));
  return table;
}

}  // namespace

LastResortRemoval::LastResortRemoval(const std::vector<std::string>& paths)
    : table_(MakeTable(paths)), previous_(registered.exchange(table_)) {}

LastResortRemoval::~LastResortRemoval() {
  registered.store(previous_);
  while (removals_running.load() != 0) ::Sleep(0);
  delete table_;
}

void RemoveLastResortFiles() noexcept {
  removals_running.fetch_add(1);
  if (const LastResortTable* table = registered.load(); table != nullptr) {
    for (const std::wstring& path : table->paths) {
      if (!path.empty()) ::DeleteFileW(path.c_str());
    }
  }
  removals_running.fetch_sub(1);
}

}  // namespace corvane
