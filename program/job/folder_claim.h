// A job's hold on its work folder: one job per folder at a time, between the window
// and the console and between processes. A job that finds another one compiling in
// its folder waits for it, saying so, and its window stays served meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "program/job/job_observer.h"
#include "program/platform/file_system.h"
#include "program/platform/folder_lock.h"
#include "program/platform/last_resort_removal.h"

namespace corvane {

// The status text of a job that waits for another one in its folder.
inline constexpr char kWaitingForFolderStatus[] =
    "Waiting for the job that is compiling in this folder…";

// The note of a job whose folder's file system locks for this computer only (a share
// that locks no file): said once a job, and the job goes on.
inline constexpr char kFolderLockedOnThisComputerNote[] =
    "This folder's file system locks no file: only jobs of this computer are kept from "
    "compiling here at the same time.";

// Between two tries at the lock of a busy folder.
inline constexpr int kFolderRetryMilliseconds = 50;

class FolderClaim {
 public:
  FolderClaim() = default;
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;

  // Takes work_folder for a job: its lock, waiting while another job holds it (with
  // kWaitingForFolderStatus on the status line, and keep_waiting, which serves the
  // window, called between two tries; the wait ends when it returns false), and the
  // last-resort removal of the job's temporary files. True when the job may go on: it
  // holds the lock, or the folder's file system has none. False when the wait was
  // ended: then no file of the folder is the job's.
  bool Take(FileSystem& fs, const std::string& work_folder, JobObserver& view,
            const std::function<bool()>& keep_waiting);
  // True from a Take that returned true until Release: the job's files in the folder
  // are its own to create and delete.
  bool held() const { return held_; }
  // Gives the folder up. REQUIRES: the job has deleted its temporary files.
  void Release() noexcept;

 private:
  std::unique_ptr<FolderLock> lock_;
  std::optional<LastResortRemoval> removal_;
  bool held_ = false;
};

}  // namespace corvane
