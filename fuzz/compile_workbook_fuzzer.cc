// libFuzzer target: a spreadsheet workbook as the input of whole compile jobs, in both
// layouts, on the memory file system. The first byte chooses how the rest becomes the
// workbook: as the whole file (seeded with the fixtures' workbooks, so that their
// archives and XML are mutated), or as the sheet's XML of a small .xlsx whose archive
// is sound. Every job must end cleanly: completed with a database that corvane-db
// verify takes with every accepted record, no record accepted or failed with the
// previous database kept, a failure naming the file, and no temporary file left (a
// completed workbook names its sheet in the log; bytes that are no longer a workbook
// are compiled as text); a version 3 job that counts first must give the database of
// one that does not.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "program/inspector/database_commands.h"
#include "program/inspector/database_reader.h"
#include "program/job/input_start.h"
#include "program/job/job_log.h"
#include "program/job/main_form.h"
#include "program/layout/database_format.h"
#include "program/platform/locale_format.h"
#include "program/platform/memory_file_system.h"
#include "tests/sheets/zip_writer.h"
#include "tests/support/quiet_form_view.h"

namespace {

[[noreturn]] void Fail(const char* rule, const std::string& detail) {
  std::fprintf(stderr, "workbook job rule broken: %s %s\n", rule, detail.c_str());
  std::fflush(stderr);
  abort();
}

#define CHECK_RULE(condition, detail)           \
  do {                                          \
    if (!(condition)) Fail(#condition, detail); \
  } while (0)

struct JobEnd {
  corvane::JobOutcome outcome = corvane::JobOutcome::kNone;
  std::int64_t accepted = 0;
  std::string error;
  std::string database;
};

const std::string kFolder = "fuzz/";
const std::string kInput = kFolder + "list.xlsx";
const std::string kDatabase = kFolder + corvane::kDatabaseFileName;

JobEnd RunJob(const std::string& workbook, bool version3, bool count_first) {
  static corvane::MemoryFileSystem files;
  static corvane::test_support::QuietFormView view;
  static corvane::FixedLocale locale;
  static corvane::MainForm form(view, locale, files);
  files.SetFile(kInput, workbook);
  files.SetFile(kDatabase, "previous");
  corvane::JobTuning tuning;
  tuning.count_first = count_first;
  form.set_tuning(tuning);
  view.SetVersion3Option(version3);
  form.state().CommandFile = kInput;
  form.cmdProcess_Click();

  JobEnd end;
  end.outcome = form.last_outcome();
  end.accepted = form.last_result().records - form.last_result().errors;
  end.error = form.last_error();
  end.database = files.Contents(kDatabase);
  for (const char* name : corvane::kTempFileNames) {
    CHECK_RULE(!files.Exists(kFolder + name), name);
  }
  switch (end.outcome) {
    case corvane::JobOutcome::kCompleted: {
      CHECK_RULE(end.accepted > 0, std::to_string(end.accepted));
      const std::string& log = files.Contents(kFolder + corvane::kLogFileName);
      // Mutated bytes that are no longer a workbook by their content are read as text.
      if (corvane::IsWorkbookStart(
              std::string_view(workbook).substr(0, corvane::kInputStartBytes))) {
        CHECK_RULE(log.find("\r\nSheet: ") != std::string::npos, "no sheet in the log");
      }
      corvane::MemoryDatabaseSource source(kDatabase, end.database);
      const corvane::VerifyResult verified = corvane::VerifyDatabase(source);
      CHECK_RULE(!verified.fault, corvane::VerifyLine(kDatabase, verified));
      CHECK_RULE(verified.layout == (version3 ? corvane::DatabaseLayout::kVersion3
                                              : corvane::DatabaseLayout::kVersion1),
                 "");
      CHECK_RULE(verified.records == end.accepted, std::to_string(verified.records));
      break;
    }
    case corvane::JobOutcome::kNoRecordAccepted:
      CHECK_RULE(end.database == "previous", "");
      break;
    case corvane::JobOutcome::kFailed:
      CHECK_RULE(end.database == "previous", end.error);
      CHECK_RULE(end.error.find("'" + kInput + "'") != std::string::npos, end.error);
      break;
    default:
      Fail("an unexpected outcome", std::to_string(static_cast<int>(end.outcome)));
  }
  return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string workbook;
  if (data[0] % 2 == 0) {
    workbook = rest;
  } else {
    auto entries = corvane::testing::XlsxEntries(
        rest,
        "<sst><si><t>4006381333931</t></si><si><r><t>Tea; </t></r><r><t>green</t></r>"
        "</si></sst>");
    for (auto& entry : entries) entry.deflate = false;
    workbook = corvane::testing::MakeZip(entries);
  }
  RunJob(workbook, false, true);
  const JobEnd counted = RunJob(workbook, true, true);
  const JobEnd one_pass = RunJob(workbook, true, false);
  CHECK_RULE(counted.outcome == one_pass.outcome, counted.error + " | " + one_pass.error);
  CHECK_RULE(counted.error == one_pass.error, counted.error + " | " + one_pass.error);
  CHECK_RULE(counted.database == one_pass.database, "the counted job's database differs");
  return 0;
}
