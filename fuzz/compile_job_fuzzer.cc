// libFuzzer target: arbitrary bytes as the input database of a whole compile job (line
// reading, batch processing, the writers, the assembly), then the layout rules of the
// BARCODES.DAT it produced (or the previous one kept, when no record was accepted), here
// and through the checks of corvane-db verify. The first byte picks version 1 (odd) or
// version 3 (even), and for the runs below whether a version 3 job counts first (bit 1
// clear), and the other bits the size of the blocks (1 to 64 bytes) of the run with the
// fast way. The same input then goes to two workers that take it however short, once with
// the fast way for plain lines in those small blocks and once without in the usual
// ones: both must give the database, the log, the outcome and the counts of the job
// above.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "program/builders/record_writer.h"
#include "program/inspector/database_commands.h"
#include "program/inspector/database_reader.h"
#include "program/job/form_view.h"
#include "program/job/input_start.h"
#include "program/job/job_log.h"
#include "program/job/main_form.h"
#include "program/layout/database_format.h"
#include "program/platform/locale_format.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/quiet_form_view.h"

namespace {

using corvane::DecodeInt32;

[[noreturn]] void Fail(const char* rule, const std::string& detail) {
  std::fprintf(stderr, "layout rule broken: %s %s\n", rule, detail.c_str());
  std::fflush(stderr);
  abort();
}

#define CHECK_RULE(condition, detail)           \
  do {                                          \
    if (!(condition)) Fail(#condition, detail); \
  } while (0)

// The bytes a record may hold besides its terminators: printable 7-bit text and DEL,
// and the control bytes of the fractions and code tokens.
bool InRepertoire(unsigned char byte) {
  if (byte >= 0x20 && byte <= 0x7F) return true;
  switch (byte) {
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x08:
    case 0x09:
    case 0x0B:
    case 0x0C:
    case 0x0E:
    case 0x0F:
    case 0x10:
      return true;
    default:
      return false;
  }
}

void CheckVersion1(std::string_view db, std::int64_t accepted) {
  constexpr std::string_view kSentinel = "                    ;\r";
  CHECK_RULE(db.substr(0, kSentinel.size()) == kSentinel, "");
  CHECK_RULE(db.back() == '\r', "");
  std::int64_t records = 0;
  std::size_t start = 0;
  while (start < db.size()) {
    const std::size_t end = db.find('\r', start);
    CHECK_RULE(end != std::string_view::npos, "");
    const std::string_view record = db.substr(start, end - start);
    CHECK_RULE(!record.empty(), "at " + std::to_string(start));
    // Validation wants a barcode before the first ";", but the normalisation that
    // follows it may delete every byte of that barcode (a lone double quote, say).
    CHECK_RULE(record.find(';') != std::string_view::npos, std::string(record));
    CHECK_RULE(record.back() != ' ', std::string(record));
    for (unsigned char byte : record) CHECK_RULE(InRepertoire(byte), std::to_string(byte));
    ++records;
    start = end + 1;
  }
  CHECK_RULE(records == accepted + 1, std::to_string(records) + " " + std::to_string(accepted));
}

void CheckTextRecord(std::string_view record, std::size_t at) {
  const std::string where = "record at " + std::to_string(at);
  CHECK_RULE(record.size() % 8 == 0, where);
  CHECK_RULE(!record.empty() && record.back() == '\r', where);
  CHECK_RULE(record.substr(0, 8) == "       ;", where);
  std::size_t field_start = 0;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const auto byte = static_cast<unsigned char>(record[i]);
    if (byte == ';' || byte == '\r') {
      CHECK_RULE(byte == ';' || i + 1 == record.size(), where);
      CHECK_RULE((i + 1 - field_start) % 8 == 0, where);
      field_start = i + 1;
    } else {
      CHECK_RULE(InRepertoire(byte), where + " byte " + std::to_string(byte));
    }
  }
}

void CheckVersion3(std::string_view db, std::int64_t accepted) {
  CHECK_RULE(db.size() >= 40, std::to_string(db.size()));
  CHECK_RULE(db.substr(0, 16) == corvane::kHeaderText, "");
  const std::int64_t keys = DecodeInt32(db.data() + 16);
  const std::int64_t pointers = DecodeInt32(db.data() + 20);
  const std::int64_t text = DecodeInt32(db.data() + 24);
  CHECK_RULE(keys == 32, "");
  CHECK_RULE(DecodeInt32(db.data() + 28) == 0, "");
  CHECK_RULE((pointers - keys) % 8 == 0, "");
  const std::int64_t n = (pointers - keys) / 8;
  CHECK_RULE(n == accepted, std::to_string(n) + " " + std::to_string(accepted));
  const std::int64_t pad = n % 2 != 0 ? 4 : 0;
  CHECK_RULE(text == pointers + 4 * n + pad, "");
  CHECK_RULE(text % 8 == 0, "");
  CHECK_RULE(text + 8 <= static_cast<std::int64_t>(db.size()), "");
  if (pad != 0) CHECK_RULE(DecodeInt32(db.data() + pointers + 4 * n) == 0, "pad word");
  CHECK_RULE(db.substr(static_cast<std::size_t>(text), 8) == corvane::kTextPreamble, "");
  CHECK_RULE(db.find('\n', static_cast<std::size_t>(text)) == std::string_view::npos, "LF");
  CHECK_RULE(n > 0, "a completed job wrote a database without records");

  std::int64_t previous = text;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t pointer = DecodeInt32(db.data() + pointers + 4 * i);
    const std::int64_t next = i + 1 < n ? DecodeInt32(db.data() + pointers + 4 * (i + 1))
                                        : static_cast<std::int64_t>(db.size());
    CHECK_RULE(pointer % 8 == 0, std::to_string(i));
    CHECK_RULE(pointer > previous, std::to_string(i));
    CHECK_RULE(i > 0 || pointer == text + 8, "");
    CHECK_RULE(next > pointer && next <= static_cast<std::int64_t>(db.size()), std::to_string(i));
    CheckTextRecord(
        db.substr(static_cast<std::size_t>(pointer), static_cast<std::size_t>(next - pointer)),
        static_cast<std::size_t>(pointer));
    previous = pointer;
  }
}

