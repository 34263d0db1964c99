// Tests of the look at a job's input before the job starts: the spreadsheet files, the
// separator of the first lines, and the input read again from its first byte after it.
#include "program/job/input_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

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

// A local ZIP entry of name holding data, stored.
std::string ZipEntry(const std::string& name, const std::string& data) {
  auto le16 = [](std::size_t v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; };
  auto le32 = [&](std::size_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  return std::string("PK\x03\x04", 4) + le16(20) + le16(0) + le16(0) + le32(0) + le32(0) +
         le32(data.size()) + le32(data.size()) + le16(name.size()) + le16(0) + name + data;
}

TEST(InputStartTest, InputsThatAreNoTextListAreToldByTheirContent) {
  // Not refused: read by the workbook reader.
  constexpr std::string_view kWorkbook = "(workbook)";
  const std::string kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string kVersion3Header =
      std::string("v2              ") + std::string("\x20\0\0\0\x28\0\0\0\x2C\0\0\0\0\0\0\0", 16);
  const struct {
    std::string start;
    std::string_view refusal;
  } kCases[] = {
      // Workbooks (kWorkbook), other office documents, by their entries, not their names.
      {ZipEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet") +
           ZipEntry("content.xml", "<x/>"),
       kWorkbook},
      {ZipEntry("mimetype", "application/vnd.oasis.opendocument.text"), kOfficeDocumentReason},
      {ZipEntry("[Content_Types].xml", "<Types/>") + ZipEntry("xl/workbook.xml", "<w/>"),
       kWorkbook},
      {ZipEntry("_rels/.rels", "<r/>") + ZipEntry("xl/workbook.xml", "<w/>"), kWorkbook},
      {ZipEntry("[Content_Types].xml", "<Types/>") + ZipEntry("word/document.xml", "<d/>"),
       kOfficeDocumentReason},
      {ZipEntry("products.csv", "12,Tea\r\n"), kZipReason},
      {std::string("PK\x05\x06", 4) + std::string(18, '\0'), kZipReason},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(100, '\0'), kWorkbook},
      // Flat OpenDocument and uncompressed Gnumeric XML, by their root element.
      {kXml + "<office:document xmlns:office=\"urn:oasis\">", kSpreadsheetReason},
      {"\xEF\xBB\xBF" + kXml + "<!-- c -->\n<gnm:Workbook xmlns:gnm=\"x\">", kSpreadsheetReason},
      {std::string(40, ' ') + "<office:document>", kSpreadsheetReason},
      {kXml + "<office:document-content>", {}},
      {kXml + "<products>", {}},
      // Compressed data.
      {std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10), kGzipReason},
      {"BZh91AY&SY", kCompressedReason},
      {std::string("BZh9\x17\x72\x45\x38\x50\x90\0\0\0\0", 14), kCompressedReason},
      {std::string("\xFD"
                   "7zXZ\0\0",
                   8),
       kCompressedReason},
      {std::string("\x28\xB5\x2F\xFD", 4), kCompressedReason},
      // UTF-32, not UTF-16, by its byte-order mark.
      {std::string("\xFF\xFE\0\0"
                   "1\0\0\0",
                   8),
       kUtf32Reason},
      {std::string("\0\0\xFE\xFF\0\0\0"
                   "1",
                   8),
       kUtf32Reason},
      {std::string("\xFF\xFE"
                   "1\0;\0",
                   6),
       {}},
      // A compiled version 3 database.
      {kVersion3Header + "more", kCompiledDatabaseReason},
      {"v2              ;not a header, a record line whose barcode is spaces", {}},
      // Text.
      {"", {}},
      {"PK", {}},
      {"PK;Zip archive tool", {}},
      {"12;Tea\r\n", {}},
      {"BZ;b", {}},
      {"BZh9;Tea\r\n", {}},
      {"BZhang Tea;Green tea\r\n", {}},
  };
  for (const auto& c : kCases) {
    const bool workbook = c.refusal == kWorkbook;
    const std::string_view refusal = workbook ? std::string_view() : c.refusal;
    EXPECT_EQ(InputRefusal(c.start), refusal) << c.start;
    EXPECT_EQ(IsWorkbookStart(c.start), workbook) << c.start;
    for (const Look& look : {LookAtPipe(c.start), LookAtFile(c.start)}) {
      EXPECT_EQ(look.start.refusal, refusal) << c.start;
      EXPECT_EQ(look.start.workbook, workbook) << c.start;
      if (refusal.empty()) {
        EXPECT_TRUE(look.read_after == c.start);
      }
    }
  }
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
      EXPECT_TRUE(look.start.refusal.empty());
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
