// The Windows command line, built on every system so that its tests run everywhere.
#include "program/platform/process_start.h"

#include <cstddef>

namespace corvane {
namespace {

void AppendWord(const std::string& word, bool always_quoted, std::string& line) {
  if (!always_quoted && !word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
    line += word;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a double quote follows them.
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

}  // namespace

std::string WindowsCommandLine(const std::string& program,
                               const std::vector<std::string>& arguments) {
  std::string line;
  AppendWord(program, false, line);
  for (const std::string& argument : arguments) {
    line += ' ';
    AppendWord(argument, true, line);
  }
  return line;
}

}  // namespace corvane
