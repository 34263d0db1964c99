// A FileSystem that passes every operation to another one and fails the n-th operation
// of a kind on request, as the system would (JobError naming the file, with the
// system's reason): the faults a real disk will not make on demand, without root.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "program/platform/file_system.h"

namespace corvane {

enum class FileOperation {
  kOpen,     // OpenInput, OpenForReading and OpenForUpdate
  kCreate,   // CreateOutput
  kRead,     // SequentialFile::Read, RandomAccessFile::ReadAt, UpdatableFile::ReadAt
  kWrite,    // WritableFile::Append and WriteAt, UpdatableFile::WriteAt
  kSync,     // WritableFile::Sync
  kClose,    // WritableFile::Close, UpdatableFile::Close
  kDelete,   // DeleteIfPresent
  kReplace,  // Replace
  kLength,   // Length, SequentialFile::Stamp
  // SyncFolder
  kSyncFolder,
};

class FaultInjectingFileSystem final : public FileSystem {
 public:
  // REQUIRES: base outlives this file system and every file it opened.
  explicit FaultInjectingFileSystem(FileSystem& base) : base_(base) {}

  // The n-th (1-based, counted from the start) operation of kind op fails with the
  // system error number error. Each request fails once.
  void FailAt(FileOperation op, int n, int error = EIO);
  // Operations of kind op so far.
  int count(FileOperation op) const;
  // The file the last injected fault named, or empty.
  const std::string& faulted_path() const { return faulted_path_; }
  // Runs before every operation (after it is counted, before a fault), with its path:
  // a test can put a file in the way here.
  std::function<void(FileOperation, const std::string&)> before;

  // Counts op on path and throws when a fault is due. Used by the wrapped files too.
  void Step(FileOperation op, const std::string& path);

  std::unique_ptr<SequentialFile> OpenInput(const std::string& path) override;
  // A kOpen, as OpenInput.
  std::unique_ptr<SequentialFile> OpenInputWaiting(
      const std::string& path, const std::function<bool()>& keep_waiting) override;
  std::unique_ptr<RandomAccessFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<WritableFile> CreateOutput(const std::string& path) override;
  std::unique_ptr<UpdatableFile> OpenForUpdate(const std::string& path) override;
  bool Exists(const std::string& path) override { return base_.Exists(path); }
  std::int64_t Length(const std::string& path) override;
  void DeleteIfPresent(const std::string& path) override;
  void Replace(const std::string& from, const std::string& to) override;
  void CheckReplaceable(const std::string& path) override { base_.CheckReplaceable(path); }
  // Through this file system's own operations, so that faults reach its steps.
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
  FileSystem& base_;
  std::map<FileOperation, int> counts_;
  // (kind, n) -> error number
  std::map<std::pair<FileOperation, int>, int> faults_;
  std::string faulted_path_;
};

// The action word of a failure of op in the job's messages ("write" for a sync).
const char* FileOperationAction(FileOperation op);

}  // namespace corvane
