// The workers' fast way for plain lines (JobTuning::fast_lines) gives what the reference
// way gives, byte for byte: the database, the log, the outcome, the counts and the
// status texts, in version 3 (counted first or not) and version 1. The inputs are the
// text databases of the repository and generated lines at each place where a line
// stops being plain, alone and mixed at every offset of the blocks the workers take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "program/job/main_form.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/scripted_window.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::ScriptedWindow;

constexpr char kInput[] = "work/db.txt";
constexpr std::string_view kCrLf = "\r\n";

// What a job leaves behind and showed on its way.
struct JobResult {
  JobOutcome outcome = JobOutcome::kNone;
  std::int64_t records = 0;
  std::int64_t errors = 0;
  std::string error;
  std::string database;
  std::string log;
  std::vector<std::string> statuses;
  std::vector<std::string> messages;
  std::vector<std::string> notes;
};

JobResult RunJob(const std::string& input, bool version3, JobTuning tuning) {
  MemoryFileSystem memory;
  memory.SetFile(kInput, input);
  memory.SetFile("work/BARCODES.DAT", "previous database");
  ScriptedWindow window;
  window.version3 = version3;
  // The log's time stamps are fixed: two runs give the same log.
  FixedLocale locale;
  MainForm form(window, locale, memory);
  form.set_tuning(tuning);
  form.RunCompileJob(kInput);
  JobResult result;
  result.outcome = form.last_outcome();
  result.records = form.last_result().records;
  result.errors = form.last_result().errors;
  result.error = form.last_error();
  result.database = memory.Contents("work/BARCODES.DAT");
  if (memory.Exists("work/ERRORS.LOG")) result.log = memory.Contents("work/ERRORS.LOG");
  result.statuses = window.statuses;
  result.messages = window.messages;
  result.notes = window.notes;
  return result;
}

// text with every byte outside printable ASCII (and the backslash) as \xHH.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

// Empty when fast and reference are the same; otherwise their sizes and the first
// offset at which they differ, with a few bytes of each around it, a '|' before it.
std::string Difference(const std::string& fast, const std::string& reference) {
  if (fast == reference) return {};
  const auto at = static_cast<std::size_t>(
      std::mismatch(
          fast.begin(),
          fast.begin() + static_cast<std::ptrdiff_t>(std::min(fast.size(), reference.size())),
          reference.begin())
          .first -
      fast.begin());
  const std::size_t from = at < 16 ? 0 : at - 16;
  auto around = [&](const std::string& text) {
    return Escaped(std::string_view(text).substr(std::min(from, text.size()), at - from)) + " | " +
           Escaped(std::string_view(text).substr(std::min(at, text.size()), 24));
  };
  return std::to_string(fast.size()) + " bytes with fast lines, " +
         std::to_string(reference.size()) + " without; first difference at offset " +
         std::to_string(at) + ":\n  fast:      " + around(fast) +
         "\n  reference: " + around(reference);
}

struct Tuning {
  const char* name;
  bool version3;
  bool count_first;

  // Two workers that take even the smallest input.
  JobTuning OnTwoWorkers() const {
    JobTuning tuning;
    tuning.workers = 2;
    tuning.parallel_from_bytes = 0;
    tuning.count_first = count_first;
    return tuning;
  }
};

constexpr Tuning kTunings[] = {
    {"version 3, counted first", true, true},
    {"version 3", true, false},
    {"version 1", false, false},
};

