// The line reader on its own (line-end cases, every read block size, long lines, the
// scan at every offset), and the job's line reading over inputs larger than its
// read-ahead.
#include "program/job/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/job/main_form.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/scripted_window.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::ReadFile;
using test_support::ScriptedWindow;
using test_support::TempFolder;
using test_support::WriteFile;

constexpr char kStamp[] = "3/9/2024 4:05:06 PM";

// Every line of input, read with the given block size, and the final position.
std::vector<std::string> ReadAllLines(const std::string& input, std::size_t block_size,
                                      std::int64_t* position = nullptr) {
  MemoryFileSystem fs;
  fs.SetFile("in", input);
  auto file = fs.OpenInput("in");
  LineReader reader(block_size);
  reader.Start(*file);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) {
    lines.emplace_back();
    reader.ReadLine(lines.back());
  }
  if (position != nullptr) *position = reader.position();
  return lines;
}

TEST(LineReaderTest, LineEndsInEveryBlockSize) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"empty file", "", {}},
      {"CR LF", "a;1\r\nb;2\r\n", {"a;1", "b;2"}},
      {"lone CR", "a;1\rb;2\r", {"a;1", "b;2"}},
      {"lone LF", "a;1\nb;2\n", {"a;1", "b;2"}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"no end on the last line", "a;1\r\nb;2", {"a;1", "b;2"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"a lone CR at the end", "a\r", {"a"}},
      {"NUL bytes are text", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
  };
  for (const Case& c : kCases) {
    for (const std::size_t block : {1, 2, 3, 7, 16, 1 << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
      std::int64_t position = -1;
      EXPECT_EQ(ReadAllLines(c.input, block, &position), c.lines);
      EXPECT_EQ(position, static_cast<std::int64_t>(c.input.size()));
    }
  }
}

TEST(LineReaderTest, LongLinesSpanManyBlocks) {
  const std::string long_line(100000, 'x');
  const std::string input = long_line + "\r\n" + long_line + "y\r" + "z";
  for (const std::size_t block : {4096, 65536, 1 << 20}) {
    EXPECT_EQ(ReadAllLines(input, block),
              (std::vector<std::string>{long_line, long_line + "y", "z"}))
        << block;
  }
}

// The scan of every step width: a line end at each offset of lines up to 40 bytes,
// for each kind of end, with text bytes around it that differ from CR and LF by one bit.
TEST(LineReaderTest, FindLineEndAtEveryOffset) {
  for (const char end : {'\r', '\n'}) {
    for (std::size_t size = 0; size <= 40; ++size) {
      std::string text(size, '\x0c');
      for (std::size_t i = 0; i < size; ++i) text[i] = (i % 2 == 0) ? '\x0c' : '\x8d';
      EXPECT_EQ(FindLineEnd(text.data(), text.data() + size), text.data() + size) << size;
      for (std::size_t at = 0; at < size; ++at) {
        std::string with_end = text;
        with_end[at] = end;
        if (at + 1 < size) with_end[size - 1] = end == '\r' ? '\n' : '\r';
        EXPECT_EQ(FindLineEnd(with_end.data(), with_end.data() + size) - with_end.data(),
                  static_cast<std::ptrdiff_t>(at))
            << size << " " << at;
      }
    }
  }
}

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
