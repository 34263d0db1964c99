// Tests of the look at a job's input before the job starts: the spreadsheet files, the
// separator of the first lines, and the input read again from its first byte after it.
#include "program/job/input_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "program/platform/memory_file_system.h"

namespace corvane {
namespace {

// A pipe: read once, a few bytes at a time.
class PipeFile final : public SequentialFile {
 public:
  explicit PipeFile(std::string bytes) : SequentialFile("pipe"), bytes_(std::move(bytes)) {}
  std::int64_t length() const override { return 0; }
  std::size_t Read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, bytes_.size() - next_, std::size_t{4093}});
    std::memcpy(buffer, bytes_.data() + next_, n);
    next_ += n;
    return n;
  }
  FileStamp Stamp() override { return {}; }
  bool CanReadAgain() const override { return false; }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

std::string ReadAll(SequentialFile& file) {
  std::string all;
  char buffer[5000];
  while (const std::size_t n = file.Read(buffer, sizeof buffer)) all.append(buffer, n);
  return all;
}

struct Look {
  InputStart start;
  std::string read_after;
};

Look LookAtPipe(const std::string& bytes) {
  MemoryFileSystem unused;
  std::unique_ptr<SequentialFile> input = std::make_unique<PipeFile>(bytes);
  Look look;
  look.start = LookAtInputStart(unused, "pipe", input);
  look.read_after = ReadAll(*input);
  return look;
}

Look LookAtFile(const std::string& bytes) {
  MemoryFileSystem memory;
  memory.SetFile("db.txt", bytes);
  std::unique_ptr<SequentialFile> input = memory.OpenInput("db.txt");
  Look look;
  look.start = LookAtInputStart(memory, "db.txt", input);
  look.read_after = ReadAll(*input);
  return look;
}

TEST(InputStartTest, TellsSpreadsheetFilesByTheirFirstBytes) {
  EXPECT_TRUE(IsSpreadsheetStart(std::string("PK\x03\x04", 4)));
  EXPECT_TRUE(IsSpreadsheetStart("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest"));
  EXPECT_FALSE(IsSpreadsheetStart("PK"));
  EXPECT_FALSE(IsSpreadsheetStart("PK;Zip archive tool"));
  EXPECT_FALSE(IsSpreadsheetStart("\xD0\xCF\x11\xE0"));
  EXPECT_FALSE(IsSpreadsheetStart(""));
  const Look look = LookAtPipe(std::string("PK\x03\x04", 4) + std::string(100, 'x'));
  EXPECT_TRUE(look.start.spreadsheet);
}

// What was read to look at the first lines is read again by the job, of a pipe too,
// and a UTF-16 input has its lines looked at decoded.
TEST(InputStartTest, TheJobReadsTheInputFromItsFirstByteAfterTheLook) {
  std::string commas;
  for (int i = 0; i < 3000; ++i) commas += "\"" + std::to_string(i) + "\",\"Tea; green\"\r\n";
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string("12\tTea\r\n13\tMilk\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  const struct {
    std::string bytes;
    char separator;
  } kInputs[] = {{"", ';'}, {"12;Tea", ';'}, {commas, ','}, {utf16, '\t'}};
  for (const auto& input : kInputs) {
    for (const Look& look : {LookAtPipe(input.bytes), LookAtFile(input.bytes)}) {
      EXPECT_FALSE(look.start.spreadsheet);
      EXPECT_EQ(look.start.separator, input.separator);
      EXPECT_TRUE(look.read_after == input.bytes) << look.read_after.size();
    }
  }
}

// First lines longer than what a pipe has held back: a file is read on to the sample's
// end and opened again; a pipe's separator comes from the lines held.
TEST(InputStartTest, LongFirstLinesAreNotHeldWhole) {
  // The reads of a pipe hold the look-ahead and at most one more block of the reader.
  const std::string bytes = "1;" + std::string(3 * kInputLookAheadBytes, 'x') + "\r\n" +
                            "2,a\r\n3,b\r\n" + std::string(2 * kInputLookAheadBytes, 'y');
  const Look file = LookAtFile(bytes);
  EXPECT_EQ(file.start.separator, ',');
  EXPECT_TRUE(file.read_after == bytes);
  const Look pipe = LookAtPipe(bytes);
  EXPECT_EQ(pipe.start.separator, ';');
  EXPECT_TRUE(pipe.read_after == bytes);
}

}  // namespace
}  // namespace corvane