// Runs the job over input with fast lines and without, under each tuning, with two
// workers that take even the smallest input; false when any of them differ.
bool SameJobWithFastLines(const std::string& input) {
  bool same = true;
  for (const Tuning& t : kTunings) {
    SCOPED_TRACE(t.name);
    JobTuning tuning = t.OnTwoWorkers();
    tuning.fast_lines = false;
    const JobResult reference = RunJob(input, t.version3, tuning);
    tuning.fast_lines = true;
    const JobResult fast = RunJob(input, t.version3, tuning);
    const std::string database = Difference(fast.database, reference.database);
    const std::string log = Difference(fast.log, reference.log);
    EXPECT_TRUE(database.empty()) << "BARCODES.DAT: " << database;
    EXPECT_TRUE(log.empty()) << "ERRORS.LOG: " << log;
    EXPECT_EQ(fast.outcome, reference.outcome);
    EXPECT_EQ(fast.records, reference.records);
    EXPECT_EQ(fast.errors, reference.errors);
    EXPECT_EQ(fast.error, reference.error);
    EXPECT_EQ(fast.statuses, reference.statuses);
    EXPECT_EQ(fast.messages, reference.messages);
    EXPECT_EQ(fast.notes, reference.notes);
    same = same && database.empty() && log.empty() && fast.outcome == reference.outcome &&
           fast.records == reference.records && fast.errors == reference.errors &&
           fast.error == reference.error && fast.statuses == reference.statuses &&
           fast.messages == reference.messages && fast.notes == reference.notes;
  }
  return same;
}

struct Input {
  std::string name;
  std::string text;
};

// The files of folder (of the source tree) whose names end in suffix, in name order.
std::vector<Input> Files(const std::string& folder, const std::string& suffix = "") {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(CORVANE_SOURCE_DIR) + "/" + folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with(suffix)) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Input> inputs;
  for (const auto& path : paths) {
    inputs.push_back(
        {folder + "/" + path.filename().string(), test_support::ReadFile(path.string())});
  }
  return inputs;
}

std::vector<Input> Fixtures() {
  std::vector<Input> inputs = Files("examples", ".txt");
  for (Input& input : Files("tests/job/spreadsheet_exports")) {
    // The spreadsheet files are among them: refused alike, or not.
    if (!input.name.ends_with(".sh")) inputs.push_back(std::move(input));
  }
  // A corpus file's first byte picks the fuzzer's version; the rest is the input.
  for (Input& input : Files("fuzz/corpus/compile_job")) {
    if (!input.text.empty()) input.text.erase(0, 1);
    inputs.push_back(std::move(input));
  }
  return inputs;
}