// What a job left behind: its outcome, counts, failure text, database and log.
struct JobEnd {
  corvane::JobOutcome outcome = corvane::JobOutcome::kNone;
  std::int64_t records = 0;
  std::int64_t errors = 0;
  std::string error;
  std::string database;
  std::string log;
};

JobEnd EndOf(const corvane::MainForm& form, corvane::MemoryFileSystem& files,
             const std::string& folder) {
  JobEnd end;
  end.outcome = form.last_outcome();
  end.records = form.last_result().records;
  end.errors = form.last_result().errors;
  end.error = form.last_error();
  end.database = files.Contents(folder + corvane::kDatabaseFileName);
  const std::string log_path = folder + corvane::kLogFileName;
  if (files.Exists(log_path)) end.log = files.Contents(log_path);
  return end;
}

// The job over input with two workers that take any input, with fast_lines as given,
// beside the same previous database and no log; block: the bytes of the reads and of
// the blocks of records, where not 0, so that records end at every place of a block.
JobEnd RunWithWorkers(std::string_view input, bool version3, bool count_first, bool fast_lines,
                      std::size_t block = 0) {
  const std::string folder = "fuzz/";
  static corvane::MemoryFileSystem files;
  static corvane::test_support::QuietFormView view;
  static corvane::FixedLocale locale;
  static corvane::MainForm form(view, locale, files);
  files.SetFile(folder + "db.txt", std::string(input));
  files.SetFile(folder + corvane::kDatabaseFileName, "previous");
  files.DeleteIfPresent(folder + corvane::kLogFileName);
  corvane::JobTuning tuning;
  tuning.workers = 2;
  tuning.parallel_from_bytes = 0;
  tuning.count_first = count_first;
  tuning.fast_lines = fast_lines;
  if (block != 0) {
    tuning.framing.read_size = block;
    tuning.framing.block_size = block;
  }
  form.set_tuning(tuning);
  view.SetVersion3Option(version3);
  form.state().CommandFile = folder + "db.txt";
  form.cmdProcess_Click();
  return EndOf(form, files, folder);
}

// The first offset at which two texts differ, and their sizes, for a broken rule.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return "at " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " +
         std::to_string(b.size()) + " bytes";
}

