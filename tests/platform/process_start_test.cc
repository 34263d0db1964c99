// The Windows command line that carries a program's arguments as they are.
#include "program/platform/process_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(WindowsCommandLineTest, EachArgumentReachesTheProgramAsItIs) {
  const struct {
    std::string program;
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      // The log viewer's command, as the window has always started it.
      {"notepad.exe", {"C:\\My Files\\ERRORS.LOG"}, R"(notepad.exe "C:\My Files\ERRORS.LOG")"},
      {"notepad.exe", {"C:\\data\\ERRORS.LOG"}, R"(notepad.exe "C:\data\ERRORS.LOG")"},
      {"p", {}, "p"},
      {"p", {""}, R"(p "")"},
      {"p", {"a", "b c"}, R"(p "a" "b c")"},
      {"p", {"say \"hi\""}, R"(p "say \"hi\"")"},
      // Backslashes are literal, except before a double quote, the closing one too.
      {"p", {"a\\b\\\\c"}, R"(p "a\b\\c")"},
      {"p", {"C:\\folder\\"}, R"(p "C:\folder\\")"},
      {"p", {"a\\\"b"}, R"(p "a\\\"b")"},
      {"p", {"a\\\\\"b"}, R"(p "a\\\\\"b")"},
      {"p", {"tab\there"}, "p \"tab\there\""},
      // A program name is quoted only when it must be.
      {"C:\\Program Files\\Viewer\\view.exe", {"x"}, R"("C:\Program Files\Viewer\view.exe" "x")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowsCommandLine(c.program, c.arguments), c.line);
  }
}

}  // namespace
}  // namespace corvane
