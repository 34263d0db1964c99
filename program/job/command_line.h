// The command line of both programs: an optional database path, then switch words.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

struct CommandLine {
  // The database path: the text before the first switch word, trimmed, double quotes
  // removed. Empty when the command line starts with a switch or is blank.
  std::string path;
  // The job's version from "/3" "-3" (true) and "/1" "-1" (false); the last one wins.
  bool version3 = true;
  // True when the command text held anything but spaces.
  bool given = false;
};

// What a command text asks of the window program: a job (or the window), its help or
// its version. "/?", "-h" and "--help" ask for the help, "--version" for the version,
// as words of their own anywhere in the text (outside double quotes, in either case);
// the first such word wins.
enum class CommandTextRequest { kRun, kHelp, kVersion };
CommandTextRequest RequestOfCommandText(std::string_view command_text);

// The help of the window program, corvane: its command line, what it does with and
// without a file, and its exit status. Lines end with "\n".
extern const char kWindowUsage[];

// Parses the command text (the arguments as one text). Switches match in either case;
// the path keeps its case.
CommandLine ParseCommandLine(std::string_view command_text);

// The command line of corvane-cli, taken from its arguments as the system hands them:
// the one argument that is not a switch is the path, whatever it holds.
struct ConsoleArguments {
  enum class Action { kCompile, kHelp, kVersion, kUsageError };
  Action action = Action::kCompile;
  // kCompile: the database path and the job's version.
  std::string path;
  bool version3 = true;
  // kUsageError: what is wrong, naming the argument; empty when no path was given.
  std::string error;
};

// Switch words: "/3" "-3" "/1" "-1" "/n" "-n" in either case, also run together
// ("-3/n"); "-h", "--help" and "/?" ask for the help, "--version" for the version (the
// first such word wins over everything else). Any other argument that starts with "-"
// (but "-" alone), or that is made of "/" and letter pairs like a switch word, is an
// unknown switch. "--" ends the switches: every argument after it is the path.
ConsoleArguments ParseConsoleArguments(int argc, const char* const* argv);

// The window's command line where the system hands the program its arguments one by
// one (Linux): taken as corvane-cli takes them (arguments, ParseConsoleArguments of
// them), given when there was any argument. Switches without a path leave the path
// empty: the window then asks for the file. REQUIRES: arguments asks for no help or
// version and names no usage error (switches without a path are none here).
CommandLine WindowCommandLine(const ConsoleArguments& arguments, bool any_argument);

// What follows the program's name in a Windows command line (GetCommandLine): the
// name ends at its closing double quote when it starts with one, otherwise at the first
// space or tab.
std::string_view CommandTextAfterProgramName(std::string_view command_line);

}  // namespace corvane
