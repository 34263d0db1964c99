// End-to-end runs of the compile job through the form and a scripted window: outcomes,
// the log to the byte, progress, batching, line ends and failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "program/job/main_form.h"
#include "program/layout/database_format.h"
#include "tests/support/scripted_window.h"
#include "tests/support/system_error_text.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::Exists;
using test_support::MissingFileReason;
using test_support::ReadFile;
using test_support::ScriptedWindow;
using test_support::TempFolder;
using test_support::WriteFile;

constexpr char kStamp[] = "3/9/2024 4:05:06 PM";
const std::string kPrevious = "previous database";

std::string Header(const std::string& path, char version) {
  return "File: " + path + "\r\n\r\nCompiled for version " + std::string(1, version) +
         " database without encryption.\r\n\r\nJob started at " + kStamp + ".\r\n\r\n\r\n\r\n";
}

// The block that ends the log of a job that completed, ended or failed: how it ended,
// then the counts, the status or the reason.
std::string Ending(const std::string& how, const std::string& text) {
  return "\r\n\r\nJob " + how + " at " + kStamp + ".\r\n\r\n" + text + "\r\n";
}

std::string Completion(const std::string& counts) { return Ending("completed", counts); }

std::string Cancel() { return std::string("\r\n\r\nJob canceled at ") + kStamp + ".\r\n"; }

std::string Entry(const std::string& number, const std::string& message, const std::string& line) {
  return "Record " + number + ": " + message + "\r\n\"" + line + "\"\r\n\r\n";
}

const char kNonNumeric[] = "Barcode field is non-numeric. Record omitted from output file.";
const char kTooLong[] = "Record is too long for the database. Record omitted from output file.";

// The size of the version 3 database of the accepted record lines (without their line
// ends), as the layout gives it: the header and the tables of their number, then the
// text section, its preamble and a text record each. A text record is the empty first
// field's cell, then every field after the barcode in whole cells, its terminator
// included.
std::size_t Version3Size(std::initializer_list<std::string_view> records) {
  std::int64_t text_section = kTextPreambleSize;
  for (const std::string_view record : records) {
    text_section += kCellSize;
    std::size_t field = record.find(';') + 1;
    for (;;) {
      const std::size_t end = std::min(record.find(';', field), record.size());
      const auto content = static_cast<std::int64_t>(end - field);
      text_section += (content + kCellSize) / kCellSize * kCellSize;
      if (end == record.size()) break;
      field = end + 1;
    }
  }
  return static_cast<std::size_t>(
      Version3DatabaseSize(static_cast<std::int64_t>(records.size()), text_section));
}

// The size of the version 1 database of the accepted record lines: the sentinel
// record, then each line and its CR.
std::size_t Version1Size(std::initializer_list<std::string_view> records) {
  auto size = static_cast<std::size_t>(kVersion1SentinelRecordSize);
  for (const std::string_view record : records) size += record.size() + 1;
  return size;
}

class CompileJobTest : public ::testing::Test {
 protected:
  std::string input() const { return dir / "db.txt"; }
  std::string log() const { return ReadFile(dir / "ERRORS.LOG"); }
  std::string database() const { return ReadFile(dir / "BARCODES.DAT"); }
  bool Run() { return form.RunCompileJob(input()); }
  void ExpectNoTempFiles() const {
    for (const char* name : kTempFileNames) EXPECT_FALSE(Exists(dir / name)) << name;
  }

  TempFolder dir;
  ScriptedWindow window;
  FixedLocale locale{kStamp};
  MainForm form{window, locale};
};

TEST_F(CompileJobTest, CompletedVersion3JobWritesTheLogToTheByte) {
  WriteFile(input(), "12;Tea\r\n12a;Tea\r\n4294967297;Milk;Dairy\r\n");
  ASSERT_TRUE(Run());
  EXPECT_EQ(log(), Header(input(), '3') + Entry("2", kNonNumeric, "12a;Tea") +
                       Completion("3 records processed; 1 records omitted due to errors."));
  EXPECT_EQ(database().size(), Version3Size({"12;Tea", "4294967297;Milk;Dairy"}));
  EXPECT_EQ(form.last_result().records, 3);
  EXPECT_EQ(form.last_result().errors, 1);
  EXPECT_FALSE(form.job_running());
  EXPECT_EQ(window.statuses.front(), "Processing: 0 errors.");
  EXPECT_EQ(window.statuses.back(), "Processing: finalizing files.");
  ExpectNoTempFiles();
}

