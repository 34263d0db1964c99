// The line reader on its own (line-end cases, every read block size, long lines, the
// scan at every offset, UTF-16 inputs), and the job's line reading over inputs larger
// than its read-ahead.
#include "program/job/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "program/job/main_form.h"
#include "program/platform/memory_file_system.h"
#include "tests/records/printable.h"
#include "tests/support/scripted_window.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::Printable;
using test_support::ReadFile;
using test_support::ScriptedWindow;
using test_support::TempFolder;
using test_support::WriteFile;

constexpr char kStamp[] = "3/9/2024 4:05:06 PM";

// Reads and blocks of size bytes, and lines of at most max_line.
FramingLimits Limits(std::size_t size, std::size_t max_line = kMaxLineLength) {
  FramingLimits limits;
  limits.read_size = size;
  limits.block_size = size;
  limits.max_line = max_line;
  return limits;
}

// Every record of input, read with reads and blocks of the given size, and the final
// position.
std::vector<std::string> ReadAllLines(const std::string& input, std::size_t block_size,
                                      std::int64_t* position = nullptr) {
  MemoryFileSystem fs;
  fs.SetFile("in", input);
  auto file = fs.OpenInput("in");
  LineReader reader(Limits(block_size));
  reader.Start(*file);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) {
    lines.emplace_back();
    reader.ReadRecord(lines.back());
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
      // A UTF-8 byte-order mark at the start is dropped, whatever the first line holds.
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "a;1\r\nb;2",
       {"a;1", "b;2"}},
      {"a byte-order mark alone", "\xEF\xBB\xBF", {}},
      {"a byte-order mark before Windows-1252",
       "\xEF\xBB\xBF"
       "1;Caf\xE9\r\n",
       {"1;Caf\xE9"}},
      {"a byte-order mark past the start", "a\r\n\xEF\xBB\xBF", {"a", "\xEF\xBB\xBF"}},
      {"the start of a mark", "\xEF\xBB;x\r\n", {"\xEF\xBB;x"}},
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

// The input is read into memory that starts on a cache line, whatever the size of the
// read (they grow from small to the block size): the system copies many times slower
// into a buffer a few bytes off one.
TEST(LineReaderTest, ReadsLandOnACacheLine) {
  struct Recorder final : SequentialFile {
    explicit Recorder(std::size_t size) : SequentialFile("recorded"), left(size) {}
    std::int64_t length() const override { return 0; }
    std::size_t Read(char* buffer, std::size_t size) override {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 64, 0u) << "read " << reads;
      ++reads;
      const std::size_t n = std::min(size, left);
      std::fill_n(buffer, n, 'x');
      left -= n;
      return n;
    }
    FileStamp Stamp() override { return {}; }
    std::size_t left;
    int reads = 0;
  };
  Recorder file(3 << 20);
  LineReader reader;
  reader.Start(file);
  std::string text;
  while (reader.TakeText(text, 100000)) {
  }
  EXPECT_EQ(text.size(), std::size_t{3} << 20);
  EXPECT_GT(file.reads, 4);
}

// A line longer than the most is held only in part, its first most + 1 bytes; the
// rest and its end are dropped as they are read, whatever the read size, with the
// skipping hook asked before each read. The position counts every byte.
TEST(LineReaderTest, OverlongLinesAreHeldInPart) {
  const std::string input = "abc\r\n" + std::string(40, 'x') + "\r\nnext\r" + std::string(11, 'y') +
                            "\n" + std::string(30, 'z');
  const std::vector<std::string> kLines = {"abc", std::string(11, 'x'), "next",
                                           std::string(11, 'y'), std::string(11, 'z')};
  for (const std::size_t block : {1, 3, 16, 1 << 20}) {
    SCOPED_TRACE(block);
    MemoryFileSystem fs;
    fs.SetFile("in", input);
    auto file = fs.OpenInput("in");
    LineReader reader(Limits(block, 10));
    int asked = 0;
    reader.set_while_skipping([&] { return ++asked > 0; });
    reader.Start(*file);
    std::vector<std::string> lines;
    while (!reader.AtEnd()) reader.ReadRecord(lines.emplace_back());
    EXPECT_EQ(lines, kLines);
    EXPECT_EQ(reader.position(), static_cast<std::int64_t>(input.size()));
    if (block == 1) {
      EXPECT_GT(asked, 40);
    }
  }
}

// The skipping hook says stop: the input counts as ended where the reading stopped.
TEST(LineReaderTest, SkippingStopsWhenTheHookSaysSo) {
  MemoryFileSystem fs;
  fs.SetFile("in", "a;1\r\n" + std::string(1000, 'x') + "\r\nb;2\r\n");
  auto file = fs.OpenInput("in");
  LineReader reader(Limits(16, 20));
  int asked = 0;
  reader.set_while_skipping([&] { return ++asked < 3; });
  reader.Start(*file);
  std::string line;
  reader.ReadRecord(line);
  EXPECT_EQ(line, "a;1");
  reader.ReadRecord(line);
  EXPECT_EQ(line, std::string(21, 'x'));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.stopped());
  EXPECT_EQ(asked, 3);
  EXPECT_LT(reader.position(), 100);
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
  EXPECT_EQ(form.last_result().errors, 0);
  EXPECT_EQ(form.last_result().records, lines);
  EXPECT_TRUE(ReadFile(dir / "BARCODES.DAT") == expected) << "the database differs";
}

