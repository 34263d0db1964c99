// The last resort of POSIX systems: unlink and write, which a signal handler may call.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "program/platform/last_resort_removal.h"

namespace corvane {

// Built whole before it is published; never changed while a handler may read it.
struct LastResortTable {
  std::vector<std::string> paths;
  // The registration in force before this one.
  LastResortTable* previous = nullptr;
};

struct LastResortNoteTable {
  int fd;
  std::string text;
};

namespace {

std::atomic<LastResortTable*> registered{nullptr};
std::atomic<LastResortNoteTable*> registered_note{nullptr};
// Handlers that may be reading a table now (on another thread).
std::atomic<int> handlers_running{0};

void WaitForHandlers() {
  // A handler that took a table before it was withdrawn has counted itself first.
  while (handlers_running.load() != 0) {
  }
}

}  // namespace

// Registrations end in the reverse order of their start (they live on the stack of
// one thread).
LastResortRemoval::LastResortRemoval(const std::vector<std::string>& paths)
    : table_(new LastResortTable{paths, nullptr}) {
  table_->previous = registered.exchange(table_);
}

LastResortRemoval::~LastResortRemoval() {
  registered.store(table_->previous);
  WaitForHandlers();
  delete table_;
}

void RemoveLastResortFiles() noexcept {
  const int saved_errno = errno;
  handlers_running.fetch_add(1);
  for (const LastResortTable* table = registered.load(); table != nullptr;
       table = table->previous) {
    for (const std::string& path : table->paths) ::unlink(path.c_str());
  }
  handlers_running.fetch_sub(1);
  errno = saved_errno;
}

LastResortNote::LastResortNote(std::intptr_t handle, std::string text) : table_(nullptr) {
  if (handle == kNoSystemHandle) return;
  table_ = new LastResortNoteTable{static_cast<int>(handle), std::move(text)};
  registered_note.store(table_);
}

LastResortNote::~LastResortNote() {
  if (table_ == nullptr) return;
  registered_note.store(nullptr);
  WaitForHandlers();
  delete table_;
}

void WriteLastResortNote() noexcept {
  const int saved_errno = errno;
  handlers_running.fetch_add(1);
  if (const LastResortNoteTable* note = registered_note.load(); note != nullptr) {
    const char* data = note->text.data();
    std::size_t left = note->text.size();
    while (left > 0) {
      const ssize_t put = ::write(note->fd, data, left);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      data += put;
      left -= static_cast<std::size_t>(put);
    }
  }
  handlers_running.fetch_sub(1);
  errno = saved_errno;
}

}  // namespace corvane