TEST_F(CompileJobTest, CompletedVersion1JobStartsWithTheSentinel) {
  window.version3 = false;
  WriteFile(input(), "12;Tea\r\nabc;Milk;;Dairy;\r\n");
  ASSERT_TRUE(Run());
  EXPECT_EQ(database(), std::string(20, ' ') + ";\r12;Tea\rabc;Milk;Dairy\r");
  EXPECT_EQ(log(), Header(input(), '1') +
                       Completion("2 records processed; 0 records omitted due to errors."));
  ExpectNoTempFiles();
}

// ASCII text as UTF-16LE without a byte-order mark.
std::string Utf16LittleEndian(std::string_view text) {
  std::string bytes;
  for (char c : text) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// A job that accepts no record (an empty input, or every line rejected) does not
// complete, in either version: the previous database stays byte for byte, the log keeps
// its entries and ends with the status line's text, which says why.
TEST_F(CompileJobTest, NoRecordAcceptedKeepsThePreviousDatabaseAndSaysWhy) {
  const char kNoSeparator[] =
      "Barcode field cannot be identified. Record omitted from output file.";
  const char kNoDescription[] = "Description field missing. Record omitted from output file.";
  std::string binary;
  for (int i = 0; i < 8; ++i)
    binary += std::string(8, '\0') + "\t,A\x90" + std::string(5, '\0') + "\n";
  const struct {
    const char* name;
    std::string input;
    std::string status;
    std::string entries;  // the log's entries, where checked to the byte
  } cases[] = {
      {"empty", "", "No record was accepted: the file is empty.", ""},
      // Commas and tabs after barcodes that are no numbers: the file is read with ";".
      {"commas",
       "Barcode,Description\r\nP-4006381333931,Pencil HB\r\nP-4006381333948,Eraser\r\nSoup\r\n",
       "No record was accepted: fields separated by commas, not \";\".", ""},
      {"tabs", "P-4006381333931\tPencil HB\r\nP-4006381333948\tEraser;soft\r\n",
       "No record was accepted: fields separated by tabs, not \";\".", ""},
      // A file read with commas has them taken for separators: they are not the cause.
      // The log quotes the lines as they were read.
      {"commas read as separators", "12,\r\n\"13\",\r\n", "No record was accepted; 2 errors.",
       Entry("1", kNoDescription, "12,") + Entry("2", kNoDescription, "\"13\",")},
      {"UTF-16 without byte-order mark",
       Utf16LittleEndian("4006381333931,Pencil HB\r\n4006381333948,Eraser\r\n"),
       "No record was accepted: UTF-16 without a byte-order mark.", ""},
      {"binary", binary, "No record was accepted; 8 errors.", ""},
      {"no cause shown", "Soup\r\n12345;\r\n\r\n", "No record was accepted; 3 errors.",
       Entry("1", kNoSeparator, "Soup") + Entry("2", kNoDescription, "12345;") +
           Entry("3", kNoSeparator, "")},
  };
  for (const auto& c : cases) {
    for (const char version : {'1', '3'}) {
      SCOPED_TRACE(std::string(c.name) + ", version " + version);
      WriteFile(dir / "BARCODES.DAT", kPrevious);
      WriteFile(input(), c.input);
      window.version3 = version == '3';
      window.messages.clear();
      form.state().CommandFile = input();
      form.cmdProcess_Click();
      EXPECT_EQ(form.last_outcome(), JobOutcome::kNoRecordAccepted);
      EXPECT_EQ(window.status, c.status);
      EXPECT_EQ(form.no_record_text(), c.status);
      EXPECT_TRUE(window.messages.empty());
      EXPECT_EQ(database(), kPrevious);
      const std::string written = log();
      EXPECT_EQ(written.rfind(Header(input(), version), 0), 0u);
      EXPECT_EQ(written.find("Job completed"), std::string::npos);
      EXPECT_EQ(written.find("Job canceled"), std::string::npos);
      EXPECT_TRUE(written.ends_with(Ending("ended", c.status))) << written;
      if (!c.entries.empty() || c.input.empty()) {
        EXPECT_EQ(written, Header(input(), version) + c.entries + Ending("ended", c.status));
      }
      EXPECT_EQ(form.last_result().records, form.last_result().errors);
      ExpectNoTempFiles();
    }
  }
}

// The log says how every job ended whose log was open, and the status line says it
// too: the counts, "Canceled.", why no record was accepted, or the failure as its box
// shows it (with the exclamation icon).
TEST_F(CompileJobTest, LogAndStatusLineEndAsTheJobEnded) {
  const std::string kInput = "12;Tea\r\nx;Bad\r\n";
  const std::string kRejected = Entry("2", kNonNumeric, "x;Bad");
  const struct {
    const char* name;
    std::string input;
    // Cancel at the first yield, or put a folder where the database goes.
    bool cancel = false;
    bool database_in_the_way = false;
    JobOutcome outcome;
    // The status line, where it is a fixed text; the log after its header (a failure's
    // reason follows "Job failed at").
    std::string status;
    std::string log;
  } cases[] = {
      {"completed", kInput, false, false, JobOutcome::kCompleted, "2 records processed; 1 errors. ",
       kRejected + Completion("2 records processed; 1 records omitted due to errors.")},
      {"cancelled", kInput, true, false, JobOutcome::kCancelled, "Canceled.", kRejected + Cancel()},
      {"no record accepted", "x;Bad\r\n", false, false, JobOutcome::kNoRecordAccepted,
       "No record was accepted; 1 errors.",
       Entry("1", kNonNumeric, "x;Bad") + Ending("ended", "No record was accepted; 1 errors.")},
      {"failed", kInput, false, true, JobOutcome::kFailed, "", kRejected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder / "db.txt";
    WriteFile(path, c.input);
    if (c.database_in_the_way) std::filesystem::create_directory(folder / "BARCODES.DAT");
    window = ScriptedWindow();
    window.on_yield = [&](int n) {
      if (c.cancel && n == 1) form.cmdProcess_Click();
    };
    form.state().CommandFile = path;
    form.cmdProcess_Click();
    EXPECT_EQ(form.last_outcome(), c.outcome);
    std::string log = c.log;
    if (c.outcome == JobOutcome::kFailed) {
      EXPECT_NE(form.last_error().find("BARCODES.DAT"), std::string::npos) << form.last_error();
      EXPECT_EQ(window.status, "Error: " + form.last_error());
      EXPECT_EQ(window.messages, std::vector<std::string>{window.status});
      EXPECT_EQ(window.icons, std::vector<MessageIcon>{MessageIcon::kExclamation});
      log += Ending("failed", form.last_error());
    } else {
      EXPECT_EQ(window.status, c.status);
      EXPECT_TRUE(window.messages.empty());
    }
    EXPECT_EQ(ReadFile(folder / "ERRORS.LOG"), Header(path, '3') + log);
    for (const char* name : kTempFileNames) EXPECT_FALSE(Exists(folder / name)) << name;
  }
}

// One accepted record is enough: the job completes, whatever else was rejected.
TEST_F(CompileJobTest, OneAcceptedRecordCompletes) {
  for (const bool version3 : {false, true}) {
    window.version3 = version3;
    WriteFile(input(), "P-4006381333931,Pencil HB\r\nP-4006381333948,Eraser\r\n12;Tea\r\n");
    EXPECT_TRUE(Run());
    EXPECT_EQ(database().size(), version3 ? Version3Size({"12;Tea"}) : Version1Size({"12;Tea"}));
    EXPECT_TRUE(form.no_record_text().empty());
  }
}

// A job counts its own rejections, not those of the job before it on the same form.
TEST_F(CompileJobTest, EachJobCountsItsOwnRejections) {
  WriteFile(input(), "x;Bad\r\n12;Tea\r\n");
  ASSERT_TRUE(Run());
  ASSERT_TRUE(Run());
  EXPECT_EQ(form.last_result().errors, 1);
  EXPECT_TRUE(log().ends_with(Completion("2 records processed; 1 records omitted due to errors.")));
}

TEST_F(CompileJobTest, CancelAtTheFirstYieldStillProcessesTheFirstBatch) {
  WriteFile(dir / "BARCODES.DAT", kPrevious);
  WriteFile(input(), "12;Tea\r\nx;Bad\r\n");
  window.on_yield = [&](int n) {
    if (n == 1) form.cmdProcess_Click();
  };
  EXPECT_FALSE(Run());
  EXPECT_EQ(form.last_outcome(), JobOutcome::kCancelled);
  EXPECT_EQ(log(), Header(input(), '3') + Entry("2", kNonNumeric, "x;Bad") + Cancel());
  EXPECT_EQ(database(), kPrevious);
  ExpectNoTempFiles();
}

TEST_F(CompileJobTest, CancelDuringABatchFinishesThatBatchOnly) {
  // Two batches; the cancel comes at the first rejection's yield (yield 2).
  std::string text;
  for (int i = 1; i <= 1100; ++i) {
    text += (i % 2 ? "bad" + std::to_string(i) : std::to_string(i) + ";Item") + "\r\n";
  }
  WriteFile(input(), text);
  window.version3 = false;
  WriteFile(dir / "BARCODES.DAT", kPrevious);
  window.on_yield = [&](int n) {
    if (n == 2) form.cmdProcess_Click();
  };
  EXPECT_FALSE(Run());
  // The rest of the batch is logged before the cancel line, which ends the log.
  std::string written = log();
  EXPECT_TRUE(written.ends_with("\"bad1023\"\r\n\r\n" + Cancel())) << written.substr(0, 200);
  EXPECT_EQ(written.find("Job completed"), std::string::npos);
  // Version 1: the first batch is the sentinel and 1023 lines, so the last rejected
  // line logged is line 1023 and nothing of the second batch.
  EXPECT_EQ(written.find("\"bad1025\""), std::string::npos);
  EXPECT_EQ(written.rfind("Record 1: "), written.find("Record 1: "));
  EXPECT_EQ(database(), kPrevious);
  ExpectNoTempFiles();
}

// The new database goes in place whole or not at all: a cancel while it is put there
// (at the finalizing yield) does not stop it, and once it is there the job has
// completed: the window and the log say so.
TEST_F(CompileJobTest, CancelWhileFinalizingCompletesTheJob) {
  WriteFile(dir / "BARCODES.DAT", kPrevious);
  WriteFile(input(), "12;Tea\r\n");
  window.on_yield = [&](int) {
    if (window.status == "Processing: finalizing files." && form.job_running()) {
      form.cmdProcess_Click();
    }
  };
  form.state().CommandFile = input();
  form.cmdProcess_Click();
  EXPECT_EQ(form.last_outcome(), JobOutcome::kCompleted);
  EXPECT_EQ(window.status, "1 records processed; 0 errors. ");
  EXPECT_EQ(database().size(), Version3Size({"12;Tea"}));
  EXPECT_EQ(log(), Header(input(), '3') +
                       Completion("1 records processed; 0 records omitted due to errors."));
  ExpectNoTempFiles();
}

TEST_F(CompileJobTest, MissingInputFailsAndLeavesThePreviousLogAlone) {
  WriteFile(dir / "ERRORS.LOG", "old log");
  WriteFile(dir / "$$$2.tmp", "leftover of a killed job");
  EXPECT_FALSE(Run());
  EXPECT_EQ(form.last_outcome(), JobOutcome::kFailed);
  EXPECT_EQ(log(), "old log");
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].rfind("Error: ", 0), 0u);
  EXPECT_NE(window.messages[0].find(input()), std::string::npos);
  EXPECT_NE(window.messages[0].find(MissingFileReason()), std::string::npos);
  ExpectNoTempFiles();
}