// pair names the two jobs in the message of a broken rule.
void CheckSameJob(const JobEnd& a, const JobEnd& b, bool with_log, const std::string& pair) {
  CHECK_RULE(a.outcome == b.outcome, pair + ": " + std::to_string(static_cast<int>(a.outcome)) +
                                         " " + std::to_string(static_cast<int>(b.outcome)));
  CHECK_RULE(a.records == b.records,
             pair + ": " + std::to_string(a.records) + " " + std::to_string(b.records));
  CHECK_RULE(a.errors == b.errors,
             pair + ": " + std::to_string(a.errors) + " " + std::to_string(b.errors));
  CHECK_RULE(a.error == b.error, pair + ": " + a.error + " | " + b.error);
  CHECK_RULE(a.database == b.database, pair + ": " + FirstDifference(a.database, b.database));
  if (with_log) CHECK_RULE(a.log == b.log, pair + ": " + FirstDifference(a.log, b.log));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool version3 = (data[0] & 1) == 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The job's files live in memory: a whole job per run, no disk, nothing left over.
  const std::string folder = "fuzz/";
  const std::string input_path = folder + "db.txt";
  const std::string database_path = folder + corvane::kDatabaseFileName;
  static corvane::MemoryFileSystem files;
  files.SetFile(input_path, std::string(input));
  files.SetFile(database_path, "previous");

  // One window for all runs, as in the program, which runs job after job in one form:
  // the Process click resets the error count and runs the job on CommandFile.
  static corvane::test_support::QuietFormView view;
  static corvane::FixedLocale locale;
  static corvane::MainForm form(view, locale, files);
  view.SetVersion3Option(version3);
  form.state().CommandFile = input_path;
  form.cmdProcess_Click();
  const bool completed = form.last_outcome() == corvane::JobOutcome::kCompleted;

  // The workers' fast way for plain lines and the reference way give the same job, and
  // it is the job above. A refused input leaves the log of the job before it here.
  const bool count_first = (data[0] & 2) == 0;
  const std::size_t block = 1 + static_cast<std::size_t>(data[0] >> 2);
  const JobEnd reference = RunWithWorkers(input, version3, count_first, false);
  CheckSameJob(RunWithWorkers(input, version3, count_first, true, block), reference, true,
               "fast lines in small blocks / reference");
  const std::string_view start = std::string_view(input).substr(0, corvane::kInputStartBytes);
  const std::string_view refusal = corvane::InputRefusal(start);
  // A workbook that the reader refuses is refused before any file is touched, too: the
  // log is that of the job before.
  const bool workbook = corvane::IsWorkbookStart(start);
  const bool refused_workbook = workbook && form.last_outcome() == corvane::JobOutcome::kFailed &&
                                files.Contents(database_path) == "previous" &&
                                reference.log.empty();
  CheckSameJob(EndOf(form, files, folder), reference, refusal.empty() && !refused_workbook,
               "job above / reference with workers");

  for (const char* name : corvane::kTempFileNames) {
    CHECK_RULE(!files.Exists(folder + name), name);
  }
  if (!refusal.empty()) {
    // Refused before any file is touched: the previous database and log stay.
    CHECK_RULE(form.last_outcome() == corvane::JobOutcome::kFailed, "");
    CHECK_RULE(form.last_error().find(refusal) != std::string::npos, form.last_error());
    CHECK_RULE(files.Contents(database_path) == "previous", "");
    return 0;
  }
  if (workbook && form.last_outcome() == corvane::JobOutcome::kFailed) {
    // A workbook that cannot be read (fuzz/compile_workbook_fuzzer.cc goes further).
    CHECK_RULE(form.last_error().find("'fuzz/db.txt'") != std::string::npos, form.last_error());
    CHECK_RULE(files.Contents(database_path) == "previous", "");
    return 0;
  }
  CHECK_RULE(files.Contents(folder + corvane::kLogFileName).rfind("File: ", 0) == 0, "");
  const std::string& database = files.Contents(database_path);
  if (form.last_outcome() == corvane::JobOutcome::kNoRecordAccepted) {
    // Every line was rejected, or there was none: the previous database stays, and the
    // log ends with the status text that says so, not a completion block.
    CHECK_RULE(form.last_result().records == form.last_result().errors, "");
    CHECK_RULE(database == "previous", "");
    const std::string& log = files.Contents(folder + corvane::kLogFileName);
    CHECK_RULE(log.find("\r\nJob completed at ") == std::string::npos, "");
    CHECK_RULE(log.ends_with("\r\n\r\n" + form.no_record_text() + "\r\n"), "");
    return 0;
  }
  CHECK_RULE(!input.empty(), "an empty input did not end as accepting no record");
  // A record beyond the device's limits is rejected like any other: a job over a
  // readable file that accepts a record completes.
  CHECK_RULE(completed, form.last_error());
  const std::int64_t accepted = form.last_result().records - form.last_result().errors;
  if (version3) {
    CheckVersion3(database, accepted);
  } else {
    CheckVersion1(database, accepted);
  }
  // Every database the job completes passes verify, in its layout, with every record.
  corvane::MemoryDatabaseSource source(database_path, database);
  const corvane::VerifyResult verified = corvane::VerifyDatabase(source);
  CHECK_RULE(!verified.fault, corvane::VerifyLine(database_path, verified));
  CHECK_RULE(verified.layout == (version3 ? corvane::DatabaseLayout::kVersion3
                                          : corvane::DatabaseLayout::kVersion1),
             "");
  CHECK_RULE(verified.records == accepted, std::to_string(verified.records));
  return 0;
}
