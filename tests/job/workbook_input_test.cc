// Jobs over spreadsheet workbooks: the rows of the chosen sheet give the database and
// log of the same rows written as a ';' text with every cell quoted, in both layouts;
// the log numbers records by their rows; broken and hostile workbooks fail the job
// before any file is touched; Cancel acts while the sheet is read.
#include "program/job/workbook_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/job/main_form.h"
#include "program/platform/memory_file_system.h"
#include "program/sheets/workbook_reader.h"
#include "tests/sheets/zip_writer.h"
#include "tests/support/scripted_window.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::ScriptedWindow;
using testing::MakeZip;
using testing::XlsxEntries;

std::string Fixture(const std::string& name) {
  return test_support::ReadFile(std::string(CORVANE_SHEET_FIXTURES) + "/" + name);
}

struct Job {
  JobOutcome outcome = JobOutcome::kNone;
  std::int64_t records = 0;
  std::int64_t errors = 0;
  std::string database;
  std::string log;
  std::string status;
  std::vector<std::string> notes;
  std::vector<std::string> messages;
};

// A job over input as work/<name>, beside a previous database and log; on_yield, where
// given, runs at the window's yields with the form.
Job RunJob(MemoryFileSystem& memory, const std::string& name, const std::string& input,
           bool version3, const JobTuning& tuning = JobTuning(),
           const std::function<void(MainForm&, int)>& on_yield = {}) {
  memory.SetFile("work/" + name, input);
  memory.SetFile("work/BARCODES.DAT", "previous database");
  memory.SetFile("work/ERRORS.LOG", "previous log");
  ScriptedWindow window;
  window.version3 = version3;
  FixedLocale locale;
  MainForm form(window, locale, memory);
  form.set_tuning(tuning);
  if (on_yield) window.on_yield = [&](int n) { on_yield(form, n); };
  form.state().CommandFile = "work/" + name;
  form.cmdProcess_Click();
  Job job;
  job.outcome = form.last_outcome();
  job.records = form.last_result().records;
  job.errors = form.last_result().errors;
  job.database = memory.Contents("work/BARCODES.DAT");
  job.log = memory.Contents("work/ERRORS.LOG");
  job.status = window.status;
  job.notes = window.notes;
  job.messages = window.messages;
  return job;
}

// The log's entries: what lies between the header and the job's ending.
std::string Entries(const std::string& log) {
  const std::size_t start = log.find("\r\n", log.find("Job started at "));
  const std::size_t end = log.find("Job completed");
  if (start == std::string::npos || end == std::string::npos || end < start) return {};
  return log.substr(start, end - start);
}

// The sheet's rows as a ';' text with every cell quoted, a line a row, and the row of
// each line in rows; a row whose barcode was a number of more than 15 digits is left
// out, its number put in rounded.
std::string RowsAsText(const std::string& workbook, std::vector<std::int64_t>& rows,
                       std::vector<std::int64_t>& rounded) {
  MemoryFileSystem memory;
  memory.SetFile("book", workbook);
  auto reader = WorkbookReader::Open(memory, "book");
  std::string text;
  SheetRow row;
  while (reader->NextRow(row)) {
    if (!row.cells.empty() && row.cells[0].beyond_15_digits) {
      rounded.push_back(row.number);
      continue;
    }
    AppendRowLine(row, text);
    text += "\r\n";
    rows.push_back(row.number);
  }
  return text;
}

// The entries of a text's log with each line's number made its row's.
std::string Renumbered(std::string entries, const std::vector<std::int64_t>& rows) {
  for (std::size_t at = entries.find("Record "); at != std::string::npos;
       at = entries.find("\r\nRecord ", at)) {
    at += entries.compare(at, 2, "\r\n") == 0 ? 9 : 7;
    const std::size_t end = entries.find(':', at);
    const auto line = std::stoull(entries.substr(at, end - at));
    entries.replace(at, end - at, std::to_string(rows.at(line - 1)));
  }
  return entries;
}