TEST_F(CompileJobTest, FolderAsInputFails) {
  EXPECT_FALSE(form.RunCompileJob(dir.folder()));
  EXPECT_EQ(form.last_outcome(), JobOutcome::kFailed);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_NE(window.messages[0].find("Is a directory"), std::string::npos) << window.messages[0];
}

TEST_F(CompileJobTest, ProgressCountsBlocksOf128Bytes) {
  std::string text;
  while (text.size() < 1000) text += "12345;Soup\r\n";
  text.resize(1000);
  WriteFile(input(), text);
  ASSERT_TRUE(Run());
  EXPECT_EQ(window.progress, (std::vector<std::string>{"max 8", "value 7", "value 8"}));
}

TEST_F(CompileJobTest, BatchesHoldUpTo1024Lines) {
  std::string text;
  for (int i = 0; i < 1024; ++i) text += "1;A\r\n";
  WriteFile(input(), text);
  ASSERT_TRUE(Run());
  // Before the first batch, after each batch, and at the finalizing status.
  EXPECT_EQ(window.yields, 3);
  window.yields = 0;
  window.version3 = false;
  ASSERT_TRUE(Run());
  // The sentinel takes a slot, so the last line needs a second batch.
  EXPECT_EQ(window.yields, 3);
  EXPECT_EQ(form.last_result().records, 1024);
}