// Lines (without their ends) at each place where a line stops being plain.
std::vector<std::string> BoundaryLines() {
  std::vector<std::string> lines;
  // Every byte in the barcode, right after the first ';', in the middle and at the end
  // of the description and of a further field, and alone or beside letters as the
  // description. CR and LF end the line there.
  for (int b = 0; b < 256; ++b) {
    const std::string c(1, static_cast<char>(b));
    for (const std::string& line : {
             "12" + c + "34;Plain description;Field",
             "1234;" + c + "Plain description;Field",
             "1234;Plain " + c + " description;Field",
             "1234;Plain description" + c + ";Field",
             "1234;Plain description;Fi" + c + "eld",
             "1234;Plain description;Field" + c,
             "1234;" + c,
             "1234;ab" + c + "cd",
         }) {
      lines.push_back(line);
    }
  }
  const std::vector<std::string> kFixed[] = {
      // Separators and spaces.
      {";1234;Desc",        "1234;;Desc",
       "1234;Desc;;Field",  "1234;Desc;;;Field",
       "1234;Desc;",        "1234;Desc;Field;",
       "1234;Desc;;",       "1234;Desc ",
       "1234;Desc;Field ",  "1234;Desc  ",
       "1234;Desc\xA0",     "1234;Desc \xA0",
       "1234;Desc\xA0 ",    "1234;Desc;Field \xA0",
       "1234  ;Desc",       "1234;  Desc",
       "1234  ;  Desc",     "12  34;Desc",
       "1234;De  sc",       "1234;Desc;  Field",
       "1234;Desc  ;Field", "1234; ",
       "1234;  ",           "1234; ;x"},
      // Quotes.
      {"\"1234\";Desc", "1234;\"Desc\"", "1234;De\"sc", "1234;Desc\"", "\"1234;Desc",
       "1234;\"De;sc\";x", "1234;\"\"\"\"", "\"", "1234;Desc;\"Field\"", "12\"34;Desc",
       "\"12\"\"34\";Desc", "1234;\"Desc\";\"a;b\"\"c\""},
      // Code tokens and brackets.
      {"1234;a_b", "1234;_", "1234;x_", "1234;_N01 x", "1234;x _N32", "1234;x_n01", "1234;_N04",
       "1234;_N0", "1234;_N01", "1234;x_N01y", "1234;__N01", "1234;_N0_N01", "1234;Desc;_N32",
       "1234;[a]", "1234;a[b", "1234;]", "1234;[", "1234;Desc;[x]"},
      // Hyphens.
      {"1234;a - b", "1234;a -b", "1234;a- b", "1234;a -/b", "1234;a-/b", "1234;-", "1234; -",
       "1234;- ", "1234;a -", "1234;a - ", "1234;a  -  b", "1234;a - - b", "1234; - ", "1234;-/",
       "1234;a -;x", "1234;Desc;a - b"},
      // UTF-8, valid and not.
      {"1234;Caf\xC3\xA9", "1234;Gar\xC3\xA7on", "1234;Smile \xF0\x9F\x98\x80 x",
       "1234;Caf\xC3\xA9;Gar\xC3\xA7on", "1234;Caf\xC3\xA9 \xC3 x", "1234;\xC3\xA9\xFF\xC3\xA9",
       "1234;\xE2\x82", "1234;\xC0\xAF", "1234;\xE2\x80\x9CQuoted\xE2\x80\x9D",
       "1234;No-break\xC2\xA0",
       "12\xC3\xA9"
       "34;x",
       "1234;\xF0\x9F\x98"},
      // Barcodes.
      {";x", "   ;x", " 1234;x", "1234 ;x", " 1234 ;x", "18446744073709551615;x",
       "18446744073709551616;x", "99999999999999999999;x", "00000000000000001234;x",
       "00000000000000000000;x", "000000000000000000001;x", "12a4;x", "a;x", "1234x;x", "-1;x",
       "+1;x", "1.5;x", "1234\t;x"},
      // No description.
      {"123;", "123;;x", "123", "123;;", ""},
  };
  for (const auto& group : kFixed) lines.insert(lines.end(), group.begin(), group.end());
  lines.emplace_back("1234;\0x", 7);
  // Barcodes of 1 to 20 digits.
  for (std::size_t n = 1; n <= 20; ++n) {
    lines.push_back(std::string("98765432109876543210").substr(0, n) + ";Digits");
  }
  // Fractions at every place.
  for (const std::string f : {"1/2", "3/4", "1/4"}) {
    for (const std::string& line : {
             "1234;a " + f + " b",
             "1234;a-" + f + "b",
             "1234;a -" + f,
             "1234;" + f,
             "1234; " + f,
             "1234;a " + f,
             "1234;a " + f.substr(0, 2),
             "1234;a-" + f.substr(0, 2),
             f + ";x",
             "1234;a " + f + ";x",
             "1234;x;" + f,
             "1234;x; " + f,
             "1234;a  " + f,
             "1234;a 1" + f,
             "1234;a " + f + "/4",
             "1234;a -" + f + " - b",
             "1234;" + f + f,
         }) {
      lines.push_back(line);
    }
  }
  // Plain lines of every length up to 70, and around the scans' 16-byte steps, each also
  // with a tail that ends the plain way right at its end.
  const std::string text = "1234;Plain text for every length and place in the block; more of it";
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  for (const std::size_t n : {95, 96, 97, 127, 128, 129, 255, 256, 257}) lengths.push_back(n);
  for (const std::size_t n : lengths) {
    std::string plain;
    while (plain.size() < n) plain += text;
    plain.resize(n);
    for (const char* tail : {"", " ", "\xE9", "\"", "_N01", " 1/2", " -", "\xA0", "  x", "[",
                             "\x01", ";", "\xC3\xA9"}) {
      lines.push_back(plain + tail);
    }
  }
  // Long lines: 4,000 bytes, and 33,000, too long for a version 3 record once aligned.
  lines.push_back("1234;" + std::string(3995, 'w'));
  lines.push_back("1234;" + std::string(32995, 'w'));
  lines.push_back("1234;" + std::string(32748, 'w'));
  // Short enough as read, too long once each byte becomes " degrees".
  lines.push_back("1234;" + std::string(4090, '\xB0'));
  return lines;
}