TEST(WorkbookInputTest, EveryFixtureCompilesAsItsRowsWrittenAsQuotedText) {
  JobTuning single_pass;
  single_pass.count_first = false;
  // The rows read on the job's thread, not ahead of it on one of their own.
  JobTuning on_job_thread;
  on_job_thread.workers = 0;
  for (const char* name : {"products-xlsxwriter.xlsx", "products-libreoffice.xlsx",
                           "products-libreoffice.ods", "products-gnumeric.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string workbook = Fixture(name);
    std::vector<std::int64_t> rows;
    std::vector<std::int64_t> rounded;
    const std::string text = RowsAsText(workbook, rows, rounded);
    // Row 7 holds a barcode of 17 digits as a number.
    ASSERT_EQ(rounded, std::vector<std::int64_t>{7});
    for (const bool version3 : {true, false}) {
      for (const JobTuning& tuning : {JobTuning(), single_pass, on_job_thread}) {
        SCOPED_TRACE(version3 ? (tuning.count_first ? "version 3" : "version 3, one pass")
                              : "version 1");
        SCOPED_TRACE(tuning.workers == 0 ? "rows read on the job's thread" : "rows read ahead");
        MemoryFileSystem memory;
        const Job expected = RunJob(memory, "list.txt", text, version3, tuning);
        ASSERT_EQ(expected.outcome, JobOutcome::kCompleted);
        const Job job = RunJob(memory, name, workbook, version3, tuning);
        ASSERT_EQ(job.outcome, JobOutcome::kCompleted) << job.status;
        EXPECT_TRUE(job.database == expected.database);
        EXPECT_EQ(job.notes, std::vector<std::string>{"Sheet: Products"});
        EXPECT_NE(job.log.find("File: work/" + std::string(name) + "\r\nSheet: Products\r\n\r\n"),
                  std::string::npos)
            << job.log;
        // The same entries, each numbered by its row, and the rounded barcode's.
        const std::string rounded_entry =
            "Record 7: Barcode value is out of range. Record omitted from output file.\r\n"
            "\"\"12345678901234600\";\"Seventeen digits\";\"10.00\"\"\r\n\r\n";
        std::string entries = Entries(job.log);
        const std::size_t at = entries.find(rounded_entry);
        ASSERT_NE(at, std::string::npos) << entries;
        entries.erase(at, rounded_entry.size());
        EXPECT_EQ(entries, Renumbered(Entries(expected.log), rows));
        EXPECT_EQ(job.errors, expected.errors + 1);
        EXPECT_EQ(job.records, expected.records + 1);
        EXPECT_EQ(job.status,
                  "6 records processed; " + std::to_string(job.errors) +
                      " errors. 1 barcode was a number of more than 15 digits in the "
                      "spreadsheet, which keeps only 15 (such as 12345678901234600): format "
                      "the barcode column as text, type those barcodes again and compile "
                      "again.");
      }
    }
  }
}

// Rows are numbered by the sheet, empty ones skipped; a cell's ';' and line breaks and
// quotes go the way of a quoted field's.
TEST(WorkbookInputTest, RowsAreRecordsNumberedByTheSheet) {
  const std::string sheet =
      "<worksheet><sheetData>"
      "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>12</t></is></c>"
      "<c r=\"B3\" t=\"inlineStr\"><is><t>Tea; green\nloose</t></is></c></row>"
      "<row r=\"9\"><c r=\"A9\" t=\"inlineStr\"><is><t>abc</t></is></c>"
      "<c r=\"B9\" t=\"inlineStr\"><is><t>Say \"hi\"</t></is></c></row>"
      "<row r=\"1000\"><c r=\"A1000\"><v>1234567890123456789</v></c>"
      "<c r=\"B1000\" t=\"inlineStr\"><is><t>Long</t></is></c></row>"
      "<row r=\"1001\"><c r=\"A1001\" t=\"inlineStr\"><is><t>4,006,381,333,931</t></is></c>"
      "<c r=\"B1001\" t=\"inlineStr\"><is><t>Grouped</t></is></c></row>"
      "<row r=\"1002\"><c r=\"A1002\"><v>0.30000000000000004</v></c>"
      "<c r=\"B1002\" t=\"inlineStr\"><is><t>Fraction</t></is></c></row>"
      "</sheetData></worksheet>";
  MemoryFileSystem memory;
  const Job job = RunJob(memory, "book.xlsx", MakeZip(XlsxEntries(sheet)), true);
  ASSERT_EQ(job.outcome, JobOutcome::kCompleted) << job.status;
  EXPECT_NE(job.database.find(";Tea, green loose"), std::string::npos) << job.database;
  EXPECT_EQ(
      Entries(job.log),
      "\r\n\r\n\r\n\r\nRecord 9: Barcode field is non-numeric. Record omitted from output file.\r\n"
      "\"\"abc\";\"Say \"\"hi\"\"\"\"\r\n\r\n"
      "Record 1,000: Barcode value is out of range. Record omitted from output file.\r\n"
      "\"\"1234567890123460000\";\"Long\"\"\r\n\r\n"
      "Record 1,001: Barcode field is non-numeric. Record omitted from output file.\r\n"
      "\"\"4,006,381,333,931\";\"Grouped\"\"\r\n\r\n"
      // A fraction is no barcode that the spreadsheet rounded.
      "Record 1,002: Barcode field is non-numeric. Record omitted from output file.\r\n"
      "\"\"0.3\";\"Fraction\"\"\r\n\r\n\r\n\r\n");
  EXPECT_EQ(job.records, 5);
  // Both hints, the number format's first.
  EXPECT_EQ(job.status,
            "5 records processed; 4 errors. 1 barcode was written by a spreadsheet with a "
            "number format (such as 4,006,381,333,931): format the barcode column as text (or "
            "as a number without separators or exponent) and export again. 1 barcode was a "
            "number of more than 15 digits in the spreadsheet, which keeps only 15 (such as "
            "1234567890123460000): format the barcode column as text, type those barcodes "
            "again and compile again.");
  EXPECT_EQ(job.notes, std::vector<std::string>{"Sheet: Sheet1"});
}

// A workbook that cannot be read fails the job with the file and the reason before any
// file is touched.
TEST(WorkbookInputTest, BrokenAndHostileWorkbooksTouchNothing) {
  const std::string good = Fixture("products-xlsxwriter.xlsx");
  std::string encrypted("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  encrypted.resize(4096, '\0');
  std::string old_format = encrypted;
  encrypted.append(std::string("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32));
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } kCases[] = {
      {"a truncated archive", good.substr(0, good.size() / 2), "damaged spreadsheet"},
      {"an encrypted workbook", encrypted, kPasswordProtectedReason},
      {"an .xls", old_format, kOldSpreadsheetReason},
      {"a ZIP bomb",
       MakeZip(
           XlsxEntries("<worksheet>" + std::string(std::size_t{32} << 20, ' ') + "</worksheet>")),
       "ZIP bomb"},
      {"a document type",
       MakeZip(XlsxEntries("<!DOCTYPE worksheet SYSTEM \"http://x/y.dtd\"><worksheet/>")),
       "declares a document type or entities"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const bool version3 : {true, false}) {
      MemoryFileSystem memory;
      const Job job = RunJob(memory, "list.xlsx", c.bytes, version3);
      EXPECT_EQ(job.outcome, JobOutcome::kFailed);
      ASSERT_EQ(job.messages.size(), 1u);
      EXPECT_TRUE(job.messages[0].starts_with("Error: cannot compile 'work/list.xlsx': "))
          << job.messages[0];
      EXPECT_NE(job.messages[0].find(c.reason), std::string::npos) << job.messages[0];
      EXPECT_EQ(job.database, "previous database");
      EXPECT_EQ(job.log, "previous log");
      EXPECT_EQ(memory.Paths().size(), 3u);
    }
  }
}

// Cancel acts while the rows are read: on the job's thread the reader asks between
// pieces of the sheet; read ahead, the job asks while it waits for rows, and the
// reading thread stops.
TEST(WorkbookInputTest, CancelActsWhileTheSheetIsRead) {
  std::string sheet = "<worksheet><sheetData>";
  const std::string description(2000, 'x');
  for (int r = 1; r <= 500; ++r) {
    sheet += "<row><c t=\"inlineStr\"><is><t>" + std::to_string(r) + "</t></is></c>" +
             "<c t=\"inlineStr\"><is><t>" + description + "</t></is></c></row>";
  }
  sheet += "</sheetData></worksheet>";
  const std::string workbook = MakeZip(XlsxEntries(sheet));
  JobTuning on_job_thread;
  on_job_thread.workers = 0;
  for (const bool version3 : {true, false}) {
    SCOPED_TRACE(version3 ? "version 3" : "version 1");
    MemoryFileSystem memory;
    int yields = 0;
    const Job whole = RunJob(memory, "list.xlsx", workbook, version3, on_job_thread,
                             [&](MainForm&, int n) { yields = n; });
    ASSERT_EQ(whole.outcome, JobOutcome::kCompleted);
    EXPECT_EQ(whole.records, 500);
    // 500 rows are one batch: every yield but the job's few comes from the read.
    ASSERT_GT(yields, 6);
    for (const int at : {2, yields / 2, yields - 3}) {
      SCOPED_TRACE(at);
      MemoryFileSystem cancelled;
      const Job job = RunJob(cancelled, "list.xlsx", workbook, version3, on_job_thread,
                             [&](MainForm& form, int n) {
                               if (n == at) form.cmdProcess_Click();
                             });
      EXPECT_EQ(job.outcome, JobOutcome::kCancelled);
      EXPECT_EQ(job.status, "Canceled.");
      EXPECT_EQ(job.database, "previous database");
    }
  }
  // Read ahead: a sheet of 200,000 rows, cancelled at the job's first yield.
  std::string big = "<worksheet><sheetData>";
  for (int r = 1; r <= 200000; ++r) {
    big += "<row><c t=\"inlineStr\"><is><t>" + std::to_string(r) + "</t></is></c></row>";
  }
  big += "</sheetData></worksheet>";
  MemoryFileSystem memory;
  const Job job = RunJob(memory, "list.xlsx", MakeZip(XlsxEntries(big)), true, JobTuning(),
                         [&](MainForm& form, int n) {
                           if (n == 1) form.cmdProcess_Click();
                         });
  EXPECT_EQ(job.outcome, JobOutcome::kCancelled);
  EXPECT_EQ(job.database, "previous database");
  EXPECT_EQ(memory.Paths().size(), 3u);
}

}  // namespace
}  // namespace corvane