TEST_F(CompileJobTest, LinesEndAtCrLfCrOrLf) {
  window.version3 = false;
  WriteFile(input(), "1;A\n2;B\r3;C\r\n\r\n4;D\n\r5;E");
  ASSERT_TRUE(Run());
  EXPECT_EQ(database(), std::string(20, ' ') + ";\r1;A\r2;B\r3;C\r4;D\r5;E\r");
  // The empty line between "3;C" and "4;D", and the one between LF and CR, are rejected.
  EXPECT_EQ(form.last_result().records, 7);
  EXPECT_EQ(form.last_result().errors, 2);
}

TEST_F(CompileJobTest, PathWithoutFolderUsesTheCurrentFolder) {
  WriteFile(input(), "12;Tea\r\n");
  std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.folder());
  bool completed = form.RunCompileJob("db.txt");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(completed);
  EXPECT_EQ(form.state().WorkFolder, "");
  EXPECT_EQ(database().size(), Version3Size({"12;Tea"}));
  EXPECT_EQ(log().rfind("File: db.txt\r\n", 0), 0u);
}

TEST_F(CompileJobTest, DatabaseInTheWayFailsAndKeepsTheLogSoFar) {
  std::filesystem::create_directory(dir / "BARCODES.DAT");
  WriteFile(dir / "BARCODES.DAT/keep", "x");
  WriteFile(input(), "12;Tea\r\n");
  EXPECT_FALSE(Run());
  EXPECT_EQ(form.last_outcome(), JobOutcome::kFailed);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_NE(window.messages[0].find("BARCODES.DAT"), std::string::npos);
  EXPECT_EQ(log(), Header(input(), '3') + Ending("failed", form.last_error()));
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT/keep"), "x");
  ExpectNoTempFiles();
}

