// Failures of a job's file steps, made on purpose through the fault-injecting file
// system over one in memory: whatever step fails, the previous BARCODES.DAT stays, no
// temporary file remains, and the one "Error: " message names the file that failed.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "program/builders/record_writer.h"
#include "program/job/main_form.h"
#include "program/platform/fault_injecting_file_system.h"
#include "program/platform/job_error.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/scripted_window.h"

namespace corvane {
namespace {

using test_support::ScriptedWindow;

constexpr char kFolder[] = "work/";
constexpr char kPrevious[] = "previous database";

class JobFaultTest : public ::testing::Test {
 protected:
  JobFaultTest() { FillFolder(memory); }
  // The input and the previous database.
  static void FillFolder(MemoryFileSystem& files) {
    files.SetFile(Input(), "12;Tea\r\n12a;Tea\r\n4294967297;Milk;Dairy\r\n7;Salt\r\n");
    files.SetFile(Path(kDatabaseFileName), kPrevious);
  }
  static std::string Path(const std::string& name) { return kFolder + name; }
  static std::string Input() { return Path("db.txt"); }
  void ExpectFailedKeepingDatabase(const std::string& file) {
    EXPECT_EQ(form.last_outcome(), JobOutcome::kFailed);
    ASSERT_EQ(window.messages.size(), 1u);
    const std::string& message = window.messages[0];
    EXPECT_EQ(message.rfind("Error: cannot ", 0), 0u) << message;
    // Built up step by step: "'" + a temporary string trips a false -Wrestrict of GCC 12.
    std::string quoted = "'";
    quoted += Path(file);
    quoted += '\'';
    EXPECT_NE(message.find(quoted), std::string::npos) << message;
    EXPECT_EQ(memory.Contents(Path(kDatabaseFileName)), kPrevious);
    for (const char* name : kTempFileNames) EXPECT_FALSE(memory.Exists(Path(name))) << name;
    EXPECT_FALSE(form.job_running());
  }

