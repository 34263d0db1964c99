// Failures of a job's file steps, made on purpose through the fault-injecting file
// system over one in memory: whatever step fails, the previous BARCODES.DAT stays, no
// temporary file remains, and the one "Error: " message names the file that failed.
#include <gtest/gtest.h>

#include <string>

#include "program/builders/record_writer.h"
#include "program/job/main_form.h"
#include "program/platform/fault_injecting_file_system.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/scripted_window.h"

namespace corvane {
namespace {

using test_support::ScriptedWindow;

constexpr char kFolder[] = "work/";
constexpr char kPrevious[] = "previous database";

struct FaultPoint {
  FileOperation op;
  int n;
  bool version3;
  // The name the failure must be about.
  const char* file;
  // The version 3 job that counts first and writes $$$4.tmp alone; otherwise the one
  // that joins section files.
  bool count_first = false;
};

class JobFaultTest : public ::testing::Test {
 protected:
  JobFaultTest() {
    memory.SetFile(Input(), "12;Tea\r\n12a;Tea\r\n4294967297;Milk;Dairy\r\n7;Salt\r\n");
    memory.SetFile(Path(kDatabaseFileName), kPrevious);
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
    EXPECT_FALSE(form.state().JobRunning);
  }

  MemoryFileSystem memory;
  FaultInjectingFileSystem faults{memory};
  ScriptedWindow window;
  FixedLocale locale;
  MainForm form{window, locale, faults};
};

TEST_F(JobFaultTest, EveryFaultPointKeepsThePreviousDatabase) {
  const FaultPoint kPoints[] = {
      {FileOperation::kOpen, 1, true, "db.txt"},
      {FileOperation::kRead, 1, true, "db.txt"},
      {FileOperation::kDelete, 1, true, "$$$0.tmp"},
      {FileOperation::kDelete, 6, true, "ERRORS.LOG"},
      {FileOperation::kCreate, 1, true, "ERRORS.LOG"},
      {FileOperation::kCreate, 2, true, "$$$1.tmp"},
      {FileOperation::kCreate, 4, true, "$$$3.tmp"},
      {FileOperation::kCreate, 5, true, "$$$0.tmp"},
      {FileOperation::kCreate, 6, true, "$$$4.tmp"},
      {FileOperation::kWrite, 1, true, "$$$3.tmp"},
      {FileOperation::kWrite, 4, true, "$$$2.tmp"},
      {FileOperation::kClose, 1, true, "$$$3.tmp"},
      {FileOperation::kOpen, 2, true, "$$$2.tmp"},
      {FileOperation::kOpen, 3, true, "$$$0.tmp"},
      {FileOperation::kLength, 1, true, "$$$1.tmp"},
      {FileOperation::kSync, 1, true, "$$$4.tmp"},
      {FileOperation::kReplace, 1, true, "BARCODES.DAT"},
      {FileOperation::kCreate, 2, false, "$$$4.tmp"},
      {FileOperation::kWrite, 1, false, "$$$4.tmp"},
      {FileOperation::kSync, 1, false, "$$$4.tmp"},
      {FileOperation::kReplace, 1, false, "BARCODES.DAT"},
      {FileOperation::kLength, 1, true, "db.txt", true},
      {FileOperation::kOpen, 2, true, "db.txt", true},
      {FileOperation::kCreate, 2, true, "$$$4.tmp", true},
      {FileOperation::kWrite, 1, true, "$$$4.tmp", true},
      {FileOperation::kWrite, 3, true, "$$$4.tmp", true},
      {FileOperation::kSync, 1, true, "$$$4.tmp", true},
      {FileOperation::kClose, 1, true, "$$$4.tmp", true},
      {FileOperation::kReplace, 1, true, "BARCODES.DAT", true},
  };
  for (const FaultPoint& point : kPoints) {
    SCOPED_TRACE(std::string(FileOperationAction(point.op)) + " #" + std::to_string(point.n) +
                 (point.version3 ? " v3 " : " v1 ") + point.file);
    FaultInjectingFileSystem fresh(memory);
    fresh.FailAt(point.op, point.n);
    window = ScriptedWindow();
    window.version3 = point.version3;
    MainForm job_form(window, locale, fresh);
    JobTuning tuning;
    tuning.count_first = point.count_first;
    job_form.set_tuning(tuning);
    EXPECT_FALSE(job_form.RunCompileJob(Input()));
    EXPECT_EQ(fresh.faulted_path(), Path(point.file));
    EXPECT_EQ(job_form.last_outcome(), JobOutcome::kFailed);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0], "Error: cannot " + std::string(FileOperationAction(point.op)) +
                                      " '" + Path(point.file) + "': Input/output error");
    EXPECT_EQ(memory.Contents(Path(kDatabaseFileName)), kPrevious);
    for (const char* name : kTempFileNames) EXPECT_FALSE(memory.Exists(Path(name))) << name;
  }
}

TEST_F(JobFaultTest, WithoutFaultsTheSameJobCompletes) {
  EXPECT_TRUE(form.RunCompileJob(Input()));
  EXPECT_NE(memory.Contents(Path(kDatabaseFileName)), kPrevious);
  EXPECT_EQ(memory.Paths(),
            (std::vector<std::string>{Path(kDatabaseFileName), Path("ERRORS.LOG"), Input()}));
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