// A record too long for the database is rejected like any other, and the job goes on.
TEST_F(CompileJobTest, OverlongRecordIsRejectedAndTheJobGoesOn) {
  WriteFile(dir / "BARCODES.DAT", kPrevious);
  WriteFile(input(), "x;Bad\r\n12;" + std::string(40000, 'a') + "\r\n7;Salt\r\n");
  ASSERT_TRUE(Run());
  EXPECT_EQ(log(), Header(input(), '3') + Entry("1", kNonNumeric, "x;Bad") +
                       Entry("2", kTooLong, "12;" + std::string(1021, 'a') + "...") +
                       Completion("3 records processed; 2 records omitted due to errors."));
  EXPECT_EQ(database().size(), 72u);
  ExpectNoTempFiles();
}

// An overlong line is dropped as it is read, with the window served meanwhile: a
// Cancel click there stops the job without reading the rest of the line.
TEST_F(CompileJobTest, CancelWhileALongLineIsDroppedStopsTheJob) {
  WriteFile(dir / "BARCODES.DAT", kPrevious);
  WriteFile(input(), "1;A\r\n2;" + std::string(64 << 20, 'a') + "\r\n3;C\r\n");
  for (const bool count_first : {true, false}) {
    SCOPED_TRACE(count_first);
    JobTuning tuning;
    tuning.count_first = count_first;
    form.set_tuning(tuning);
    window = ScriptedWindow();
    // The look at the input's start (its first line is read to its end) yields too:
    // the cancel comes at the second yield once the job has its log.
    std::filesystem::remove(dir / "ERRORS.LOG");
    int yields_with_log = 0;
    window.on_yield = [&](int) {
      if (test_support::Exists(dir / "ERRORS.LOG") && ++yields_with_log == 2) {
        form.cmdProcess_Click();
      }
    };
    EXPECT_FALSE(Run());
    EXPECT_EQ(form.last_outcome(), JobOutcome::kCancelled);
    // The line held in part may have been logged before the cancel ended the job.
    const std::string written = log();
    EXPECT_EQ(written.rfind(Header(input(), '3'), 0), 0u);
    EXPECT_TRUE(written.ends_with("\r\n" + Cancel())) << written.substr(written.size() - 80);
    EXPECT_EQ(written.find("Record 3"), std::string::npos);
    EXPECT_EQ(database(), kPrevious);
    ExpectNoTempFiles();
  }
}

