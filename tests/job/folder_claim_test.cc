// One job per work folder, seen from the window: a job that finds the folder locked
// waits, says so and serves the window, then runs; cancelled while it waits, it
// touches nothing of the job that holds the folder.
#include "program/job/folder_claim.h"

#include <gtest/gtest.h>

#include <string>

#include "program/job/main_form.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/scripted_window.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::ScriptedWindow;
using test_support::TempFolder;

constexpr char kInput[] = "12;Tea\r\n4294967297;Milk;Dairy\r\n";
constexpr char kPrevious[] = "previous database";

// A job's folder and its files, in memory or on the system's disk.
class Folder {
 public:
  explicit Folder(bool in_memory)
      : in_memory_(in_memory), path_(in_memory ? std::string("work/") : disk_.folder()) {}
  FileSystem& fs() { return in_memory_ ? static_cast<FileSystem&>(memory_) : SystemFileSystem(); }
  const std::string& path() const { return path_; }
  void Put(const std::string& name, const std::string& bytes) {
    if (in_memory_) {
      memory_.SetFile(path_ + name, bytes);
    } else {
      test_support::WriteFile(path_ + name, bytes);
    }
  }
  std::string Get(const std::string& name) {
    if (in_memory_) return fs().Exists(path_ + name) ? memory_.Contents(path_ + name) : "<none>";
    return test_support::Exists(path_ + name) ? test_support::ReadFile(path_ + name) : "<none>";
  }

 private:
  bool in_memory_;
  TempFolder disk_;
  MemoryFileSystem memory_;
  std::string path_;
};

class FolderClaimTest : public ::testing::TestWithParam<bool> {
 protected:
  FolderClaimTest() {
    folder.Put("db.txt", kInput);
    folder.Put("BARCODES.DAT", kPrevious);
    // The files of the job that holds the folder.
    folder.Put("$$$3.tmp", "its section");
    folder.Put("ERRORS.LOG", "its log");
    // Another holder of the folder's lock: another process, or another window.
    holder = folder.fs().TryLockFolder(folder.path());
  }

  Folder folder{GetParam()};
  FolderLockAttempt holder;
  ScriptedWindow window;
  FixedLocale locale;
  MainForm form{window, locale, folder.fs()};
};

TEST_P(FolderClaimTest, JobWaitsForTheHolderAndThenRuns) {
  ASSERT_EQ(holder.status, FolderLockStatus::kAcquired);
  window.on_yield = [&](int yield) {
    if (yield == 1) {
      EXPECT_EQ(window.status, kWaitingForFolderStatus);
      EXPECT_EQ(folder.Get("$$$3.tmp"), "its section");
      EXPECT_EQ(folder.Get("ERRORS.LOG"), "its log");
    }
    if (yield == 3) holder.lock.reset();
  };
  form.state().CommandFile = folder.path() + "db.txt";
  form.cmdProcess_Click();
  EXPECT_EQ(form.last_outcome(), JobOutcome::kCompleted);
  ASSERT_GE(window.statuses.size(), 3u);
  EXPECT_EQ(window.statuses[1], "Waiting for the job that is compiling in this folder\xE2\x80\xA6");
  EXPECT_EQ(window.statuses[2], "Processing: 0 errors.");
  EXPECT_EQ(window.status, "2 records processed; 0 errors. ");
  EXPECT_EQ(folder.Get("$$$3.tmp"), "<none>");
  EXPECT_EQ(folder.Get("BARCODES.DAT").size(), 104u);
  // The job let the folder go.
  EXPECT_EQ(folder.fs().TryLockFolder(folder.path()).status, FolderLockStatus::kAcquired);
}

TEST_P(FolderClaimTest, CancelWhileWaitingTouchesNothing) {
  ASSERT_EQ(holder.status, FolderLockStatus::kAcquired);
  window.on_yield = [&](int yield) {
    if (yield == 2) form.cmdProcess_Click();
  };
  form.state().CommandFile = folder.path() + "db.txt";
  form.cmdProcess_Click();
  EXPECT_EQ(form.last_outcome(), JobOutcome::kCancelled);
  EXPECT_EQ(window.status, "Canceled.");
  EXPECT_FALSE(form.job_active());
  EXPECT_EQ(folder.Get("$$$3.tmp"), "its section");
  EXPECT_EQ(folder.Get("ERRORS.LOG"), "its log");
  EXPECT_EQ(folder.Get("BARCODES.DAT"), kPrevious);
  EXPECT_EQ(folder.fs().TryLockFolder(folder.path()).status, FolderLockStatus::kBusy);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndSystem, FolderClaimTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Memory" : "System");
                         });

}  // namespace
}  // namespace corvane
