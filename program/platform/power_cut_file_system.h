// A FileSystem over one in memory that keeps what a disk would still hold after a
// power cut: each file's data as of its last Sync, and the folder's entries (files
// created, deleted, renamed) as of the last SyncFolder of their folder. Whatever was
// not synced is lost in a cut, as in LevelDB's fault-injection environment; entry
// changes not yet synced may reach the disk in the order they were made (a journal
// commits them so), so a cut may keep any first part of them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "program/platform/memory_file_system.h"

namespace corvane {

// The files of a folder after a power cut: path -> contents.
using DiskState = std::map<std::string, std::string>;

class PowerCutFileSystem final : public FileSystem {
 public:
  // Every file in base now is taken as on the disk. Later changes go through this file
  // system only. REQUIRES: base outlives this file system and every file it opened.
  explicit PowerCutFileSystem(MemoryFileSystem& base);

  // Every state the disk may come back in after a cut now: the synced entries with
  // each first part (none to all) of the entry changes made since, each file with its
  // synced data.
  std::vector<DiskState> StatesAfterPowerCut() const;
  // Runs after every step that changes a file's data, its sync or an entry: a test
  // cuts the power there.
  std::function<void()> after_step;

  // Node bookkeeping, used by the wrapped files.
  void Wrote(int node, std::int64_t offset, const char* data, std::size_t size);
  void Appended(int node, const char* data, std::size_t size);
  void Synced(int node);

  std::unique_ptr<SequentialFile> OpenInput(const std::string& path) override {
    return base_.OpenInput(path);
  }
  std::unique_ptr<RandomAccessFile> OpenForReading(const std::string& path) override {
    return base_.OpenForReading(path);
  }
  std::unique_ptr<WritableFile> CreateOutput(const std::string& path) override;
  std::unique_ptr<UpdatableFile> OpenForUpdate(const std::string& path) override;
  bool Exists(const std::string& path) override { return base_.Exists(path); }
  std::int64_t Length(const std::string& path) override { return base_.Length(path); }
  void DeleteIfPresent(const std::string& path) override;
  void Replace(const std::string& from, const std::string& to) override;
  // Through this file system's own steps, so that the copy is tracked.
  void Concatenate(const std::string& output, const std::vector<std::string>& sources,
                   CopyMethod method = CopyMethod::kAuto) override;
  bool SameFile(const std::string& first, const std::string& second) override {
    return base_.SameFile(first, second);
  }
  void SyncFolder(const std::string& folder) override;
  FolderLockAttempt TryLockFolder(const std::string& folder) override {
    return base_.TryLockFolder(folder);
  }

 private:
  struct Node {
    std::string data;
    std::string synced;
  };
  // An entry change: path names node from now on (-1: path is gone); a rename also
  // removes its old name, in the same step.
  struct EntryChange {
    std::string path;
    int node;
    std::string renamed_from;
  };

  int NewNode(std::string data, bool synced);
  void Change(EntryChange change);
  void Step() {
    if (after_step) after_step();
  }

  MemoryFileSystem& base_;
  std::vector<Node> nodes_;
  // path -> node, as the folder is now.
  std::map<std::string, int> entries_;
  // path -> node, as the disk holds it.
  std::map<std::string, int> synced_entries_;
  // Changes to the entries since they were last synced, in order.
  std::vector<EntryChange> pending_;
};

}  // namespace corvane
