// The wait for a work folder and its hold.
#include "program/job/folder_claim.h"

#include <chrono>
#include <thread>
#include <vector>

#include "program/builders/record_writer.h"

namespace corvane {

bool FolderClaim::Take(FileSystem& fs, const std::string& work_folder, JobObserver& view,
                       const std::function<bool()>& keep_waiting) {
  Release();
  bool waiting = false;
  for (;;) {
    FolderLockAttempt attempt = fs.TryLockFolder(work_folder);
    if (attempt.status != FolderLockStatus::kBusy) {
      lock_ = std::move(attempt.lock);
      if (attempt.this_computer_only) view.ShowInputNote(kFolderLockedOnThisComputerNote);
      break;
    }
    if (!waiting) {
      view.SetStatusText(kWaitingForFolderStatus);
      view.WaitingStarted();
      view.Repaint();
      waiting = true;
    }
    if (!keep_waiting()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kFolderRetryMilliseconds));
  }
  std::vector<std::string> temp_files;
  for (const char* name : kTempFileNames) temp_files.push_back(work_folder + name);
  removal_.emplace(temp_files);
  held_ = true;
  return true;
}

void FolderClaim::Release() noexcept {
  held_ = false;
  // The removal goes before the lock: the other way round, a forced end between the two could
  // delete files of the job that takes the folder next.
  removal_.reset();
  lock_.reset();
}

}  // namespace corvane
