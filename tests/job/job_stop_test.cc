// Every way a job is stopped, at every phase of the job, through the form and the
// memory file system: how the job ended, whether the new database is in place (in
// BARCODES.DAT and in the job's result), the log's last block, and that no temporary file is left.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "program/job/folder_claim.h"
#include "program/job/input_start.h"
#include "program/job/main_form.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/scripted_window.h"

namespace corvane {
namespace {

using test_support::ScriptedWindow;

constexpr char kInput[] = "work/db.txt";
constexpr char kDatabase[] = "work/BARCODES.DAT";
constexpr char kLog[] = "work/ERRORS.LOG";
constexpr char kPrevious[] = "previous database";
constexpr char kPreviousLog[] = "the log of the job before";
constexpr char kStamp[] = "3/9/2024 4:05:06 PM";

// Where in the job the stop comes.
enum class Phase { kWaitingForFolder, kLookAhead, kFirstPass, kBatches, kPuttingInPlace };

// How the job is stopped: a Cancel click (or the first stop signal), or that and a
// second request within the same stop (a double click, a timeout that signals the
// process and then its group), at the same yield and at the next.
enum class Stop { kCancel, kCancelTwice };

// A first line too long for a record and longer than the look at the input's start, so
// that the look yields; then batches of lines with every seventh rejected.
std::string StopInput() {
  std::string text = "1;" + std::string(kInputLookAheadBytes + (64 << 10), 'a') + "\r\n";
  for (int i = 2; i <= 3000; ++i) {
    text += (i % 7 == 0 ? "x" : "") + std::to_string(i) + ";Item " + std::to_string(i) + "\r\n";
  }
  return text;
}

struct StopRun {
  JobOutcome outcome = JobOutcome::kNone;
  bool database_in_place = false;
  std::string status;
  std::string database;
  std::string log;
  std::vector<std::string> files;
  bool stopped = false;
};

StopRun RunStopped(const JobTuning& tuning, Phase phase, Stop stop) {
  MemoryFileSystem memory;
  memory.SetFile(kInput, StopInput());
  memory.SetFile(kDatabase, kPrevious);
  memory.SetFile(kLog, kPreviousLog);
  FolderLockAttempt holder;
  // Another job holds the folder until the stop.
  if (phase == Phase::kWaitingForFolder) holder = memory.TryLockFolder("work/");
  ScriptedWindow window;
  FixedLocale locale{kStamp};
  MainForm form(window, locale, memory);
  form.set_tuning(tuning);
  StopRun run;
  int own_log_yields = 0;
  std::size_t statuses_seen = 0;
  bool second_due = false;
  window.on_yield = [&](int) {
    if (second_due) {
      form.cmdProcess_Click();
      second_due = false;
    }
    const bool own_log = memory.Contents(kLog) != kPreviousLog;
    if (own_log) ++own_log_yields;
    // A yield after a rejected line: the error count has just been shown.
    const bool after_rejection =
        window.statuses.size() > statuses_seen && IsErrorCountStatus(window.status);
    statuses_seen = window.statuses.size();
    Phase now = Phase::kBatches;
    if (window.status == kWaitingForFolderStatus) {
      now = Phase::kWaitingForFolder;
    } else if (!own_log) {
      now = Phase::kLookAhead;
    } else if (window.status == kFinalizingStatus) {
      now = Phase::kPuttingInPlace;
    } else if (window.progress.size() == 1) {
      // Only the maximum is set: the first yield is the one before the first batch,
      // those after it the first pass's, then the first batch's.
      if (own_log_yields == 1 || after_rejection) return;
      now = Phase::kFirstPass;
    } else if (!after_rejection) {
      // Within a batch of the middle, where the rest of the batch still logs its
      // rejected lines.
      return;
    }
    if (now != phase || run.stopped || !form.job_running()) return;
    run.stopped = true;
    form.cmdProcess_Click();
    if (stop == Stop::kCancelTwice) {
      form.cmdProcess_Click();
      second_due = true;
    }
  };
  form.state().CommandFile = kInput;
  form.cmdProcess_Click();
  run.outcome = form.last_outcome();
  run.database_in_place = form.last_result().database_in_place;
  run.status = window.status;
  run.database = memory.Contents(kDatabase);
  run.log = memory.Contents(kLog);
  run.files = memory.Paths();
  return run;
}

std::string Header() {
  return std::string("File: ") + kInput +
         "\r\n\r\nCompiled for version 3 database without encryption.\r\n\r\nJob started at " +
         kStamp + ".\r\n\r\n\r\n\r\n";
}

const std::string kCancelLine = std::string("\r\n\r\nJob canceled at ") + kStamp + ".\r\n";

TEST(JobStopTest, EveryStopAtEveryPhaseEndsTheJobClearly) {
  JobTuning sequential;
  sequential.workers = 0;
  // The first pass serves the window after every batch.
  sequential.counting_yield_interval = std::chrono::milliseconds(0);
  JobTuning workers = sequential;
  workers.workers = 2;
  workers.parallel_from_bytes = 0;
  workers.framing.read_size = 32 << 10;
  workers.framing.block_size = 8 << 10;
  const struct {
    const char* name;
    Phase phase;
    JobOutcome outcome;
    const char* status;  // where it is a fixed text
    bool replaced;
    // The log, where it is exact; otherwise its last block and whether rejection
    // entries come before it.
    std::string log;
    std::string last_block;
  } cases[] = {
      // Before the job has its log: the log of the job before stays.
      {"waiting for the folder", Phase::kWaitingForFolder, JobOutcome::kCancelled, "Canceled.",
       false, kPreviousLog, ""},
      {"separator look-ahead", Phase::kLookAhead, JobOutcome::kCancelled, "Canceled.", false,
       kPreviousLog, ""},
      // The first pass logs nothing.
      {"first pass", Phase::kFirstPass, JobOutcome::kCancelled, "Canceled.", false,
       Header() + kCancelLine, ""},
      // The batch in progress logs its rejected lines, all of them before the cancel line.
      {"batches", Phase::kBatches, JobOutcome::kCancelled, "Canceled.", false, "",
       "\"\r\n\r\n" + kCancelLine},
      // Once the new database is in place the job has completed.
      {"putting the database in place", Phase::kPuttingInPlace, JobOutcome::kCompleted,
       "3,000 records processed; 429 errors. ", true, "",
       std::string("\"\r\n\r\n\r\n\r\nJob completed at ") + kStamp +
           ".\r\n\r\n3,000 records processed; 429 records omitted due to errors.\r\n"},
  };
  for (const auto& [tuning_name, tuning] :
       {std::pair{"sequential", sequential}, std::pair{"two workers", workers}}) {
    for (const auto& c : cases) {
      for (const Stop stop : {Stop::kCancel, Stop::kCancelTwice}) {
        SCOPED_TRACE(std::string(tuning_name) + ", " + c.name +
                     (stop == Stop::kCancel ? ", cancel" : ", cancel twice"));
        const StopRun run = RunStopped(tuning, c.phase, stop);
        ASSERT_TRUE(run.stopped) << "the phase was never reached";
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.database != kPrevious, c.replaced);
        EXPECT_EQ(run.database_in_place, c.replaced);
        if (!c.log.empty()) {
          EXPECT_EQ(run.log, c.log);
        } else {
          EXPECT_EQ(run.log.rfind(Header(), 0), 0u);
          EXPECT_TRUE(run.log.ends_with(c.last_block)) << run.log.substr(run.log.size() - 200);
          // One ending, and the first rejected line before it.
          EXPECT_EQ(run.log.find("\r\n\r\nJob ", Header().size()), run.log.rfind("\r\n\r\nJob "));
          EXPECT_NE(run.log.find("Record 1: "), std::string::npos);
        }
        // No temporary file is left.
        EXPECT_EQ(run.files, (std::vector<std::string>{kDatabase, kLog, kInput}));
      }
    }
  }
}

}  // namespace
}  // namespace corvane
