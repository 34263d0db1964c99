// Every way of running a job (counting first and writing the database once, worker
// threads) gives what the plain sequential job gives: the database, the log, the
// status texts, the progress values and the messages, on completed, cancelled and
// failed jobs alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "program/job/main_form.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/generated_input.h"
#include "tests/support/scripted_window.h"

namespace corvane {
namespace {

using test_support::GenerateDatabaseText;
using test_support::ScriptedWindow;

constexpr char kInput[] = "work/db.txt";
constexpr char kPrevious[] = "previous database";

// What a job leaves behind and showed on its way.
struct JobRecord {
  bool completed = false;
  JobOutcome outcome = JobOutcome::kNone;
  std::string database;
  std::string log;
  std::vector<std::string> statuses;
  std::vector<std::string> progress;
  std::vector<std::string> messages;
  std::vector<std::string> files;
};

struct Scenario {
  const char* name;
  std::string input;
  // The yield at which Cancel is clicked; 0: never.
  int cancel_at_yield = 0;
};

JobRecord RunJob(const JobTuning& tuning, bool version3, const Scenario& scenario) {
  MemoryFileSystem memory;
  memory.SetFile(kInput, scenario.input);
  memory.SetFile("work/BARCODES.DAT", kPrevious);
  ScriptedWindow window;
  window.version3 = version3;
  FixedLocale locale;
  MainForm form(window, locale, memory);
  form.set_tuning(tuning);
  window.on_yield = [&](int n) {
    if (n == scenario.cancel_at_yield && form.job_running()) form.cmdProcess_Click();
  };
  JobRecord record;
  record.completed = form.RunCompileJob(kInput);
  record.outcome = form.last_outcome();
  record.database = memory.Contents("work/BARCODES.DAT");
  if (memory.Exists("work/ERRORS.LOG")) record.log = memory.Contents("work/ERRORS.LOG");
  record.statuses = window.statuses;
  record.progress = window.progress;
  record.messages = window.messages;
  record.files = memory.Paths();
  return record;
}

// text (lines of ';' fields ending in CR LF) as a spreadsheet exports it with
// separator: every field of every other line quoted, with a quote and a separator
// inside some, every third line's barcode unquoted.
std::string AsExport(const std::string& text, char separator) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t line = 0; start < text.size(); ++line) {
    const std::size_t end = std::min(text.find("\r\n", start), text.size());
    std::size_t field_start = start;
    for (std::size_t field = 0;; ++field) {
      std::size_t field_end = text.find(';', field_start);
      if (field_end > end) field_end = end;
      std::string cell = text.substr(field_start, field_end - field_start);
      if (field == 1 && line % 5 == 0) cell += "\"2\"\" pipe, 3; 4";
      if (field > 0) out += separator;
      if (line % 2 == 0 || (field > 0 && line % 5 == 0)) {
        out += '"';
        for (const char c : cell) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        out += '"';
      } else {
        out += cell;
      }
      if (field_end == end) break;
      field_start = field_end + 1;
    }
    if (end == text.size()) break;
    out += "\r\n";
    start = end + 2;
  }
  return out;
}

void ExpectSameJob(const JobRecord& plain, const JobRecord& tuned) {
  EXPECT_EQ(tuned.completed, plain.completed);
  EXPECT_EQ(tuned.outcome, plain.outcome);
  EXPECT_TRUE(tuned.database == plain.database)
      << "databases of " << tuned.database.size() << " and " << plain.database.size() << " bytes";
  EXPECT_TRUE(tuned.log == plain.log)
      << "logs of " << tuned.log.size() << " and " << plain.log.size() << " bytes";
  EXPECT_EQ(tuned.statuses, plain.statuses);
  EXPECT_EQ(tuned.progress, plain.progress);
  EXPECT_EQ(tuned.messages, plain.messages);
  EXPECT_EQ(tuned.files, plain.files);
}

// UTF-16LE with its byte-order mark: each byte of text as the code unit of the same
// number.
std::string Utf16(const std::string& text) {
  std::string utf16 = "\xFF\xFE";
  for (const char c : text) {
    utf16 += c;
    utf16 += '\0';
  }
  return utf16;
}

std::string HugeLines(const std::string& lines);

