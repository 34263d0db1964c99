// Exports of small sheets as LibreOffice Calc and Gnumeric wrote them (spreadsheet_exports/
// make-exports.sh): every text export compiles to the database of the same cells typed
// by hand, as do the spreadsheet files themselves; barcodes in a number format are named;
// spreadsheets in forms not read, archives and other files that are no text list are
// refused before anything is touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/job/main_form.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/scripted_window.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::ScriptedWindow;

std::string Fixture(const std::string& name) {
  return test_support::ReadFile(std::string(CORVANE_EXPORTS_DIR) + "/" + name);
}

struct Job {
  JobOutcome outcome = JobOutcome::kNone;
  std::int64_t records = 0;
  std::int64_t errors = 0;
  std::string database;
  std::vector<std::string> notes;
  std::vector<std::string> messages;
  // The status line at the end, as the window and the console show it.
  std::string status;
  std::string log;
};

// A job over input as work/<name>, beside a previous database, log and leftover
// temporary file; memory holds every file afterwards.
Job RunJob(MemoryFileSystem& memory, const std::string& name, const std::string& input,
           bool version3, const JobTuning& tuning = JobTuning()) {
  memory.SetFile("work/" + name, input);
  memory.SetFile("work/BARCODES.DAT", "previous database");
  memory.SetFile("work/ERRORS.LOG", "previous log");
  memory.SetFile("work/$$$1.tmp", "leftover");
  ScriptedWindow window;
  window.version3 = version3;
  FixedLocale locale;
  MainForm form(window, locale, memory);
  form.set_tuning(tuning);
  Job job;
  form.state().CommandFile = "work/" + name;
  form.cmdProcess_Click();
  job.outcome = form.last_outcome();
  job.records = form.last_result().records;
  job.errors = form.last_result().errors;
  job.database = memory.Contents("work/BARCODES.DAT");
  job.notes = window.notes;
  job.messages = window.messages;
  job.status = window.status;
  job.log = memory.Contents("work/ERRORS.LOG");
  return job;
}

TEST(SpreadsheetExportsTest, EveryTextExportCompilesToTheDatabaseOfTheTypedCells) {
  const struct {
    const char* name;
    const char* note;  // what the console is told, if anything
  } kExports[] = {
      {"semicolon-quoted.csv", nullptr},
      {"comma.csv", "Reading fields separated by commas."},
      {"tab.txt", "Reading fields separated by tabs."},
      {"windows-1252.csv", nullptr},
      {"utf-16.txt", "Reading fields separated by tabs."},
      // The spreadsheet itself, its cells typed as text.
      {"sheet.ods", "Sheet: sheet"},
      {"sheet.xlsx", "Sheet: sheet"},
  };
  for (const bool version3 : {true, false}) {
    SCOPED_TRACE(version3 ? "version 3" : "version 1");
    MemoryFileSystem memory;
    const Job reference = RunJob(memory, "reference.txt", Fixture("reference.txt"), version3);
    ASSERT_EQ(reference.outcome, JobOutcome::kCompleted);
    // A header and 13 products; a version 3 job rejects the header's barcode.
    EXPECT_EQ(reference.records, 14);
    EXPECT_EQ(reference.errors, version3 ? 1 : 0);
    EXPECT_TRUE(reference.notes.empty());
    if (!version3) {
      // The cells as the database holds them: a ';' inside a cell is a ',', and the
      // text rules have had their way.
      for (const char* record : {"\r0042;Pipe 3-\x04 copper;Hardware; 4,50\r",
                                 "\r4006381333931;Tea, green, loose;Tea & Coffee; 3,99\r",
                                 "\r012;Garon Le Petit;Books; 12,00\r"}) {
        EXPECT_NE(reference.database.find(record), std::string::npos) << record;
      }
    }
    // On the job's thread alone, and with workers from the first byte on (which take a
    // UTF-16 input as lines, any other as blocks): the version 1 sentinel stays the job's
    // own line, read with ';' whatever the file's separator.
    JobTuning workers;
    workers.workers = 2;
    workers.parallel_from_bytes = 0;
    for (const JobTuning& tuning : {JobTuning(), workers}) {
      for (const auto& e : kExports) {
        SCOPED_TRACE(e.name);
        const Job job = RunJob(memory, e.name, Fixture(e.name), version3, tuning);
        EXPECT_EQ(job.outcome, JobOutcome::kCompleted);
        EXPECT_EQ(job.records, reference.records);
        EXPECT_EQ(job.errors, reference.errors);
        EXPECT_TRUE(job.database == reference.database);
        EXPECT_EQ(job.notes,
                  e.note ? std::vector<std::string>{e.note} : std::vector<std::string>{});
      }
    }
  }
}