// A file with a byte-order mark and the units in that byte order.
std::string Utf16File(const std::u16string& units, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

class Utf16InputTest : public ::testing::Test {
 protected:
  struct Result {
    std::string database;
    std::string log;
    std::vector<std::string> progress;
  };
  Result Compile(const std::string& input, bool version3) {
    ScriptedWindow window;
    window.version3 = version3;
    MainForm form{window, locale};
    WriteFile(dir / "db.txt", input);
    EXPECT_TRUE(form.RunCompileJob(dir / "db.txt")) << form.last_error() << form.no_record_text();
    return {ReadFile(dir / "BARCODES.DAT"), ReadFile(dir / "ERRORS.LOG"), window.progress};
  }

  TempFolder dir;
  FixedLocale locale{kStamp};
};

// The same text saved as Windows-1252, UTF-16LE and UTF-16BE compiles to the same
// database and the same log. In UTF-16, characters without a Windows-1252 form, unpaired
// surrogates and an odd last byte are dropped.
TEST_F(Utf16InputTest, SameTextInEveryEncodingGivesTheSameDatabase) {
  const std::string windows1252 =
      "4006381333931;Caf\xE9 \x93Noir\x94 \xBD\r\n"
      "12;Tea \x80 5\x99\rabc;Cr\xE8me\n"
      "99;Milk 2\xB0\r\n"
      "5;\xDC"
      "ber; \xA0x\r\n"
      "Soupe \xE0 l'oignon\r\n";
  const std::u16string units =
      u"4006381333931;Caf\u00E9 \u201CNoir\u201D \u00BD\r\n"
      u"12;Tea \u20AC 5\u2122\rabc;Cr\u00E8me\n"
      u"99;Milk 2\u00B0\u2192\r\n" +
      (u"5;" + std::u16string(1, char16_t(0xD83D)) + char16_t(0xDE00) + u"\u00DCber; " +
       char16_t(0xDC00) + u"\u00A0x" + char16_t(0xD800) + u"\r\n") +
      u"Soupe \u00E0 l'oignon\r\n";
  for (const bool version3 : {false, true}) {
    SCOPED_TRACE(version3 ? "version 3" : "version 1");
    const Result expected = Compile(windows1252, version3);
    ASSERT_NE(expected.log.find("Record 6: "), std::string::npos);
    for (const bool big_endian : {false, true}) {
      SCOPED_TRACE(big_endian ? "UTF-16BE" : "UTF-16LE");
      const Result utf16 = Compile(Utf16File(units, big_endian) + "\x41", version3);
      EXPECT_TRUE(utf16.database == expected.database)
          << Printable(utf16.database) << " instead of " << Printable(expected.database);
      EXPECT_EQ(Printable(utf16.log), Printable(expected.log));
    }
  }
}

// Surrogate pairs and CR LF ends cut by read blocks, and the progress, which counts
// input bytes.
TEST_F(Utf16InputTest, CharactersAndLineEndsAcrossReadBlocks) {
  // At each power-of-two boundary from 64 KiB to 2 MiB the two halves of a surrogate
  // pair, or a CR and its LF, stand on either side of it.
  const std::vector<std::size_t> boundaries = {1 << 16, 1 << 17, 1 << 18,
                                               1 << 19, 1 << 20, 1 << 21};
  std::u16string units;
  std::string windows1252;
  const auto file_size = [&] { return 2 + 2 * units.size(); };
  for (std::size_t next = 0, line = 0; next < boundaries.size(); ++line) {
    const std::string number = std::to_string(line);
    units += std::u16string(number.begin(), number.end()) + u";\u00E9";
    windows1252 += number + ";\xE9";
    const std::size_t boundary = boundaries[next];
    if (file_size() + 200 < boundary) {
      units += u"abc\r\n";
      windows1252 += "abc\r\n";
      continue;
    }
    // Up to the unit before the boundary, then the pair or the line end across it.
    const std::size_t fill = (boundary - 2 - file_size()) / 2;
    units += std::u16string(fill, u'x');
    windows1252 += std::string(fill, 'x');
    if (next % 2 == 0) {
      units += std::u16string(1, char16_t(0xD83D)) + char16_t(0xDE00) + u"z\r\n";
      windows1252 += "z\r\n";
    } else {
      units += u"\r\n";
      windows1252 += "\r\n";
    }
    ++next;
  }
  const Result expected = Compile(windows1252, false);
  const std::string input = Utf16File(units, false);
  const Result utf16 = Compile(input, false);
  EXPECT_TRUE(utf16.database == expected.database) << "the databases differ";
  // The last value set after a batch: every input byte consumed.
  ASSERT_GE(utf16.progress.size(), 3u);
  EXPECT_EQ(utf16.progress.front(), "max " + std::to_string(input.size() / 128 + 1));
  EXPECT_EQ(utf16.progress[utf16.progress.size() - 2],
            "value " + std::to_string(input.size() / 128));
}

}  // namespace
}  // namespace corvane
