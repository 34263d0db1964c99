// Command-line parsing, caption and count/date formatting.
#include "program/job/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program/job/main_form.h"
#include "program/platform/locale_format.h"

namespace corvane {
namespace {

// Checks the parsing of command text and of separate arguments, the cutting of a program name or
// folder from a string, and the text made of counts and dates. Most tests are tables: a loop hands
// each row's input to the function under test and compares the result field by field, naming the
// row in the parsing tests when a check fails. A window's argument list takes two steps, first
// through the console parser and then through a conversion to the same result type that command
// text gives. The tests share no state, so their order doesn't matter.
struct CommandCase {
  const char* text;
  const char* path;
  // True unless a 1 switch comes last: "-1 /3" gives true, "/3 -1" and the joined "-3/1" give
  // false.
  bool version3;
  // False just for empty or blank text. A switch alone, such as "/3", counts as given although the
  // path is empty.
  bool given;
};

// An unquoted path runs up to the first word that starts a switch, so blanks inside it stay and
// those around it go. A dash or slash within a word, as in "c:\my-data", starts no switch, and
// words after the switches are dropped. Quotes shield " -1" inside a path and are removed.
TEST(CommandLineTest, SplitsPathAndSwitchWords) {
  const CommandCase cases[] = {
      {"C:\\Data\\Barcodes.txt", "C:\\Data\\Barcodes.txt", true, true},
      {"\"C:\\My Data\\list.txt\" /N", "C:\\My Data\\list.txt", true, true},
      {"c:\\data\\db.txt -3/n", "c:\\data\\db.txt", true, true},
      {"c:\\my-data\\db.txt", "c:\\my-data\\db.txt", true, true},
      {"/home/ann/db.txt -1", "/home/ann/db.txt", false, true},
      {"/home/ann/db.txt -1 /3", "/home/ann/db.txt", true, true},
      {"/home/ann/db.txt /3 -1", "/home/ann/db.txt", false, true},
      {"/home/ann/db.txt -3/1", "/home/ann/db.txt", false, true},
      {"  my file.txt  ", "my file.txt", true, true},
      {"db.txt extra words -1 ignored", "db.txt extra words", false, true},
      {"\"/tmp/a -1/x.txt\" -n", "/tmp/a -1/x.txt", true, true},
      {"/3", "", true, true},
      {"-N", "", true, true},
      {"", "", true, false},
      {"    ", "", true, false},
  };
  for (const auto& c : cases) {
    CommandLine parsed = ParseCommandLine(c.text);
    EXPECT_EQ(parsed.path, c.path) << c.text;
    EXPECT_EQ(parsed.version3, c.version3) << c.text;
    EXPECT_EQ(parsed.given, c.given) << c.text;
  }
}

// The window program's text asks for its help or version by a word of its own, in
// either case; the same letters inside a path or in quotes ask for nothing.
TEST(CommandLineTest, HelpAndVersionWordsOfTheWindowsCommandText) {
  using Request = CommandTextRequest;
  // A request may follow a path. For "--version /?", which holds both words, the expected answer
  // is the version.
  const std::pair<const char*, Request> cases[] = {
      {"/?", Request::kHelp},
      {"  -h ", Request::kHelp},
      {"--HELP", Request::kHelp},
      {"c:\\data\\db.txt /?", Request::kHelp},
      {"--version", Request::kVersion},
      {"--version /?", Request::kVersion},
      {"c:\\data\\db.txt", Request::kRun},
      {"c:\\data\\-h.txt", Request::kRun},
      {"\"c:\\my data\\ -h\" /3", Request::kRun},
      {"/3 -n", Request::kRun},
      {"", Request::kRun},
  };
  for (const auto& [text, request] : cases) {
    EXPECT_EQ(RequestOfCommandText(text), request) << text;
  }
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
  // on a match, npos otherwise.
  EXPECT_EQ(std::string_view(kWindowUsage).rfind("Usage: corvane [FILE]", 0), 0u);
}

// Arguments arrive already split, so blanks and quotes in a path are kept here, where command text
// would lose its outer blanks. One bad letter refuses the whole argument: "-3/L" is reported in
// full, not just its "L".
TEST(ConsoleArgumentsTest, TakesEachArgumentAsGiven) {
  using Action = ConsoleArguments::Action;
  const struct {
    std::vector<const char*> args;
    Action action;
    const char* path;
    bool version3;
    // Also empty for usage errors where no file was named, such as no arguments or switches alone,
    // so an empty text doesn't mean success; the action tells.
    const char* error;
  } cases[] = {
      {{"db.txt"}, Action::kCompile, "db.txt", true, ""},
      {{"db.txt", "-1"}, Action::kCompile, "db.txt", false, ""},
      {{"/1", "db.txt"}, Action::kCompile, "db.txt", false, ""},
      {{"db.txt", "-N/1"}, Action::kCompile, "db.txt", false, ""},
      {{"db.txt", "/1", "-3"}, Action::kCompile, "db.txt", true, ""},
      {{"db.txt", "-3/1"}, Action::kCompile, "db.txt", false, ""},
      // The path is the argument, whatever it holds.
      {{"dir/a -3 b/list.txt", "/n"}, Action::kCompile, "dir/a -3 b/list.txt", true, ""},
      {{"say \"hi\".txt"}, Action::kCompile, "say \"hi\".txt", true, ""},
      {{" spaced .txt "}, Action::kCompile, " spaced .txt ", true, ""},
      {{"-"}, Action::kCompile, "-", true, ""},
      {{"/home/ann/db.txt"}, Action::kCompile, "/home/ann/db.txt", true, ""},
      {{"c:\\my-data\\db.txt"}, Action::kCompile, "c:\\my-data\\db.txt", true, ""},
      // "--" ends the switches: a path after it may look like one, or be "--".
      {{"-1", "--", "-3"}, Action::kCompile, "-3", false, ""},
      {{"--", "--help"}, Action::kCompile, "--help", true, ""},
      {{"--", "--"}, Action::kCompile, "--", true, ""},
      {{"--", "/1"}, Action::kCompile, "/1", true, ""},
      {{"--"}, Action::kUsageError, "", true, ""},
      {{"--", "a.txt", "-3"},
       Action::kUsageError,
       "",
       true,
       "more than one file given: 'a.txt' and '-3'"},
      // Usage errors name what is wrong.
      {{"db.txt", "-l"}, Action::kUsageError, "", true, "unknown switch '-l'"},
      {{"-v", "db.txt"}, Action::kUsageError, "", true, "unknown switch '-v'"},
      {{"db.txt", "/v"}, Action::kUsageError, "", true, "unknown switch '/v'"},
      {{"db.txt", "-3/L"}, Action::kUsageError, "", true, "unknown switch '-3/L'"},
      {{"db.txt", "-3x"}, Action::kUsageError, "", true, "unknown switch '-3x'"},
      {{"db.txt", "--verbose"}, Action::kUsageError, "", true, "unknown switch '--verbose'"},
      {{"a.txt", "b.txt"},
       Action::kUsageError,
       "",
       true,
       "more than one file given: 'a.txt' and 'b.txt'"},
      {{""}, Action::kUsageError, "", true, "the file name is empty"},
      {{}, Action::kUsageError, "", true, ""},
      {{"-3", "/n"}, Action::kUsageError, "", true, ""},
      // Help and version win over everything else.
      {{"-h"}, Action::kHelp, "", true, ""},
      {{"db.txt", "--help"}, Action::kHelp, "", true, ""},
      {{"/?"}, Action::kHelp, "", true, ""},
      {{"-l", "/?"}, Action::kHelp, "", true, ""},
      {{"--version"}, Action::kVersion, "", true, ""},
      {{"a.txt", "b.txt", "--version"}, Action::kVersion, "", true, ""},
  };
  for (const auto& c : cases) {
    // The program name fills slot 0, so a row without arguments gives a count of 1. No null
    // pointer ends this array, so the parser has to stop at the count.
    std::vector<const char*> argv = {"corvane-cli"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string shown;
    // Brackets make blanks and empty arguments visible: one empty argument shows as "[]", no
    // arguments as nothing.
    for (const char* arg : c.args) shown += std::string("[") + arg + "]";
    const ConsoleArguments parsed =
        ParseConsoleArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(parsed.action, c.action) << shown;
    EXPECT_EQ(parsed.path, c.path) << shown;
    EXPECT_EQ(parsed.version3, c.version3) << shown;
    EXPECT_EQ(parsed.error, c.error) << shown;
  }
}

// The Linux window takes its arguments as corvane-cli does; switches without a path
// leave the file to the dialog.
TEST(CommandLineTest, TheWindowTakesItsArgumentsOneByOne) {
  const auto window = [](std::vector<const char*> argv) {
    argv.insert(argv.begin(), "corvane");
    const int argc = static_cast<int>(argv.size());
    // The conversion is told separately whether there were arguments, since the console parser
    // reports a usage error both for none and for switches alone, while the window must tell these
    // apart.
    return WindowCommandLine(ParseConsoleArguments(argc, argv.data()), argc > 1);
  };
  const CommandLine none = window({});
  EXPECT_FALSE(none.given);
  // The path itself contains " -1" and quotes, so it must come through whole, with the version set
  // by the second argument alone.
  const CommandLine path = window({"/data/list -1 \"old\".txt", "-1"});
  EXPECT_TRUE(path.given);
  EXPECT_EQ(path.path, "/data/list -1 \"old\".txt");
  EXPECT_FALSE(path.version3);
  const CommandLine switches = window({"-1"});
  EXPECT_TRUE(switches.given);
  EXPECT_EQ(switches.path, "");
  EXPECT_FALSE(switches.version3);
}

// A quoted name ends at its closing quote, an unquoted one at the first blank or tab. What follows
// keeps its leading blank, and an unclosed quote takes everything.
TEST(CommandLineTest, WindowsCommandLineLosesTheProgramName) {
  const struct {
    const char* command_line;
    const char* rest;
  } cases[] = {
      {"\"C:\\Program Files\\Corvane\\corvane.exe\" C:\\db.txt /3", " C:\\db.txt /3"},
      {"\"C:\\Program Files\\Corvane\\corvane.exe\"\"C:\\My Data\\db.txt\"",
       "\"C:\\My Data\\db.txt\""},
      {"corvane.exe \"C:\\My Data\\db.txt\" /n", " \"C:\\My Data\\db.txt\" /n"},
      {"corvane.exe\t-3", "\t-3"},
      {"corvane.exe", ""},
      {"\"corvane.exe", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandTextAfterProgramName(c.command_line), c.rest) << c.command_line;
  }
}

// The separator stays on the folder, so a file name can be appended directly; a bare name gives an
// empty folder.
TEST(WorkFolderTest, CutsAtLastSeparator) {
  EXPECT_EQ(WorkFolderOf("/home/ann/db.txt"), "/home/ann/");
  EXPECT_EQ(WorkFolderOf("db.txt"), "");
  EXPECT_EQ(WorkFolderOf("/db.txt"), "/");
#ifdef _WIN32
  EXPECT_EQ(WorkFolderOf("c:\\data\\db.txt"), "c:\\data\\");
#else
  // Elsewhere a backslash is an ordinary character of a file name, so no folder is found.
  EXPECT_EQ(WorkFolderOf("c:\\data\\db.txt"), "");
#endif
}

TEST(FormatTest, CountsGroupDigitsInThrees) {
  const struct {
    std::int64_t value;
    const char* count;
    // Differs from the count only at zero, where it is empty.
    const char* record_number;
  } cases[] = {
      {0, "0", ""},
      {7, "7", "7"},
      {999, "999", "999"},
      {1000, "1,000", "1,000"},
      {1234, "1,234", "1,234"},
      {999999, "999,999", "999,999"},
      {1234567, "1,234,567", "1,234,567"},
      {-5, "-5", "-5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatCount(c.value, ","), c.count);
    EXPECT_EQ(FormatRecordNumber(c.value, ","), c.record_number);
  }
  EXPECT_EQ(FormatCount(1234567, "."), "1.234.567");
}

TEST(FormatTest, GeneralDateOfTheCLocale) {
  std::tm t{};
  // Years count from 1900 and months from 0, so 124 and 2 mean March 2024.
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 9;
  t.tm_hour = 16;
  t.tm_min = 5;
  t.tm_sec = 6;
  EXPECT_EQ(FormatGeneralDateC(t), "3/9/2024 4:05:06 PM");
  // Hour 0 shows as 12 AM; the one second keeps this from being exact midnight, which is written
  // differently.
  t.tm_hour = 0;
  t.tm_min = 0;
  t.tm_sec = 1;
  EXPECT_EQ(FormatGeneralDateC(t), "3/9/2024 12:00:01 AM");
  t.tm_hour = 12;
  EXPECT_EQ(FormatGeneralDateC(t), "3/9/2024 12:00:01 PM");
  // At exactly midnight the time is left out and the date stands alone.
  t.tm_hour = 0;
  t.tm_sec = 0;
  EXPECT_EQ(FormatGeneralDateC(t), "3/9/2024");
}

}  // namespace
}  // namespace corvane