  MemoryFileSystem memory;
  FaultInjectingFileSystem faults{memory};
  ScriptedWindow window;
  FixedLocale locale;
  MainForm form{window, locale, faults};
};

// The header of the log of a job over Input() in memory (FixedLocale's time stamp).
std::string LogHeader(bool version3) {
  const FixedLocale locale;
  return "File: " + std::string(kFolder) + "db.txt\r\n\r\nCompiled for version " +
         (version3 ? "3" : "1") + " database without encryption.\r\n\r\nJob started at " +
         locale.TimeStamp() + ".\r\n\r\n\r\n\r\n";
}

// Every operation of a clean run fails in turn, the n-th of each kind for every n the
// clean run reached, in every way a job writes its database. Whatever fails: the job
// reports the failure naming the file, the previous database stays (or, where only the
// log's end failed after the new one was put in place, the message says so), no
// temporary file is left, and a log that could be written has its header and ends
// with the failure.
TEST_F(JobFaultTest, EveryOperationOfACleanRunFailingFailsTheJobCleanly) {
  constexpr FileOperation kOperations[] = {
      FileOperation::kOpen,       FileOperation::kCreate,  FileOperation::kRead,
      FileOperation::kWrite,      FileOperation::kSync,    FileOperation::kClose,
      FileOperation::kDelete,     FileOperation::kReplace, FileOperation::kLength,
      FileOperation::kSyncFolder,
  };
  const struct {
    const char* name;
    bool version3;
    bool count_first;
  } kWays[] = {
      {"version 3, counted first", true, true},
      {"version 3, sections joined", true, false},
      {"version 1", false, false},
  };
  const std::string log_path = Path(kLogFileName);
  const std::string new_database_lead =
      "Error: '" + Path(kDatabaseFileName) + "' is the new database, but its log is incomplete: ";
  int runs = 0;
  int new_database_runs = 0;
  int failure_blocks = 0;
  for (const auto& way : kWays) {
    JobTuning tuning;
    tuning.count_first = way.count_first;
    // The clean run: the operations to fail, and the database the job makes.
    MemoryFileSystem clean_memory;
    FillFolder(clean_memory);
    FaultInjectingFileSystem counter(clean_memory);
    window = ScriptedWindow();
    window.version3 = way.version3;
    MainForm clean_form(window, locale, counter);
    clean_form.set_tuning(tuning);
    ASSERT_TRUE(clean_form.RunCompileJob(Input())) << way.name;
    const std::string new_database = clean_memory.Contents(Path(kDatabaseFileName));
    for (const FileOperation op : kOperations) {
      for (int n = 1; n <= counter.count(op); ++n) {
        SCOPED_TRACE(std::string(way.name) + ": " + FileOperationAction(op) + " #" +
                     std::to_string(n));
        MemoryFileSystem files;
        FillFolder(files);
        FaultInjectingFileSystem faults(files);
        faults.FailAt(op, n);
        window = ScriptedWindow();
        window.version3 = way.version3;
        MainForm job_form(window, locale, faults);
        job_form.set_tuning(tuning);
        const bool completed = job_form.RunCompileJob(Input());
        ++runs;
        const std::string& faulted = faults.faulted_path();
        if (completed) {
          // Only a delete of the clean-up, once the job is over, fails unseen: the file
          // it was to delete stays for the next job, the others go.
          EXPECT_EQ(op, FileOperation::kDelete);
          EXPECT_EQ(files.Contents(Path(kDatabaseFileName)), new_database);
          for (const char* name : kTempFileNames) {
            if (Path(name) != faulted) {
              EXPECT_FALSE(files.Exists(Path(name))) << name;
            }
          }
          continue;
        }
        for (const char* name : kTempFileNames) EXPECT_FALSE(files.Exists(Path(name))) << name;
        EXPECT_EQ(job_form.last_outcome(), JobOutcome::kFailed);
        ASSERT_EQ(window.messages.size(), 1u);
        const std::string& message = window.messages[0];
        EXPECT_NE(message.find("cannot " + std::string(FileOperationAction(op)) + " '" + faulted +
                               "': Input/output error"),
                  std::string::npos)
            << message;
        EXPECT_EQ(window.icons, std::vector<MessageIcon>{MessageIcon::kExclamation});
        // Only a failure once the new database is in place leaves it there, and says so:
        // its log unfinished, or the folder not synced.
        const bool database_is_new =
            message.starts_with(new_database_lead) ||
            message.find("the new BARCODES.DAT is in place") != std::string::npos;
        new_database_runs += database_is_new ? 1 : 0;
        EXPECT_EQ(files.Contents(Path(kDatabaseFileName)),
                  database_is_new ? new_database : std::string(kPrevious));
        if (!database_is_new) {
          EXPECT_EQ(message.rfind("Error: cannot ", 0), 0u) << message;
        }
        // The log was written unless the fault was its own, or came before it was
        // created (the previous log then stays as it was).
        if (!files.Exists(log_path) || faulted == log_path) continue;
        const std::string log = files.Contents(log_path);
        EXPECT_EQ(log.rfind(LogHeader(way.version3), 0), 0u) << log;
        EXPECT_TRUE(log.ends_with("\r\n\r\nJob failed at " + locale.TimeStamp() + ".\r\n\r\n" +
                                  message.substr(7) + "\r\n"))
            << log;
        ++failure_blocks;
      }
    }
  }
  // Every kind of operation in every way (107 runs when written); the folder's sync and
  // the log's write and close after the new database is in place, in each way, the
  // faults that leave it new; failures after the log was created.
  EXPECT_GT(runs, 60);
  EXPECT_EQ(new_database_runs, 9);
  EXPECT_GT(failure_blocks, 30);
}

// Whatever a step throws ends the job as a failure with its text, and cleans up as a
// file's failure does.
TEST_F(JobFaultTest, AnyExceptionIsAFailureWithItsText) {
  faults.before = [&](FileOperation op, const std::string& path) {
    if (op == FileOperation::kCreate && path == Path("$$$4.tmp")) {
      throw std::logic_error("the disk controller went away");
    }
  };
  EXPECT_FALSE(form.RunCompileJob(Input()));
  EXPECT_EQ(form.last_outcome(), JobOutcome::kFailed);
  const std::string reason = "cannot compile '" + Input() + "': the disk controller went away";
  EXPECT_EQ(window.messages, std::vector<std::string>{"Error: " + reason});
  EXPECT_TRUE(memory.Contents(Path(kLogFileName)).ends_with(reason + "\r\n"));
  EXPECT_EQ(memory.Contents(Path(kDatabaseFileName)), kPrevious);
  for (const char* name : kTempFileNames) EXPECT_FALSE(memory.Exists(Path(name))) << name;
  EXPECT_FALSE(form.job_running());
}

TEST_F(JobFaultTest, WithoutFaultsTheSameJobCompletes) {
  EXPECT_TRUE(form.RunCompileJob(Input()));
  EXPECT_NE(memory.Contents(Path(kDatabaseFileName)), kPrevious);
  EXPECT_EQ(memory.Paths(),
            (std::vector<std::string>{Path(kDatabaseFileName), Path("ERRORS.LOG"), Input()}));
}

// Another program holds BARCODES.DAT or ERRORS.LOG for the whole job (a sync client, a
// preview pane): the job fails before it opens its input, saying which file and what
// to do, and leaves everything as it was; once the file is let go, the job completes.
TEST_F(JobFaultTest, HeldDatabaseOrLogFailsBeforeTheInputIsOpened) {
  for (const char* name : {kDatabaseFileName, kLogFileName}) {
    SCOPED_TRACE(name);
    memory.SetFile(Path(kDatabaseFileName), kPrevious);
    memory.SetFile(Path(kLogFileName), "previous log");
    memory.SetHeld(Path(name), true);
    window.messages.clear();
    const int opens = faults.count(FileOperation::kOpen);
    EXPECT_FALSE(form.RunCompileJob(Input()));
    ExpectFailedKeepingDatabase(name);
    EXPECT_EQ(window.messages[0],
              "Error: cannot replace '" + Path(name) + "': " + kFileInUseReason);
    EXPECT_EQ(faults.count(FileOperation::kOpen), opens);
    EXPECT_EQ(memory.Contents(Path(kLogFileName)), "previous log");

    memory.SetHeld(Path(name), false);
    EXPECT_TRUE(form.RunCompileJob(Input()));
    EXPECT_NE(memory.Contents(Path(kDatabaseFileName)), kPrevious);
  }
}

// A temporary file left by an older job that cannot be deleted (another program holds
// it) fails the job at its start, naming the file and the reason; once it is let go,
// the next job deletes it and completes.
TEST_F(JobFaultTest, LeftoverTemporaryFileThatCannotGoIsNamed) {
  memory.SetFile(Path("$$$2.tmp"), "left by a crash");
  memory.SetHeld(Path("$$$2.tmp"), true);
  EXPECT_FALSE(form.RunCompileJob(Input()));
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0],
            "Error: cannot delete '" + Path("$$$2.tmp") + "': " + kFileInUseReason);
  EXPECT_EQ(memory.Contents(Path(kDatabaseFileName)), kPrevious);

