// The last resort of Windows: DeleteFileW of paths widened when they are registered,
// and WriteFile of a text made beforehand, so that the console's control handler (a
// thread of its own) only deletes and writes.
#include <windows.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "program/platform/last_resort_removal.h"
#include "program/platform/windows_path.h"

namespace corvane {

// Built whole before it is published; never changed while a handler may read it.
struct LastResortTable {
  std::vector<std::wstring> paths;
  // The registration in force before this one.
  LastResortTable* previous = nullptr;
};

struct LastResortNoteTable {
  HANDLE handle;
  std::string text;
};

namespace {

std::atomic<LastResortTable*> registered{nullptr};
std::atomic<LastResortNoteTable*> registered_note{nullptr};
// Handlers that may be reading a table now.
std::atomic<int> handlers_running{0};

LastResortTable* MakeTable(const std::vector<std::string>& paths) {
  auto* table = new LastResortTable;
  for (const std::string& path : paths) table->paths.push_back(SystemPath(path));
  return table;
}

void WaitForHandlers() {
  while (handlers_running.load() != 0) ::Sleep(0);
}

}  // namespace

// Registrations end in the reverse order of their start (they live on the stack of
// one thread).
LastResortRemoval::LastResortRemoval(const std::vector<std::string>& paths)
    : table_(MakeTable(paths)) {
  table_->previous = registered.exchange(table_);
}

LastResortRemoval::~LastResortRemoval() {
  registered.store(table_->previous);
  WaitForHandlers();
  delete table_;
}

void RemoveLastResortFiles() noexcept {
  handlers_running.fetch_add(1);
  for (const LastResortTable* table = registered.load(); table != nullptr;
       table = table->previous) {
    for (const std::wstring& path : table->paths) {
      if (!path.empty()) ::DeleteFileW(path.c_str());
    }
  }
  handlers_running.fetch_sub(1);
}

LastResortNote::LastResortNote(std::intptr_t handle, std::string text) : table_(nullptr) {
  if (handle == kNoSystemHandle) return;
  table_ = new LastResortNoteTable{reinterpret_cast<HANDLE>(handle), std::move(text)};
  registered_note.store(table_);
}

LastResortNote::~LastResortNote() {
  if (table_ == nullptr) return;
  registered_note.store(nullptr);
  WaitForHandlers();
  delete table_;
}

void WriteLastResortNote() noexcept {
  handlers_running.fetch_add(1);
  if (const LastResortNoteTable* note = registered_note.load(); note != nullptr) {
    DWORD written = 0;
    ::WriteFile(note->handle, note->text.data(), static_cast<DWORD>(note->text.size()), &written,
                nullptr);
  }
  handlers_running.fetch_sub(1);
}

}  // namespace corvane