// A first line read to its end to choose the separator: a Cancel click there ends the
// job before it has touched a file; the log of the job before stays.
TEST_F(CompileJobTest, CancelWhileTheInputsStartIsLookedAtTouchesNothing) {
  WriteFile(dir / "BARCODES.DAT", kPrevious);
  WriteFile(dir / "ERRORS.LOG", "the log before");
  WriteFile(input(), "1;" + std::string(8 << 20, 'a') + "\r\n3;C\r\n");
  window.on_yield = [&](int n) {
    if (n == 1) form.cmdProcess_Click();
  };
  EXPECT_FALSE(Run());
  EXPECT_EQ(form.last_outcome(), JobOutcome::kCancelled);
  EXPECT_FALSE(form.last_job_wrote_log());
  EXPECT_EQ(log(), "the log before");
  EXPECT_EQ(database(), kPrevious);
  ExpectNoTempFiles();
}

// The Process button's logic around the job.
class ProcessClickTest : public CompileJobTest {};

TEST_F(ProcessClickTest, CompletedJobShowsTheCounts) {
  std::string text;
  for (int i = 0; i < 1234; ++i) text += (i < 5 ? "x;A\r\n" : "1;A\r\n");
  WriteFile(input(), text);
  form.state().CommandFile = input();
  form.cmdProcess_Click();
  EXPECT_EQ(window.status, "1,234 records processed; 5 errors. ");
  EXPECT_EQ(window.captions, (std::vector<std::string>{kCancelCaption, kProcessCaption}));
  EXPECT_TRUE(window.controls_enabled);
  EXPECT_FALSE(window.busy);
  EXPECT_EQ(window.value, 0);
  EXPECT_TRUE(form.state().CommandFile.empty());
  // Cancel takes the focus for the job; the result is announced once, when it shows.
  ASSERT_FALSE(window.focused_captions.empty());
  EXPECT_EQ(window.focused_captions.front(), kCancelCaption);
  EXPECT_EQ(window.announced, (std::vector<std::string>{"1,234 records processed; 5 errors. "}));
}

TEST_F(ProcessClickTest, CancelledDialogLeavesStatus) {
  window.dialog_answer = "";
  form.cmdProcess_Click();
  EXPECT_EQ(window.status, "Status");
  EXPECT_EQ(window.captions, (std::vector<std::string>{kProcessCaption}));
  EXPECT_EQ(form.last_outcome(), JobOutcome::kNone);
}

