// One job per work folder: an exclusive lock on the folder itself, held by the system
// for this process and dropped when the process ends however it ends (a killed job
// never blocks a folder), so that no file is left in the folder for it.
#pragma once

#include <memory>
#include <string>

namespace corvane {

// A lock held on a folder; released when destroyed.
class FolderLock {
 public:
  FolderLock() = default;
  virtual ~FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
};

enum class FolderLockStatus {
  // This process holds the lock now.
  kAcquired,
  // Another job holds it: another process, or another lock of this one.
  kBusy,
  // The folder's file system gives no such lock (a network share without one), or the
  // folder cannot be opened to be locked: the job goes on without it.
  kUnavailable,
};

struct FolderLockAttempt {
  FolderLockStatus status = FolderLockStatus::kUnavailable;
  // Set when the lock was acquired.
  std::unique_ptr<FolderLock> lock;
};

// One try, without waiting, at the lock of the system's folder (empty: the current
// folder). POSIX: flock on a descriptor of the folder. Windows: a named mutex of the
// folder's volume and file identity, so that every name and link of one folder meets
// the same lock.
FolderLockAttempt TryLockSystemFolder(const std::string& folder);

}  // namespace corvane