// Barcodes that the spreadsheet wrote with a number format: each file is read with its
// separator, the barcodes are rejected as the rules reject them, and the status names
// the number format with the count and the first example.
TEST(SpreadsheetExportsTest, BarcodesInANumberFormatAreCountedAndNamed) {
  const std::string kHint =
      " barcodes were written by a spreadsheet with a number format (such as "
      "%): format the barcode column as text (or as a number without separators or "
      "exponent) and export again.";
  auto hint = [&](const std::string& count, const std::string& example) {
    std::string text = count + kHint;
    return text.replace(text.find('%'), 1, example);
  };
  const struct {
    const char* name;
    const char* note;
    const char* example;
  } kExports[] = {
      {"grouped-semicolon.csv", nullptr, "4,006,381,333,931"},
      {"grouped-comma.csv", "Reading fields separated by commas.", "4,006,381,333,931"},
      {"grouped-tab.txt", "Reading fields separated by tabs.", "4,006,381,333,931"},
      {"grouped-utf-16.txt", "Reading fields separated by tabs.", "4,006,381,333,931"},
      {"scientific-comma.csv", "Reading fields separated by commas.", "4.00638E+12"},
  };
  for (const auto& e : kExports) {
    SCOPED_TRACE(e.name);
    MemoryFileSystem memory;
    const Job job = RunJob(memory, e.name, Fixture(e.name), true);
    EXPECT_EQ(job.outcome, JobOutcome::kCompleted);
    EXPECT_EQ(job.notes, e.note ? std::vector<std::string>{e.note} : std::vector<std::string>{});
    EXPECT_EQ(job.status, "4 records processed; 3 errors. " + hint("3", e.example));
    // The barcode typed as text is the one record; its cell's ',' stays.
    EXPECT_NE(job.database.find(";Tea, green"), std::string::npos);
    // The log's entries keep their messages.
    EXPECT_NE(job.log.find("Record 1: Barcode field is non-numeric. Record omitted from output "
                           "file."),
              std::string::npos)
        << job.log;
  }
  // A job that accepts none: the reason names the number format, not the commas the
  // file was read with.
  MemoryFileSystem memory;
  const Job none = RunJob(memory, "list.csv", "4.00638E+12,Tea\r\n\"5,90123E+12\",Milk\r\n", true);
  EXPECT_EQ(none.outcome, JobOutcome::kNoRecordAccepted);
  EXPECT_EQ(none.status, "No record was accepted; 2 errors. " + hint("2", "4.00638E+12"));
  // One of them, in a ';' file with other rejections; its no-break spaces (here in
  // Windows-1252) are shown as spaces.
  const Job one = RunJob(memory, "list.txt",
                         "4\xA0"
                         "006\xA0"
                         "381;Tea\r\n12;\r\nabc;Milk\r\n13;Soup\r\n",
                         true);
  EXPECT_EQ(one.status,
            "4 records processed; 3 errors. 1 barcode was written by a spreadsheet with a number "
            "format (such as 4 006 381): format the barcode column as text (or as a number "
            "without separators or exponent) and export again.");
}

// What is no text list is refused by its content, before the job touches any file.
TEST(SpreadsheetExportsTest, WhatIsNoTextListIsRefusedBeforeAnyFileIsTouched) {
  // A compiled database, as another folder's BARCODES.DAT given by mistake.
  MemoryFileSystem compiled;
  ASSERT_EQ(RunJob(compiled, "reference.txt", Fixture("reference.txt"), true).outcome,
            JobOutcome::kCompleted);
  const std::string database = compiled.Contents("work/BARCODES.DAT");
  const std::string kSpreadsheet =
      "it is a spreadsheet in a form that is not read (such as .fods or Gnumeric's); only "
      ".xlsx, .xlsm and .ods spreadsheets are read: save it as one of them, or as CSV or as "
      "Unicode text";
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } kFiles[] = {
      // An Excel 97-2003 file starts as every OLE2 compound file does.
      {"sheet.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
       "it is an Excel 97-2003 spreadsheet (.xls); only .xlsx, .xlsm and .ods spreadsheets are "
       "read: save it as one of them"},
      {"grouped.fods", Fixture("grouped.fods"), kSpreadsheet},
      // By content, not by name.
      {"sheet.txt", Fixture("grouped.fods"), kSpreadsheet},
      {"list.csv", Fixture("reference.zip"),
       "it is a ZIP archive: take the text file out of it first"},
      // Gnumeric's file is gzip-compressed XML: named for what it holds.
      {"grouped.gnumeric", Fixture("grouped.gnumeric"), kSpreadsheet},
      {"reference.txt.gz", Fixture("reference.txt.gz"),
       "it is gzip-compressed data, not text: decompress the file first"},
      {"utf-32.txt", Fixture("utf-32.txt"), "it is UTF-32 text; save it as UTF-8 or UTF-16"},
      {"in.txt", database, "it is a compiled database, not a text list"},
  };
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.name);
    MemoryFileSystem memory;
    const Job job = RunJob(memory, f.name, f.bytes, true);
    EXPECT_EQ(job.outcome, JobOutcome::kFailed);
    EXPECT_EQ(ExitStatusOf(job.outcome), 1);
    EXPECT_EQ(job.messages, std::vector<std::string>{"Error: cannot compile 'work/" +
                                                     std::string(f.name) + "': " + f.reason});
    EXPECT_EQ(memory.Contents("work/BARCODES.DAT"), "previous database");
    EXPECT_EQ(memory.Contents("work/ERRORS.LOG"), "previous log");
    EXPECT_EQ(memory.Contents("work/$$$1.tmp"), "leftover");
    EXPECT_EQ(memory.Paths().size(), 4u);
  }
}

}  // namespace
}  // namespace corvane