TEST_F(ProcessClickTest, CancelShowsCanceledAndIgnoresAStartUntilTheJobReturns) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "x;A\r\n";
  WriteFile(input(), text);
  window.dialog_answer = input();
  int clicks_after_cancel = 0;
  window.on_yield = [&](int n) {
    if (n == 2) form.cmdProcess_Click();  // Cancel
    if (n > 2 && n < 5) {
      ++clicks_after_cancel;
      form.cmdProcess_Click();  // a start while the cancelled batch finishes
    }
  };
  form.cmdProcess_Click();
  EXPECT_EQ(clicks_after_cancel, 2);
  EXPECT_EQ(window.status, "Canceled.");
  EXPECT_EQ(window.announced, (std::vector<std::string>{"Canceled."}));
  // Start, cancel's common ending, the job's own common ending: no second job.
  EXPECT_EQ(window.captions,
            (std::vector<std::string>{kCancelCaption, kProcessCaption, kProcessCaption}));
  EXPECT_EQ(log().find("Job canceled"), log().rfind("Job canceled"));
}

// Lines that only a version 1 job accepts, then one that both accept.
std::string Version1OnlyLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "abc;Soup\r\n";
  return text + "12;Tea\r\n";
}

TEST_F(ProcessClickTest, OptionsReadAtTheStartHoldForTheWholeJob) {
  WriteFile(input(), Version1OnlyLines(50));
  form.state().CommandFile = input();
  window.on_yield = [&](int n) {
    if (n == 1) window.version3 = false;  // the check box cleared while the job runs
  };
  form.cmdProcess_Click();
  EXPECT_EQ(form.last_outcome(), JobOutcome::kCompleted);
  EXPECT_TRUE(window.messages.empty());
  EXPECT_EQ(database().size(), Version3Size({"12;Tea"}));  // version 3, the one numeric record
  EXPECT_EQ(window.status, "51 records processed; 50 errors. ");
  EXPECT_EQ(log().rfind(Header(input(), '3'), 0), 0u);
}

