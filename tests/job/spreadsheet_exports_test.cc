// Exports of one small sheet as LibreOffice Calc wrote them (spreadsheet_exports/
// make-exports.sh): every text export compiles to the database of the same cells typed
// by hand, and the spreadsheet files themselves are refused before anything is touched.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program/job/main_form.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/scripted_window.h"

namespace corvane {
namespace {

using test_support::ScriptedWindow;

std::string Fixture(const std::string& name) {
  std::ifstream file(std::string(CORVANE_EXPORTS_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

struct Job {
  JobOutcome outcome = JobOutcome::kNone;
  std::int64_t records = 0;
  std::int64_t errors = 0;
  std::string database;
  std::vector<std::string> notes;
  std::vector<std::string> messages;
};

// A job over input as work/<name>, beside a previous database, log and leftover
// temporary file; memory holds every file afterwards.
Job RunJob(MemoryFileSystem& memory, const std::string& name, const std::string& input,
           bool version3) {
  memory.SetFile("work/" + name, input);
  memory.SetFile("work/BARCODES.DAT", "previous database");
  memory.SetFile("work/ERRORS.LOG", "previous log");
  memory.SetFile("work/$$$1.tmp", "leftover");
  ScriptedWindow window;
  window.version3 = version3;
  FixedLocale locale;
  MainForm form(window, locale, memory);
  Job job;
  form.RunCompileJob("work/" + name);
  job.outcome = form.last_outcome();
  job.records = form.state().RecordCount;
  job.errors = form.state().ErrorCount;
  job.database = memory.Contents("work/BARCODES.DAT");
  job.notes = window.notes;
  job.messages = window.messages;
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
    for (const auto& e : kExports) {
      SCOPED_TRACE(e.name);
      const Job job = RunJob(memory, e.name, Fixture(e.name), version3);
      EXPECT_EQ(job.outcome, JobOutcome::kCompleted);
      EXPECT_EQ(job.records, reference.records);
      EXPECT_EQ(job.errors, reference.errors);
      EXPECT_TRUE(job.database == reference.database);
      EXPECT_EQ(job.notes, e.note ? std::vector<std::string>{e.note} : std::vector<std::string>{});
    }
  }
}

TEST(SpreadsheetExportsTest, ASpreadsheetFileIsRefusedBeforeAnyFileIsTouched) {
  const struct {
    const char* name;
    std::string bytes;
  } kFiles[] = {
      {"sheet.ods", Fixture("sheet.ods")},
      {"sheet.xlsx", Fixture("sheet.xlsx")},
      // An Excel 97-2003 file starts as every OLE2 compound file does.
      {"sheet.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0')},
  };
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.name);
    MemoryFileSystem memory;
    const Job job = RunJob(memory, f.name, f.bytes, true);
    EXPECT_EQ(job.outcome, JobOutcome::kFailed);
    EXPECT_EQ(job.messages, std::vector<std::string>{
                                "Error: cannot compile 'work/" + std::string(f.name) +
                                "': it is a spreadsheet file, not text; save it as CSV or as "
                                "Unicode text"});
    EXPECT_EQ(memory.Contents("work/BARCODES.DAT"), "previous database");
    EXPECT_EQ(memory.Contents("work/ERRORS.LOG"), "previous log");
    EXPECT_EQ(memory.Contents("work/$$$1.tmp"), "leftover");
    EXPECT_EQ(memory.Paths().size(), 4u);
  }
}

}  // namespace
}  // namespace corvane
