// Splits the command text into the database path and the switch words behind it; the
// console program's arguments.
#include "program/job/command_line.h"

#include <cctype>
#include <utility>
#include <vector>

#include "program/platform/text_bytes.h"

namespace corvane {
namespace {

// Turns a command given as one text or as an argument array into a path, a version choice and
// requests for help or version text. For one text, SplitWords cuts it into words that remember
// their offset, and ParseCommandLine cuts the path off at the first switch word. For an array,
// ParseConsoleArguments takes the arguments as already split and reports usage errors, and
// WindowCommandLine carries its result over into a CommandLine. Both routes share IsSwitchWord, so
// they agree on what a switch looks like. The functions keep no state between calls.
struct Word {
  std::size_t begin;
  std::string_view text;
};

// Words delimited by spaces outside double quotes.
std::vector<Word> SplitWords(std::string_view text) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) break;
    std::size_t begin = i;
    bool quoted = false;
    // A quote toggles the state anywhere in a word, so a"b c"d is one word; an unclosed quote runs
    // to the end of the text.
    while (i < text.size() && (quoted || text[i] != ' ')) {
      if (text[i] == '"') quoted = !quoted;
      ++i;
    }
    // The text is a view with its quotes kept, so the caller's buffer must outlive the words.
    words.push_back({begin, text.substr(begin, i - begin)});
  }
  return words;
}

// Looks at the shape only, pairs of "/" or "-" and a letter or digit: "-3/n" passes, "/?" and "--"
// do not. Callers decide which letters mean something.
bool IsSwitchWord(std::string_view word) {
  if (word.empty() || word.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < word.size(); i += 2) {
    if (word[i] != '/' && word[i] != '-') return false;
    if (!std::isalnum(static_cast<unsigned char>(word[i + 1]))) return false;
  }
  return true;
}

// The casts to unsigned char matter: std::tolower is undefined for negative char values.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

const char kWindowUsage[] =
    "Usage: corvane [FILE] [/3 | -3 | /1 | -1] [/n | -n]\n"
    "       corvane /? | -h | --help | --version\n"
    "\n"
    "Without FILE the window opens, and Process Database... asks for the file.\n"
    "With FILE the window compiles it at once into BARCODES.DAT in the folder of\n"
    "FILE, reports every rejected line in ERRORS.LOG there, and closes when the job\n"
    "is over. FILE may stand in double quotes.\n"
    "\n"
    "  /3, -3   version 3 database (binary; the default)\n"
    "  /1, -1   version 1 database (text); where both are given, the last one wins\n"
    "  /n, -n   no encryption (the default; accepted for compatibility)\n"
    "\n"
    "Exit status: 0 completed, 1 failed, 2 not completed (cancelled, or no record\n"
    "accepted: the file is empty or every line was rejected).\n";

// A quoted "/?" does not match, because its word still holds the quotes.
CommandTextRequest RequestOfCommandText(std::string_view command_text) {
  for (const Word& word : SplitWords(command_text)) {
    for (const char* help : {"/?", "-h", "--help"}) {
      if (EqualIgnoringCase(word.text, help)) return CommandTextRequest::kHelp;
    }
    if (EqualIgnoringCase(word.text, "--version")) return CommandTextRequest::kVersion;
  }
  return CommandTextRequest::kRun;
}

CommandLine ParseCommandLine(std::string_view command_text) {
  CommandLine result;
  std::string_view text = TrimSpaces(command_text);
  result.given = !text.empty();

  std::size_t path_end = text.size();
  bool behind_path = false;
  for (const Word& word : SplitWords(text)) {
    if (!IsSwitchWord(word.text)) continue;
    if (!behind_path) {
      // In C:\My Files\db.txt /3 the switch begins at 19, so the unquoted path keeps its inner
      // space. Words after this point that are not switches are ignored.
      path_end = word.begin;
      behind_path = true;
    }
    for (std::size_t i = 1; i < word.text.size(); i += 2) {
      char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(word.text[i])));
      if (letter == '3') result.version3 = true;
      if (letter == '1') result.version3 = false;
      // "n" clears the encryption option, which is always clear: nothing to do.
    }
  }
  // Trimming comes before the quotes are dropped, so spaces just inside the quotes stay in the
  // path.
  for (char c : TrimSpaces(text.substr(0, path_end))) {
    if (c != '"') result.path += c;
  }
  return result;
}

ConsoleArguments ParseConsoleArguments(int argc, const char* const* argv) {
  using Action = ConsoleArguments::Action;
  ConsoleArguments result;
  const auto usage_error = [&result](std::string error) {
    result.action = Action::kUsageError;
    result.path.clear();
    result.error = std::move(error);
    return result;
  };
  // A pass of its own, so that a help or version word wins even over a usage error in an earlier
  // argument. Words after "--" are paths and are not looked at.
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") break;
    if (word == "-h" || word == "--help" || word == "/?") {
      result.action = Action::kHelp;
      return result;
    }
    if (word == "--version") {
      result.action = Action::kVersion;
      return result;
    }
  }
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (!options_ended) {
      if (word == "--") {
        // Every word after it is a path, whatever it starts with.
        options_ended = true;
        continue;
      }
      if (IsSwitchWord(word)) {
        for (std::size_t k = 1; k < word.size(); k += 2) {
          const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(word[k])));
          if (letter == '3' || letter == '1') {
            // Later letters overwrite earlier ones, within a word too: "-3/1" ends as version 1.
            result.version3 = letter == '3';
          } else if (letter != 'n') {
            return usage_error("unknown switch '" + std::string(word) + "'");
          }
        }
        continue;
      }
      // Only "-" is tested here, so that absolute paths such as /home/db.txt pass on as files.
      if (word.size() > 1 && word.front() == '-') {
        return usage_error("unknown switch '" + std::string(word) + "'");
      }
    }
    // An empty path marks "no file yet" in the checks below, so an empty argument must not be
    // stored as one.
    if (word.empty()) return usage_error("the file name is empty");
    if (!result.path.empty()) {
      return usage_error("more than one file given: '" + result.path + "' and '" +
                         std::string(word) + "'");
    }
    result.path = word;
  }
  // The error stays empty and version3 keeps what the switches set, which WindowCommandLine can
  // still use.
  if (result.path.empty()) result.action = Action::kUsageError;
  return result;
}

CommandLine WindowCommandLine(const ConsoleArguments& arguments, bool any_argument) {
  CommandLine result;
  result.given = any_argument;
  result.path = arguments.path;
  result.version3 = arguments.version3;
  return result;
}

// The result is a view into command_line that keeps the blanks after the name; an unclosed quote
// leaves it empty.
std::string_view CommandTextAfterProgramName(std::string_view command_line) {
  std::size_t end;
  if (!command_line.empty() && command_line.front() == '"') {
    end = command_line.find('"', 1);
    end = end == std::string_view::npos ? command_line.size() : end + 1;
  } else {
    end = command_line.find_first_of(" \t");
    if (end == std::string_view::npos) end = command_line.size();
  }
  return command_line.substr(end);
}

}  // namespace corvane