TEST_F(ProcessClickTest, CancelLeavesTheOptionsLockedUntilTheJobReturns) {
  WriteFile(input(), Version1OnlyLines(50));
  form.state().CommandFile = input();
  std::vector<bool> enabled_after_cancel;
  window.on_yield = [&](int n) {
    if (n == 2) {
      form.cmdProcess_Click();  // Cancel at the first rejection
      window.version3 = false;
    }
    if (n > 2) enabled_after_cancel.push_back(window.controls_enabled);
  };
  form.cmdProcess_Click();
  EXPECT_EQ(form.last_outcome(), JobOutcome::kCancelled);
  EXPECT_TRUE(window.messages.empty()) << window.messages.front();
  // The rest of the batch (49 rejections) and the yield after it.
  EXPECT_EQ(enabled_after_cancel, std::vector<bool>(50, false));
  EXPECT_TRUE(window.controls_enabled);
  const std::string written = log();
  std::size_t entries = 0;
  for (std::size_t at = written.find(kNonNumeric); at != std::string::npos;
       at = written.find(kNonNumeric, at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, 50u);
}

TEST_F(ProcessClickTest, ViewLogLooksInTheProgramFolderBeforeAnyJob) {
  form.cmdViewLog_Click(dir.folder());
  EXPECT_EQ(window.messages, (std::vector<std::string>{"Log file not found.  "}));
  WriteFile(dir / "ERRORS.LOG", "x");
  form.cmdViewLog_Click("/elsewhere/");
  // The folder and the name are joined as they are, on every system.
  const std::string log_path = dir.folder() + "ERRORS.LOG";
  EXPECT_EQ(window.viewed, (std::vector<std::string>{log_path}));
  window.viewer_starts = false;
  form.cmdViewLog_Click("/elsewhere/");
  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_NE(window.messages[1].find(log_path), std::string::npos);
}

// A job started with a file on the command line ends with its window: each outcome
// that leaves something to know says so in a box, once.
TEST_F(ProcessClickTest, CommandLineJobTellsHowItEnded) {
  struct Case {
    const char* name;
    const char* input;  // nullptr: no such file
    JobOutcome outcome;
    // Fragments of the one box that waits for OK, and of the one that closes by
    // itself; "{}" stands for the work folder as the job wrote it.
    std::vector<std::string> box;
    std::vector<std::string> closing_box;
  };
  const Case cases[] = {
      {"empty",
       "",
       JobOutcome::kNoRecordAccepted,
       {"No record was accepted: the file is empty.\n\n{}BARCODES.DAT was left as it was."},
       {}},
      {"every line rejected",
       "x;A\r\ny;B\r\n",
       JobOutcome::kNoRecordAccepted,
       {"No record was accepted; 2 errors.", "was left as it was.",
        "Why each line was rejected is in {}ERRORS.LOG."},
       {}},
      {"some rejected",
       "1;A\r\nx;B\r\n",
       JobOutcome::kCompleted,
       {},
       {"2 records processed; 1 errors.\n\n", "{}BARCODES.DAT", "{}ERRORS.LOG"}},
      {"clean", "1;A\r\n", JobOutcome::kCompleted, {}, {}},
      {"missing", nullptr, JobOutcome::kFailed, {"Error: cannot open '"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window = ScriptedWindow();
    const std::string path = c.input != nullptr ? input() : dir / "missing.txt";
    if (c.input != nullptr) WriteFile(path, c.input);
    MainForm command_form(window, locale);
    ASSERT_TRUE(command_form.TakeCommandLine(path));
    command_form.RunCommandLineJob();
    EXPECT_EQ(command_form.last_outcome(), c.outcome);
    const auto in_folder = [&command_form](std::string part) {
      if (const std::size_t at = part.find("{}"); at != std::string::npos) {
        part.replace(at, 2, command_form.state().WorkFolder);
      }
      return part;
    };
    ASSERT_EQ(window.messages.size(), c.box.empty() ? 0u : 1u);
    for (const std::string& part : c.box) {
      EXPECT_NE(window.messages[0].find(in_folder(part)), std::string::npos) << window.messages[0];
    }
    ASSERT_EQ(window.closing_messages.size(), c.closing_box.empty() ? 0u : 1u);
    for (const std::string& part : c.closing_box) {
      EXPECT_NE(window.closing_messages[0].find(in_folder(part)), std::string::npos)
          << window.closing_messages[0];
    }
  }
}

// A file dropped onto the window is compiled as one chosen in the dialog; several at
// once, or a drop while a job runs, start nothing.
TEST_F(ProcessClickTest, DroppedFileStartsAJob) {
  WriteFile(input(), "1;A\r\n2;B\r\n");
  const std::string other = dir / "other.txt";
  WriteFile(other, "3;C\r\n");
  int dropped_during_job = 0;
  window.on_yield = [&](int) {
    ++dropped_during_job;
    form.FilesDropped({other});
  };
  form.FilesDropped({input()});
  EXPECT_GT(dropped_during_job, 0);
  EXPECT_EQ(form.last_outcome(), JobOutcome::kCompleted);
  EXPECT_EQ(window.status, "2 records processed; 0 errors. ");
  EXPECT_EQ(log().find("File: " + input() + "\r\n"), 0u);
  EXPECT_TRUE(window.messages.empty());

  window = ScriptedWindow();
  form.FilesDropped({input(), other});
  EXPECT_EQ(window.messages, (std::vector<std::string>{kOneFileAtATimeMessage}));
  EXPECT_TRUE(window.captions.empty());
}

TEST_F(ProcessClickTest, CommandLineSetsPathAndVersion) {
  EXPECT_TRUE(form.TakeCommandLine(input() + " -1"));
  EXPECT_EQ(form.state().CommandFile, input());
  EXPECT_FALSE(window.version3);
  EXPECT_FALSE(form.TakeCommandLine("   "));
}

}  // namespace
}  // namespace corvane
