// A whole file system in memory behind the FileSystem seam, for tests and fuzzing:
// paths are plain keys (no folders), files are byte strings, nothing reaches a disk.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "program/platform/file_system.h"

namespace corvane {

class MemoryFileSystem final : public FileSystem {
 public:
  // Puts a file with bytes at path, replacing one that is there.
  void SetFile(const std::string& path, std::string bytes);
  // The bytes of the file at path. REQUIRES: it exists.
  const std::string& Contents(const std::string& path) const;
  // Every path that holds a file, sorted.
  std::vector<std::string> Paths() const;
  // Has another program hold the file at path (held) or let it go: as on Windows, a
  // held file can be neither deleted nor replaced, and CheckReplaceable says so.
  void SetHeld(const std::string& path, bool held);

  std::unique_ptr<SequentialFile> OpenInput(const std::string& path) override;
  std::unique_ptr<RandomAccessFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<WritableFile> CreateOutput(const std::string& path) override;
  std::unique_ptr<UpdatableFile> OpenForUpdate(const std::string& path) override;
  bool Exists(const std::string& path) override;
  std::int64_t Length(const std::string& path) override;
  void DeleteIfPresent(const std::string& path) override;
  void Replace(const std::string& from, const std::string& to) override;
  void CheckReplaceable(const std::string& path) override;
  void Concatenate(const std::string& output, const std::vector<std::string>& sources,
                   CopyMethod method = CopyMethod::kAuto) override;
  bool SameFile(const std::string& first, const std::string& second) override;
  // A lock of this file system's own: busy while a lock of the same folder name lives.
  FolderLockAttempt TryLockFolder(const std::string& folder) override;

 private:
  // The folders locked now; shared with the locks, which may outlive the file system.
  std::shared_ptr<std::set<std::string>> locked_folders_ =
      std::make_shared<std::set<std::string>>();
  // Open files share the bytes with the map, so that a file deleted or renamed while
  // open keeps its bytes for its holder, as on POSIX.
  std::map<std::string, std::shared_ptr<std::string>> files_;
  // When each file was put in place, by a clock that ticks once a file: what an open
  // input's stamp reports besides its length. Writes in place do not move it.
  std::map<std::string, std::int64_t> modified_;
  std::int64_t clock_ = 0;
  std::set<std::string> held_;
};

}  // namespace corvane