TEST(JobTuningTest, EverySpeedUpGivesWhatThePlainSequentialJobGives) {
  const std::string lines = GenerateDatabaseText(1 << 20, 1515, 29);
  // A line that breaks the version 3 record limit once normalised, after more than
  // ten batches went to the database.
  const std::string too_long = "77;" + std::string(12000, '\x85') + "\r\n";
  // Short enough as a line, too long once each of its fields fills a cell of its own.
  std::string many_fields = "78;Many";
  for (int i = 0; i < 5000; ++i) many_fields += ";f";
  many_fields += "\r\n";
  const std::string utf8_and_rejections =
      GenerateDatabaseText(300 << 10, 77, 3) + "12;Caf\xC3\xA9 \xE2\x80\x9Cnoir\xE2\x80\x9D\r\n";
  std::string cr_ends;
  std::string lf_ends;
  for (const char c : lines.substr(0, 400 << 10)) {
    if (c != '\n') cr_ends += c;
    if (c != '\r') lf_ends += c;
  }
  const std::string utf16 = Utf16(lines.substr(0, 300 << 10));
  const std::string utf16_tabs = Utf16(AsExport(lines.substr(0, 200 << 10), '\t'));
  const Scenario scenarios[] = {
      {"completed", lines},
      {"quoted fields and commas", AsExport(lines, ',')},
      {"quoted fields and tabs, UTF-16", utf16_tabs},
      {"quoted fields, cancelled", AsExport(lines, ';'), 5},
      {"CR line ends", cr_ends},
      {"LF line ends", lf_ends},
      {"UTF-16", utf16},
      {"cancelled at the 3rd yield", lines, 3},
      {"cancelled at the 40th yield", lines, 40},
      {"record limit", lines.substr(0, 600 << 10) + too_long + lines.substr(600 << 10)},
      {"aligned record limit", lines.substr(0, 600 << 10) + many_fields + lines.substr(600 << 10)},
      {"line limit", HugeLines(lines)},
      // The reads the workers' blocks are made of end at 1,264 KiB among others: there
      // the line's CR ends one, its LF begins the next.
      {"line limit, CR LF across reads",
       "1;" + std::string((1264 << 10) - 3, 'a') + "\r\n" + lines.substr(0, 200 << 10)},
      {"line limit in UTF-16", Utf16(HugeLines(lines.substr(0, 600 << 10)))},
      {"UTF-8 and many rejections", utf8_and_rejections},
      {"cancelled among many rejections", utf8_and_rejections, 1000},
      {"nothing accepted", "x;Bad\r\ny;Worse\r\n"},
      {"empty", ""},
  };
  JobTuning plain;
  plain.count_first = false;
  plain.workers = 0;
  std::vector<std::pair<const char*, JobTuning>> tunings;
  JobTuning counted = plain;
  counted.count_first = true;
  // The first pass does not yield, so that a cancel lands at the same yield in every run.
  counted.counting_yield_interval = std::chrono::hours(1);
  tunings.emplace_back("counted first", counted);
  JobTuning threads = plain;
  threads.workers = 2;
  threads.parallel_from_bytes = 0;
  tunings.emplace_back("two workers", threads);
  JobTuning all = threads;
  all.count_first = true;
  all.counting_yield_interval = counted.counting_yield_interval;
  all.workers = 3;
  tunings.emplace_back("every speed-up", all);

  for (const bool version3 : {true, false}) {
    for (const Scenario& scenario : scenarios) {
      const JobRecord reference = RunJob(plain, version3, scenario);
      for (const auto& [name, tuning] : tunings) {
        SCOPED_TRACE(std::string(version3 ? "v3 " : "v1 ") + scenario.name + ", " + name);
        ExpectSameJob(reference, RunJob(tuning, version3, scenario));
      }
    }
  }
}

// Lines past the limit of a line: whole lines, then one of 3 MiB, lines, one of 1 MiB
// and a byte, lines again, and a last one of 2 MiB without an end.
std::string HugeLines(const std::string& lines) {
  return lines.substr(0, 300 << 10) + "1;" + std::string(3 << 20, 'a') + "\r\n" +
         lines.substr(300 << 10, 100 << 10) + "2;" + std::string((1 << 20) - 1, 'b') + "\r\n" +
         lines.substr(400 << 10, 100 << 10) + "3;" + std::string(2 << 20, 'c');
}

// The scenarios above must reach what they are named for, or they prove little.
TEST(JobTuningTest, ScenariosEndAsNamed) {
  const std::string lines = GenerateDatabaseText(1 << 20, 1515, 29);
  JobTuning all;
  all.workers = 2;
  all.parallel_from_bytes = 0;
  all.counting_yield_interval = std::chrono::hours(1);
  const std::string too_long = "77;" + std::string(12000, '\x85') + "\r\n";
  EXPECT_EQ(RunJob(all, true, {"", lines}).outcome, JobOutcome::kCompleted);
  EXPECT_EQ(RunJob(all, true, {"", lines, 40}).outcome, JobOutcome::kCancelled);
  const std::string kTooLong = ": Record is too long for the database.";
  std::string many_fields = "78;Many";
  for (int i = 0; i < 5000; ++i) many_fields += ";f";
  const struct {
    const char* name;
    bool version3;
    std::string input;
  } kTooLongCases[] = {
      {"record limit", true, lines.substr(0, 600 << 10) + too_long},
      {"aligned record limit", true, lines.substr(0, 600 << 10) + many_fields},
      {"line limit", false, HugeLines(lines)},
  };
  for (const auto& c : kTooLongCases) {
    SCOPED_TRACE(c.name);
    const JobRecord rejected = RunJob(all, c.version3, {"", c.input});
    EXPECT_EQ(rejected.outcome, JobOutcome::kCompleted);
    EXPECT_TRUE(rejected.messages.empty());
    EXPECT_NE(rejected.log.find(kTooLong), std::string::npos);
  }
  // The exports are read with their separators and quotes: they give the database of
  // the plain text, but for the quote and the separators added to some descriptions.
  const JobRecord commas = RunJob(all, true, {"", AsExport(lines, ',')});
  EXPECT_EQ(commas.outcome, JobOutcome::kCompleted);
  EXPECT_EQ(commas.statuses, RunJob(all, true, {"", lines}).statuses);
  EXPECT_GT(commas.database.size(), RunJob(all, true, {"", lines}).database.size());
}

}  // namespace
}  // namespace corvane
