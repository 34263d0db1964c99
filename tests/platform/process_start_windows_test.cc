// The quoted command line read back by the system's own parser.
// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/platform/process_start.h"

namespace corvane {
namespace {

// The words that CommandLineToArgvW finds in line (ASCII only).
std::vector<std::string> ParsedWords(const std::string& line) {
  const std::wstring wide(line.begin(), line.end());
  int count = 0;
  wchar_t** words = CommandLineToArgvW(wide.c_str(), &count);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) {
    std::string word;
    for (const wchar_t* c = words[i]; *c != 0; ++c) word += static_cast<char>(*c);
    result.push_back(word);
  }
  LocalFree(words);
  return result;
}

TEST(WindowsCommandLineTest, SystemParserGivesBackEveryArgument) {
  const std::vector<std::string> arguments = {
      "C:\\My Files\\ERRORS.LOG",
      "",
      "plain",
      "say \"hi\"",
      "a\\b\\\\c",
      "C:\\folder\\",
      "a\\\"b",
      "a\\\\\"b",
      "tab\there",
      "\"",
      "\\",
      "\\\\\"\"",
  };
  const std::string program = "C:\\Program Files\\Viewer\\view.exe";
  std::vector<std::string> expected = {program};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(ParsedWords(WindowsCommandLine(program, arguments)), expected);
}

}  // namespace
}  // namespace corvane
