// One job per work folder: an exclusive lock, held by the system for this process and
// dropped when the process ends however it ends (a killed job never blocks a folder):
// on the folder itself on POSIX systems, on an empty hidden file in it on Windows.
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
  // Acquired, but it keeps out the jobs of this computer only: the folder's file
  // system would not lock for jobs of other computers (Windows).
  bool this_computer_only = false;
};

// The empty, hidden file in a work folder whose first byte the Windows folder lock
// locks; no data is ever written to it.
inline constexpr char kFolderLockFileName[] = "CORVANE.LCK";

// One try, without waiting, at the lock of the system's folder (empty: the current
// folder). POSIX: flock on a descriptor of the folder. Windows: LockFileEx on the
// folder's kFolderLockFileName, which a file server enforces between computers; where
// that file cannot be made or locked, a named mutex of the folder's volume and file
// identity (every name and link of one folder meets the same one) on this computer.
FolderLockAttempt TryLockSystemFolder(const std::string& folder);

}  // namespace corvane
