// What must happen even when the program has to end at once, from a signal handler (a
// second stop signal long after the first): a job's temporary files removed, and its
// log told how the job ended. Both are registered while the job owns them, in a form
// the handler can use without allocating.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct LastResortTable;
struct LastResortNoteTable;

// Registers paths while it lives; every registration in force is removed.
class LastResortRemoval {
 public:
  explicit LastResortRemoval(const std::vector<std::string>& paths);
  ~LastResortRemoval();
  LastResortRemoval(const LastResortRemoval&) = delete;
  LastResortRemoval& operator=(const LastResortRemoval&) = delete;

 private:
  LastResortTable* table_;
};

// Removes every file of the registrations in force, where present. Safe in a signal
// handler (POSIX: unlink only) and on any thread; never fails.
void RemoveLastResortFiles() noexcept;

// The handle of no open file (WritableFile::SystemHandle).
inline constexpr std::intptr_t kNoSystemHandle = -1;

// Registers text to be appended, at a forced end, to the open file of handle (a
// job's log, at the position its writes have reached) while it lives. With
// kNoSystemHandle nothing is registered. REQUIRES: the file stays open while the note
// lives; one note at a time.
class LastResortNote {
 public:
  LastResortNote(std::intptr_t handle, std::string text);
  ~LastResortNote();
  LastResortNote(const LastResortNote&) = delete;
  LastResortNote& operator=(const LastResortNote&) = delete;

 private:
  LastResortNoteTable* table_;
};

// Writes the note in force, if any, to its file. Safe in a signal handler (POSIX:
// write only) and on any thread; never fails.
void WriteLastResortNote() noexcept;

}  // namespace corvane