  memory.SetHeld(Path("$$$2.tmp"), false);
  EXPECT_TRUE(form.RunCompileJob(Input()));
  EXPECT_FALSE(memory.Exists(Path("$$$2.tmp")));
}

// A file put in the way between the job's delete and its create (a link to another
// file, in a folder others can write to) fails the job, naming it; nothing is written
// through it.
TEST_F(JobFaultTest, FileThatAppearsBeforeItsCreateFailsTheJob) {
  faults.before = [&](FileOperation op, const std::string& path) {
    if (op == FileOperation::kCreate && path == Path("$$$4.tmp")) memory.SetFile(path, "planted");
  };
  EXPECT_FALSE(form.RunCompileJob(Input()));
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0], "Error: cannot create '" + Path("$$$4.tmp") +
                                    "': a file of that name appeared after the job had "
                                    "deleted the old one");
  ExpectFailedKeepingDatabase("$$$4.tmp");
}

// The version 3 job reads its input twice: once to count the records it will accept,
// once to write them. An input written in between fails the job, and so does one
// written during the second pass so that it holds fewer or more records than counted.
TEST_F(JobFaultTest, InputChangedBetweenThePassesFailsTheJob) {
  const std::string input = memory.Contents(Input());  // 3 of 4 lines accepted
  const std::string changed = "Error: cannot compile '" + Input() +
                              "': the file changed while it was being compiled; "
                              "compile it again once it is complete";
  const struct {
    const char* name;
    // Replaces the file before its second open, or (false) rewrites it in place once
    // the second pass has opened it, leaving its stamp as it was.
    bool replace;
    std::string bytes;
    std::string message;
  } kCases[] = {
      {"replaced, one more line", true, input + "77;More\r\n", changed},
      {"replaced, as long as before", true,
       "12;Tea\r\n12a;Tea\r\n4294967297;Milk;Dairy\r\n8;Salt\r\n", changed},
      {"in place, one record fewer", false, "1x;Tea", changed},
      {"in place, one record more", false, "12;Tea\r\n12 ;Tea",
       "Error: cannot write record 4 to '" + Path(kDatabaseFileName) +
           "': more records were accepted than the 3 counted before; the input changed while "
           "it was being compiled"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    memory.SetFile(Input(), input);
    int opens = 0;
    faults.before = [&](FileOperation op, const std::string& path) {
      if (path != Input()) return;
      if (op == FileOperation::kOpen) ++opens;
      if (opens != 2) return;
      if (c.replace && op == FileOperation::kOpen) memory.SetFile(Input(), c.bytes);
      if (!c.replace && op == FileOperation::kRead) {
        memory.OpenForUpdate(Input())->WriteAt(0, c.bytes.data(), c.bytes.size());
        opens = 3;
      }
    };
    window = ScriptedWindow();
    EXPECT_FALSE(form.RunCompileJob(Input()));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0], c.message);
    EXPECT_EQ(memory.Contents(Path(kDatabaseFileName)), kPrevious);
    for (const char* name : kTempFileNames) EXPECT_FALSE(memory.Exists(Path(name))) << name;
  }
}

}  // namespace
}  // namespace corvane