// lines, each ended by end, with a filler line of 2 to 18 bytes before each that moves
// the next one to another offset; shift turns the fillers' lengths.
std::string Mixed(const std::vector<std::string>& lines, std::string_view end, int shift = 0) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += "5;" + std::string((i + static_cast<std::size_t>(shift)) % 17, 'f');
    text += end;
    text += lines[i];
    text += end;
  }
  return text;
}

std::string Replaced(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

std::vector<Input> LinesAlone() {
  std::vector<Input> inputs;
  for (const std::string& line : BoundaryLines()) {
    // Without an end, the line ends where the input does; the mixed inputs have the
    // line ends.
    inputs.push_back({Escaped(line.substr(0, 60)), line});
  }
  return inputs;
}

std::vector<Input> LinesMixed() {
  const std::vector<std::string> lines = BoundaryLines();
  const std::string mixed = Mixed(lines, kCrLf);
  std::string long_mixed;
  for (int shift = 0; long_mixed.size() < (700 << 10); ++shift) {
    long_mixed += Mixed(lines, shift % 2 == 0 ? kCrLf : std::string_view("\n"), shift);
  }
  std::string unended = mixed;
  unended.resize(unended.size() - 2);
  return {
      {"CR LF", mixed},
      {"LF", Mixed(lines, "\n")},
      {"CR", Mixed(lines, "\r", 5)},
      {"last line without an end", unended},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + mixed},
      {"byte-order mark and plain lines",
       "\xEF\xBB\xBF"
       "1234;Plain\r\n5678;Caf\xC3\xA9\r\n"},
      {"several blocks", long_mixed},
      {"commas", Replaced(mixed, ';', ',')},
      {"tabs", Replaced(mixed, ';', '\t')},
      {"commas, several blocks", Replaced(long_mixed, ';', ',')},
  };
}

struct InputSet {
  const char* name;
  std::vector<Input> (*make)();
};

void PrintTo(const InputSet& set, std::ostream* out) { *out << set.name; }

class FastLinesTest : public ::testing::TestWithParam<InputSet> {};

TEST_P(FastLinesTest, GiveTheJobOfTheReferenceWay) {
  // A fault in the fast way shows in many inputs; a few are enough to read.
  constexpr int kReported = 5;
  int differing = 0;
  const std::vector<Input> inputs = GetParam().make();
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    if (!SameJobWithFastLines(input.text) && ++differing == kReported) {
      ADD_FAILURE() << "stopped after " << kReported << " inputs that differ";
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FastLinesTest,
                         ::testing::Values(InputSet{"Fixtures", Fixtures},
                                           InputSet{"LinesAlone", LinesAlone},
                                           InputSet{"LinesMixed", LinesMixed}),
                         [](const auto& info) { return std::string(info.param.name); });

// The generated inputs reach what they are there for: the mixed lines are accepted and
// rejected in every version, the exports are read with their separators, and the long
// input takes several of the workers' blocks.
TEST(FastLinesInputsTest, ReachWhatTheyAreFor) {
  const std::vector<Input> mixed = LinesMixed();
  auto text = [&](std::string_view name) {
    return std::find_if(mixed.begin(), mixed.end(), [&](const Input& i) { return i.name == name; })
        ->text;
  };
  EXPECT_GT(text("several blocks").size(), std::size_t{3} * (256 << 10));
  for (const Tuning& t : kTunings) {
    SCOPED_TRACE(t.name);
    const JobTuning tuning = t.OnTwoWorkers();
    const JobResult result = RunJob(text("CR LF"), t.version3, tuning);
    EXPECT_EQ(result.outcome, JobOutcome::kCompleted);
    EXPECT_GT(result.errors, 100);
    EXPECT_GT(result.records - result.errors, result.records / 2);
    EXPECT_TRUE(result.notes.empty());
    EXPECT_EQ(RunJob(text("commas"), t.version3, tuning).notes,
              std::vector<std::string>{"Reading fields separated by commas."});
    EXPECT_EQ(RunJob(text("tabs"), t.version3, tuning).notes,
              std::vector<std::string>{"Reading fields separated by tabs."});
  }
}

}  // namespace
}  // namespace corvane
