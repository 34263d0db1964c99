// Where records end, through whole jobs: the rule of quoted cells over line ends with
// each of its bounds, and the same records at every block edge, whichever way the job
// runs (sequential, counting first, workers, the fast way for plain lines on and off).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/job/main_form.h"
#include "program/platform/memory_file_system.h"
#include "tests/records/printable.h"
#include "tests/support/scripted_window.h"

namespace corvane {
namespace {

using test_support::Printable;
using test_support::ScriptedWindow;

constexpr char kInput[] = "work/db.txt";

struct JobResult {
  JobOutcome outcome = JobOutcome::kNone;
  std::int64_t records = 0;
  std::int64_t errors = 0;
  std::string database;
  std::string log;
  std::vector<std::string> statuses;
  std::vector<std::string> progress;
};

JobResult RunJob(const std::string& input, bool version3, const JobTuning& tuning) {
  MemoryFileSystem memory;
  memory.SetFile(kInput, input);
  memory.SetFile("work/BARCODES.DAT", "previous database");
  ScriptedWindow window;
  window.version3 = version3;
  FixedLocale locale;
  MainForm form(window, locale, memory);
  form.set_tuning(tuning);
  form.RunCompileJob(kInput);
  JobResult result;
  result.outcome = form.last_outcome();
  result.records = form.last_result().records;
  result.errors = form.last_result().errors;
  result.database = memory.Contents("work/BARCODES.DAT");
  if (memory.Exists("work/ERRORS.LOG")) result.log = memory.Contents("work/ERRORS.LOG");
  result.statuses = window.statuses;
  result.progress = window.progress;
  return result;
}

// The plain sequential job, the reference of every other way.
JobTuning Sequential(std::size_t max_line = kMaxLineLength) {
  JobTuning tuning;
  tuning.count_first = false;
  tuning.workers = 0;
  tuning.framing.max_line = max_line;
  return tuning;
}

std::string Lines(const std::string& line, int count, const char* end = "\r\n") {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + end;
  return text;
}

// The rule of quoted cells over line ends, case by case. Where the lines join, the
// input gives the database and the log of one line holding the record (the line ends
// as spaces); either way the job counts records, not lines.
TEST(RecordFramingTest, QuotedCellsOverLineEnds) {
  struct Case {
    const char* name;
    std::string input;
    // The input as lines that need no joining, where the lines join; empty otherwise.
    std::string joined;
    std::int64_t records;
    // A part of the version 3 log, where it matters.
    std::string log_part;
    std::size_t max_line = kMaxLineLength;
  };
  const std::string max_lines = "1;\"a\r\n" + Lines("b", 254) + "c\"\r\n";
  std::string max_lines_joined = "1;\"a";
  for (int i = 0; i < 254; ++i) max_lines_joined += " b";
  max_lines_joined += " c\"\r\n";
  const Case kCases[] = {
      {"a cell of two lines", "4006381333986;\"Line one\r\nLine two\";Multi;5\r\n7;x\r\n",
       "4006381333986;\"Line one Line two\";Multi;5\r\n7;x\r\n", 2, ""},
      {"every cell quoted, LF ends", "\"4006381333986\";\"Line one\nLine two\";\"Multi\";\"5\"\n",
       "\"4006381333986\";\"Line one Line two\";\"Multi\";\"5\"\n", 1, ""},
      {"lone CR ends and an empty line", "1;\"a\r\rb\rc\";x\r2;y\r", "1;\"a  b c\";x\r2;y\r", 2,
       ""},
      {"commas", "12,\"Tea\r\ngreen\",x\r\n13,y\r\n", "12,\"Tea green\",x\r\n13,y\r\n", 2, ""},
      {"each line converted on its own", "1;\"Caf\xC3\xA9\r\nCr\xE8me\"\r\n",
       "1;\"Caf\xE9 Cr\xE8me\"\r\n", 1, ""},
      {"a text line that closes the cell", "1;\"open\r\nabc;x\"\r\n", "1;\"open abc;x\"\r\n", 1,
       ""},
      {"rejected: quoted with spaces, numbered once", "x;\"a\r\nb\"\r\ny;bad\r\n1;ok\r\n",
       "x;\"a b\"\r\ny;bad\r\n1;ok\r\n", 3,
       "Record 1: Barcode field is non-numeric. Record omitted from output file.\r\n"
       "\"x;\"a b\"\"\r\n\r\nRecord 2: "},
      {"256 lines", max_lines, max_lines_joined, 1, ""},
      {"257 lines", "1;\"a\r\n" + Lines("b", 255) + "c\"\r\n", "", 257, ""},
      {"a record of the most bytes", "1;\"aaaaa\r\nbb\"\r\n", "1;\"aaaaa bb\"\r\n", 1, "", 12},
      {"a byte more", "1;\"aaaaaa\r\nbb\"\r\n", "", 2, "", 12},
      {"a line over the limit", "1;\"a\r\n" + std::string(13, 'b') + "\"\r\n", "", 2, "", 12},
      {"a line that starts like a record", "1;\"open\r\n2;next\"\r\n", "", 2, ""},
      {"a quoted number with spaces", "1;\"open\r\n \" 22 \" ;next\"\r\n", "", 2, ""},
      {"the end of the input", "1;\"never closed\r\nmore text", "", 2, ""},
      {"a closing quote and other text", "1;\"a\r\nb\" c;d\r\n", "", 2,
       "Record 2: Barcode field is non-numeric. Record omitted from output file.\r\n"
       "\"b\" c;d\"\r\n"},
  };
  for (const Case& c : kCases) {
    for (const bool version3 : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (version3 ? ", version 3" : ", version 1"));
      const JobResult result = RunJob(c.input, version3, Sequential(c.max_line));
      EXPECT_EQ(result.records, c.records);
      if (!c.joined.empty()) {
        const JobResult joined = RunJob(c.joined, version3, Sequential(c.max_line));
        EXPECT_EQ(result.records, joined.records);
        EXPECT_EQ(Printable(result.database), Printable(joined.database));
        EXPECT_EQ(Printable(result.log), Printable(joined.log));
      }
      if (version3 && !c.log_part.empty()) {
        EXPECT_NE(result.log.find(c.log_part), std::string::npos) << Printable(result.log);
      }
    }
  }
}

// Inputs whose records end at every place of a block: mixed CR, LF and CR LF ends,
// lines just under, at and over the line limit right after each kind of end, and
// quoted cells over line ends. Every way of running the job, with blocks and reads of
// 1 to 64 bytes, gives the database, log, outcome and counts of the sequential job
// with its usual blocks, and the status texts and progress of the sequential job with
// the same blocks.
TEST(RecordFramingTest, EveryBlockEdgeGivesTheSameRecords) {
  constexpr std::size_t kMaxLine = 24;
  const char* const kEnds[] = {"\r\n", "\r", "\n"};
  std::string mixed;
  int n = 0;
  for (const char* end : kEnds) {
    for (const std::size_t size : {kMaxLine - 1, kMaxLine, kMaxLine + 1}) {
      for (const char* after : kEnds) {
        const std::string barcode = std::to_string(1000 + n++) + ";";
        mixed += barcode + "x" + end;
        mixed += barcode + std::string(size - barcode.size(), 'd') + after;
      }
    }
  }
  const std::string quoted = "11;\"one\r\ntwo\";3\r\n12;\"a\rb\nc\";4\n\"13\";\"x\r\n\r\ny\"\r\n" +
                             std::string("14;\"open\r\n15;next\r\n16;\"bad\r\nclose\" x\r\n") +
                             "17;\"" + std::string(kMaxLine, 'l') + "\r\nz\"\r\n18;\"tail\r\nend";
  const std::string inputs[] = {mixed, quoted, quoted + "\r\n" + mixed, mixed + quoted};

  std::vector<std::pair<std::string, JobTuning>> tunings;
  for (const bool count_first : {false, true}) {
    for (const int workers : {0, 2}) {
      for (const bool fast_lines : {true, false}) {
        if (workers == 0 && !fast_lines) continue;
        JobTuning tuning = Sequential(kMaxLine);
        tuning.count_first = count_first;
        tuning.workers = workers;
        tuning.parallel_from_bytes = 0;
        tuning.fast_lines = fast_lines;
        tunings.emplace_back(std::string(count_first ? "counted first" : "not counted") + ", " +
                                 std::to_string(workers) + " workers" +
                                 (fast_lines ? "" : ", no fast lines"),
                             tuning);
      }
    }
  }
  for (std::size_t i = 0; i < std::size(inputs); ++i) {
    for (const bool version3 : {true, false}) {
      const JobResult reference = RunJob(inputs[i], version3, Sequential(kMaxLine));
      ASSERT_GT(reference.records, 10);
      for (std::size_t block = 1; block <= 64; ++block) {
        JobTuning small = Sequential(kMaxLine);
        small.framing.read_size = block;
        small.framing.block_size = block;
        const JobResult sequential = RunJob(inputs[i], version3, small);
        for (const auto& [name, tuning] : tunings) {
          SCOPED_TRACE("input " + std::to_string(i) + (version3 ? ", v3, " : ", v1, ") + name +
                       ", blocks of " + std::to_string(block));
          JobTuning tuned = tuning;
          tuned.framing.read_size = block;
          tuned.framing.block_size = block;
          const JobResult result = RunJob(inputs[i], version3, tuned);
          EXPECT_EQ(result.outcome, reference.outcome);
          EXPECT_EQ(result.records, reference.records);
          EXPECT_EQ(result.errors, reference.errors);
          EXPECT_EQ(Printable(result.database), Printable(reference.database));
          EXPECT_EQ(Printable(result.log), Printable(reference.log));
          EXPECT_EQ(result.statuses, sequential.statuses);
          EXPECT_EQ(result.progress, sequential.progress);
          if (HasFailure()) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvane
