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

// Parses the command text (the arguments as one text). Switches match in either case;
// the path keeps its case.
CommandLine ParseCommandLine(std::string_view command_text);

// The arguments argv[1..] joined by single spaces.
std::string JoinArguments(int argc, const char* const* argv);

// What follows the program's name in a Windows command line (GetCommandLine): the
// name ends at its closing double quote when it starts with one, otherwise at the first
// space or tab.
std::string_view CommandTextAfterProgramName(std::string_view command_line);

// "Corvane Diru 2.2.0".
std::string WindowCaption();

}  // namespace corvane
