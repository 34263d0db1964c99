// The job's line reading over inputs larger than its read-ahead: line ends at every
// offset of a scan step and on both sides of read block boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/job/main_form.h"
#include "tests/support/scripted_window.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::ReadFile;
using test_support::ScriptedWindow;
using test_support::TempFolder;
using test_support::WriteFile;

constexpr char kStamp[] = "3/9/2024 4:05:06 PM";

TEST(LineReaderTest, EveryLineEndIsFoundWhereverItFalls) {
  // Lines of 3 to 42 bytes with CR LF, CR and LF ends in turn. Ahead of each
  // power-of-two boundary from 64 KiB to 2 MiB a line is cut so that its CR is the
  // last byte before the boundary and its LF the first behind it; ahead of 3 MiB, a
  // lone CR is.
  const std::vector<std::size_t> boundaries = {1 << 16, 1 << 17, 1 << 18, 1 << 19,
                                               1 << 20, 1 << 21, 3 << 20};
  const char* const kEnds[] = {"\r\n", "\r", "\n"};
  std::string input;
  std::string expected(20, ' ');
  expected += ";\r";
  std::size_t next_boundary = 0;
  int lines = 0;
  while (next_boundary < boundaries.size()) {
    std::string line = std::to_string(lines) + ";";
    const std::size_t boundary = boundaries[next_boundary];
    const char* end = kEnds[lines % 3];
    if (input.size() + line.size() + 100 >= boundary) {
      // This line's CR goes just before the boundary.
      line.append(boundary - 1 - input.size() - line.size(), 'b');
      end = boundary == (3u << 20) ? "\r" : "\r\n";
      ++next_boundary;
    } else {
      line.append(1 + lines % 37, 'a');
    }
    input += line + end;
    expected += line + "\r";
    ++lines;
  }
  // The last line ends at the end of the file, without a line end.
  input += "9;z";
  expected += "9;z\r";
  ++lines;

  TempFolder dir;
  ScriptedWindow window;
  window.version3 = false;
  FixedLocale locale{kStamp};
  MainForm form{window, locale};
  WriteFile(dir / "db.txt", input);
  ASSERT_TRUE(form.RunCompileJob(dir / "db.txt"));
  EXPECT_EQ(form.state().ErrorCount, 0);
  EXPECT_EQ(form.state().RecordCount, lines);
  EXPECT_TRUE(ReadFile(dir / "BARCODES.DAT") == expected) << "the database differs";
}

}  // namespace
}  // namespace corvane
