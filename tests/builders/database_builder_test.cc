// Tests of the database builders: whole databases of both versions to the byte, the
// limits of a record and of a database, and failures that must keep the previous
// BARCODES.DAT.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program/builders/record_writer.h"
#include "program/builders/version3_builder.h"
#include "program/layout/database_format.h"
#include "program/platform/job_error.h"
#include "program/platform/output_file.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::OpenFileCount;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

::testing::AssertionResult Mentions(const char* text, const std::string& part) {
  // An AssertionResult rather than a bool makes a failing EXPECT_TRUE print both the message
  // searched and the part it lacks.
  if (std::string(text).find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << text << "\" does not mention \"" << part << "\"";
}

// Builds an expected field with the same EncodeInt32 the format header supplies. The string is
// sized to 4 bytes first because EncodeInt32 writes through a bare pointer.
std::string Int32Bytes(std::int32_t value) {
  std::string bytes(4, '\0');
  EncodeInt32(value, bytes.data());
  return bytes;
}

// The expected header is 32 bytes: a 16-byte name padded with spaces and four 32-bit numbers. The
// first number is 32, where the keys begin right behind the header; the next two are the offsets
// of the pointer table and the text section.
std::string Header(std::int32_t pointer_table, std::int32_t text_section) {
  return std::string("v2              ") + Int32Bytes(32) + Int32Bytes(pointer_table) +
         Int32Bytes(text_section) + Int32Bytes(0);
}

// Eight bytes, the first thing in the text section, so the first record's text starts at relative
// offset 8 even when there are no keys to point at it.
const std::string kPreamble = "       \r";
// A text record is made of 8-byte cells. The first is blank up to its semicolon, and each later
// field is padded so that its closing semicolon or carriage return is the cell's last byte: Tea
// takes 16 bytes in all, Milk and Dairy 24.
const std::string kTeaText = "       ;Tea    \r";
const std::string kMilkText = "       ;Milk   ;Dairy  \r";
// The key 12 as 64 bits, lowest byte first. The explicit length is needed because the literal
// contains zero bytes, at which a plain C string would end.
const std::string kKey12("\x0C\0\0\0\0\0\0\0", 8);
const std::string kOldDatabase = "the previous database\r";

// Gives each test a folder of its own and runs builders there on the real file system, so the
// tests compare the finished file's bytes and the names left in the folder.
class DatabaseBuilderTest : public ::testing::Test {
 protected:
  // The file name is appended directly, so this relies on folder() ending with a path separator.
  std::string DatabasePath() const { return folder_.folder() + kDatabaseFileName; }

  // Builds a database from records in the test's folder and returns its bytes. With
  // parsed, each record goes in with its separator and key, as the batch hands them.
  std::string Build(bool version3, const std::vector<std::string>& records, bool parsed = false) {
    // The two ways of writing must give the same bytes, so a test can call Build twice with the
    // same records and a different parsed flag. With parsed set, a record needs a semicolon and a
    // valid barcode before it.
    auto builder = CreateDatabaseBuilder(SystemFileSystem(), version3, folder_.folder());
    for (const auto& record : records) {
      const std::size_t separator = record.find(';');
      if (parsed) {
        builder->WriteParsedRecord(record, separator,
                                   ParseBarcodeKey(record.substr(0, separator)).value());
      } else {
        builder->WriteRecord(record);
      }
    }
    // Finish puts the database in place. The builder is then destroyed before the temporary files
    // are deleted and the result is read, so it holds nothing open in the folder by then.
    builder->Finish();
    builder.reset();
    DeleteTempFiles();
    return ReadFile(DatabasePath());
  }

  // What the job driver does after every job.
  void DeleteTempFiles() {
    for (const char* name : kTempFileNames)
      SystemFileSystem().DeleteIfPresent(folder_.folder() + name);
  }

  TempFolder folder_;
};

// Two keys fill bytes 32 to 48 and two pointers 48 to 56, so no pad is needed. The preamble ends
// at 64, where Tea starts; its 16 bytes put Milk at 80, and Milk's 24 bytes end the file at 104.
// The key 4294967297 is 2^32 + 1, which sets a bit in both halves of the 64-bit key.
TEST_F(DatabaseBuilderTest, TwoRecordsGiveThe104ByteDatabase) {
  WriteFile(DatabasePath(), kOldDatabase);
  const std::string expected = Header(48, 56) + kKey12 + std::string("\x01\0\0\0\x01\0\0\0", 8) +
                               Int32Bytes(64) + Int32Bytes(80) + kPreamble + kTeaText + kMilkText;
  ASSERT_EQ(expected.size(), 104u);
  EXPECT_EQ(Build(true, {"12;Tea\r", "4294967297;Milk;Dairy\r"}), expected);
  // Build deletes the names in kTempFileNames, so a leftover under a different name would show up
  // here.
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{kDatabaseFileName});
}

// An odd number of 4-byte pointers would leave the text section off an 8-byte boundary. The single
// pointer ends at 44, so a zero word moves the text section to 48 and Tea to 56.
TEST_F(DatabaseBuilderTest, OneRecordGetsThePadWord) {
  const std::string expected =
      Header(40, 48) + kKey12 + Int32Bytes(56) + Int32Bytes(0) + kPreamble + kTeaText;
  ASSERT_EQ(expected.size(), 72u);
  EXPECT_EQ(Build(true, {"12;Tea\r"}), expected);
}

// Without records both tables are empty, so the two offsets coincide at 32 and the 8-byte preamble
// is all that follows the header.
TEST_F(DatabaseBuilderTest, AllRecordsRejectedGivesThe40ByteDatabase) {
  EXPECT_EQ(Build(true, {}), Header(32, 32) + kPreamble);
}

TEST_F(DatabaseBuilderTest, BarcodeSpacesAndDuplicatesKeepEveryRecord) {
  // The same barcode three times (once padded, once with leading zeros), then a blank
  // barcode and an empty description.
  const std::vector<std::string> records = {"12;Tea\r", "  0012  ;Tea\r", "12;Milk;Dairy\r",
                                            "   ;Tea\r", "7;\r"};
  const std::string database = Build(true, records);
  const std::int64_t n = 5;
  // For five records: 32 + 40 bytes of keys + 20 of pointers = 92, padded to 96.
  const std::int64_t base = TextSectionOffset(n);
  std::string expected = Header(32 + 8 * n, static_cast<std::int32_t>(base));
  expected +=
      kKey12 + kKey12 + kKey12 + std::string(8, '\0') + std::string("\x07\0\0\0\0\0\0\0", 8);
  // Running sums of the preamble and the record sizes: 8, then 16, 16, 24 and 16 bytes more. The
  // blank barcode has key 0, and the empty description still takes a full cell.
  for (const std::int64_t relative : {8, 24, 40, 64, 80}) {
    expected += Int32Bytes(static_cast<std::int32_t>(base + relative));
  }
  expected += Int32Bytes(0);
  expected += kPreamble + kTeaText + kTeaText + kMilkText + kTeaText + "       ;       \r";
  EXPECT_EQ(database, expected);
  EXPECT_EQ(Build(true, records, /*parsed=*/true), expected);
}

// TextOffset is where the next record's text will go, relative to the text section, so it starts
// behind the preamble. The empty record must not advance it or count as a record, or later
// pointers would be shifted.
TEST_F(DatabaseBuilderTest, TextOffsetGrowsByEachAlignedRecord) {
  Version3Builder builder(SystemFileSystem(), folder_.folder(), {});
  EXPECT_EQ(builder.TextOffset(), 8);
  builder.WriteRecord("");  // writes nothing
  EXPECT_EQ(builder.TextOffset(), 8);
  builder.WriteRecord("12;Tea\r");
  EXPECT_EQ(builder.TextOffset(), 24);
  builder.WriteRecord("4294967297;Milk;Dairy\r");
  EXPECT_EQ(builder.TextOffset(), 48);
  EXPECT_EQ(builder.record_count(), 2);
  builder.Abandon();
}

// More records than the fix-up handles in one pass, and an odd count.
TEST_F(DatabaseBuilderTest, ManyRecordsGetAbsolutePointersThroughout) {
  const std::int64_t n = 40001;
  {
    auto builder = CreateDatabaseBuilder(SystemFileSystem(), true, folder_.folder());
    for (std::int64_t i = 0; i < n; ++i) {
      builder->WriteRecord(std::to_string(i) + ";" + std::string(i % 20, 'x') + "\r");
    }
    // The builder goes out of scope right after Finish, before the database is read back.
    builder->Finish();
  }
  const std::string database = ReadFile(DatabasePath());
  const std::int64_t base = TextSectionOffset(n);
  // Byte 24 of the header holds the text section's offset: 16 bytes of name and two numbers come
  // before it. Here it is 32 + 12 * 40001 = 480044, padded to 480048.
  ASSERT_EQ(DecodeInt32(database.data() + 24), base);
  std::int64_t offset = base + 8;
  for (std::int64_t i = 0; i < n; ++i) {
    ASSERT_EQ(DecodeInt32(database.data() + 32 + 8 * n + 4 * i), offset) << "record " << i;
    ASSERT_EQ(database.compare(static_cast<std::size_t>(offset), 8, "       ;"), 0);
    // Recomputes the record size independently: one blank cell, then the description and its
    // carriage return rounded up to 8. With i % 20 = 7 they fill 8 bytes exactly; 8 needs 16, and
    // 16 needs 24.
    offset += 8 + (i % 20 < 8 ? 8 : (i % 20 < 16 ? 16 : 24));
  }
  EXPECT_EQ(database.substr(32 + 12 * n, 4), Int32Bytes(0));
  // After the last record the running offset must equal the file size, so nothing trails the text.
  EXPECT_EQ(static_cast<std::int64_t>(database.size()), offset);
}

// Version 1 keeps spaces, barcodes and field widths untouched and adds no header; an empty record
// contributes nothing. The second Build also has to replace the database left by the first.
TEST_F(DatabaseBuilderTest, Version1WritesTheLinesAsTheyCome) {
  WriteFile(DatabasePath(), kOldDatabase);
  const std::string sentinel = std::string(20, ' ') + ";\r";
  EXPECT_EQ(Build(false, {sentinel, "12;Tea\r", "", " 4294967297 ;Milk;Dairy\r"}),
            sentinel + "12;Tea\r" + " 4294967297 ;Milk;Dairy\r");
  // An empty input still gives the sentinel-only database.
  EXPECT_EQ(Build(false, {sentinel}), sentinel);
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{kDatabaseFileName});
}

TEST_F(DatabaseBuilderTest, Version1RunsOfRecordsGoInOnePiece) {
  const std::string records = "12;Tea\r 4294967297 ;Milk;Dairy\r7;Salt\r";
  auto builder = CreateDatabaseBuilder(SystemFileSystem(), false, folder_.folder());
  builder->WriteRecord("1;First\r");
  ASSERT_TRUE(builder->WriteRecords(records));
  builder->Finish();
  EXPECT_EQ(ReadFile(DatabasePath()), "1;First\r" + records);
  // A closed builder takes no run; the caller's one-at-a-time write then fails.
  EXPECT_FALSE(builder->WriteRecords(records));
}

// A job that fails or is cancelled: the driver abandons the builder and deletes the
// temporary files; the previous database must be exactly as before, no file open.
class AbandonedJobTest : public DatabaseBuilderTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    WriteFile(DatabasePath(), kOldDatabase);
    // Counted before a builder exists, as the baseline that ExpectPreviousDatabaseKept compares
    // with.
    open_files_before_ = OpenFileCount();
  }

  void ExpectPreviousDatabaseKept(DatabaseBuilder& builder) {
    // The builder is still alive when the open files are counted, so Abandon itself has to close
    // them; the destructor cannot be what does it.
    builder.Abandon();
    DeleteTempFiles();
    EXPECT_EQ(OpenFileCount(), open_files_before_);
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{kDatabaseFileName});
    EXPECT_EQ(ReadFile(DatabasePath()), kOldDatabase);
  }

  int open_files_before_ = 0;
};

TEST_P(AbandonedJobTest, CancelledJobLeavesThePreviousDatabase) {
  auto builder = CreateDatabaseBuilder(SystemFileSystem(), GetParam(), folder_.folder());
  builder->WriteRecord("12;Tea\r");
  ExpectPreviousDatabaseKept(*builder);
}

TEST_P(AbandonedJobTest, DatabaseThatCannotBeReplacedFailsTheJob) {
  std::filesystem::remove(DatabasePath());
  // A folder that is not empty takes the database's name, so a file cannot be moved over it and
  // Finish has to fail. The file inside shows afterwards that the folder was left alone.
  std::filesystem::create_directory(DatabasePath());
  WriteFile(DatabasePath() + "/inside", "kept");
  auto builder = CreateDatabaseBuilder(SystemFileSystem(), GetParam(), folder_.folder());
  builder->WriteRecord("12;Tea\r");
  try {
    builder->Finish();
    FAIL() << "Finish replaced a folder";
  } catch (const JobError& error) {
    EXPECT_TRUE(Mentions(error.what(), DatabasePath()));
  }
  // Abandon must also work after a Finish that threw, and still release the open files.
  builder->Abandon();
  DeleteTempFiles();
  EXPECT_EQ(OpenFileCount(), open_files_before_);
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{kDatabaseFileName});
  EXPECT_EQ(ReadFile(DatabasePath() + "/inside"), "kept");
}

// Runs each TEST_P once per version, with the version's name in the test name instead of an index.
INSTANTIATE_TEST_SUITE_P(BothVersions, AbandonedJobTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Version3" : "Version1"; });

using Version3LimitTest = AbandonedJobTest;

// "1;" and k bytes: a text record of one cell and ceil((k + 1) / 8) cells.
std::string RecordWithDescription(std::size_t k) { return "1;" + std::string(k, 'a') + "\r"; }

// TEST_F runs this once without a parameter, so GetParam must not be called and the version is
// passed explicitly. With 32751 letters, the text and its carriage return fill 4094 cells, plus
// the blank one: 32760 bytes. One more letter opens another cell and gives 32768.
TEST_F(Version3LimitTest, AlignedRecordOf32760BytesIsTheLongest) {
  std::int64_t record_number = 0;
  // The builder gets a pointer to the number, which the test changes between calls, so the message
  // names the caller's record and not the count of accepted ones. The variable has to outlive the
  // builder.
  auto builder = CreateDatabaseBuilder(SystemFileSystem(), true, folder_.folder(), &record_number);
  record_number = 1;
  builder->WriteRecord(RecordWithDescription(32751));  // 8 + 32752 bytes
  for (const std::size_t k : {std::size_t{32752}, std::size_t{100000}}) {
    ++record_number;
    SCOPED_TRACE(k);
    try {
      builder->WriteRecord(RecordWithDescription(k));
      FAIL() << "record accepted";
    } catch (const JobError& error) {
      // The space after the number keeps record 2 from matching a message about record 20.
      EXPECT_TRUE(Mentions(error.what(), "record " + std::to_string(record_number) + " "));
      EXPECT_TRUE(Mentions(error.what(), "32760"));
      EXPECT_TRUE(Mentions(error.what(), kDatabaseFileName));
    }
  }
  ExpectPreviousDatabaseKept(*builder);
}

// The size must stay strictly below the limit, and the check comes as a record is written, not at
// Finish: the first record makes 72 bytes and passes, the second would make exactly 104.
TEST_F(Version3LimitTest, DatabaseMustStayBelowItsSizeLimit) {
  // The two-record database takes 104 bytes: a limit of 105 admits it, 104 does not.
  {
    Version3Builder::Options options;
    options.database_size_limit = 105;
    Version3Builder builder(SystemFileSystem(), folder_.folder(), options);
    builder.WriteRecord("12;Tea\r");
    builder.WriteRecord("4294967297;Milk;Dairy\r");
    builder.Abandon();
    DeleteTempFiles();
  }
  Version3Builder::Options options;
  options.database_size_limit = 104;
  Version3Builder builder(SystemFileSystem(), folder_.folder(), options);
  builder.WriteRecord("12;Tea\r");
  try {
    builder.WriteRecord("4294967297;Milk;Dairy\r");
    FAIL() << "database reached its limit";
  } catch (const JobError& error) {
    EXPECT_TRUE(Mentions(error.what(), "accepted record 2 "));
    EXPECT_TRUE(Mentions(error.what(), "104"));
  }
  ExpectPreviousDatabaseKept(builder);
}

// Text records back to back in one buffer, as the workers hand them over.
struct TextRun {
  // The views in texts point into this buffer, so a copy of the struct would still refer to the
  // original's bytes.
  std::string buffer;
  std::vector<std::string_view> texts;
  // Each entry is the offset just past a record, counted from the start of the whole buffer.
  std::vector<std::uint32_t> ends;
  std::vector<std::uint64_t> keys;

  // The records [first, first + count) as WriteTextRecords takes them.
  std::string_view Texts(std::size_t first, std::size_t count) const {
    // A record starts where the one before it ends. The count must be at least 1, since the last
    // record's end is looked up at first + count - 1.
    const std::size_t start = first == 0 ? 0 : ends[first - 1];
    return std::string_view(buffer).substr(start, ends[first + count - 1] - start);
  }
};

TextRun MakeTextRun(const std::vector<std::string>& records) {
  TextRun run;
  for (const std::string& record : records) {
    const std::size_t separator = record.find(';');
    const std::string_view rest = std::string_view(record).substr(separator);
    // Allocates the upper bound, lets TextRecordInto fill it, then cuts the string to the size it
    // returned. The input starts at the semicolon because the barcode goes into the keys, not the
    // text.
    std::string text(TextRecordSizeBound(rest.size()), '\0');
    text.resize(TextRecordInto(rest, text.data()));
    run.buffer += text;
    run.ends.push_back(static_cast<std::uint32_t>(run.buffer.size()));
    run.keys.push_back(ParseBarcodeKey(record.substr(0, separator)).value());
  }
  // The views are made in a second pass, since appending to the buffer may move its bytes and
  // leave earlier views dangling.
  std::size_t start = 0;
  for (const std::size_t end : run.ends) {
    run.texts.emplace_back(run.buffer.data() + start, end - start);
    start = end;
  }
  return run;
}

TEST_F(Version3LimitTest, RunsOfTextRecordsGoInWholeOrNotAtAll) {
  std::vector<std::string> records;
  for (int i = 0; i < 700; ++i) {
    records.push_back(std::to_string(i * 7919) + ";Item " + std::string(i % 23, 'x') + ";" +
                      std::to_string(i) + "\r");
  }
  const TextRun run = MakeTextRun(records);
  const std::span<const std::string_view> texts(run.texts);
  const std::span<const std::uint32_t> ends(run.ends);
  const std::span<const std::uint64_t> keys(run.keys);
  const auto total = static_cast<std::int64_t>(records.size());
  // One at a time, and in runs of uneven lengths: the same database, whether the
  // sections are placed at once or joined at the end.
  for (const bool placed : {true, false}) {
    SCOPED_TRACE(placed ? "placed" : "joined");
    Version3Builder::Options options;
    if (placed) options.record_total = total;
    std::string databases[2];
    for (const bool runs : {false, true}) {
      Version3Builder builder(SystemFileSystem(), folder_.folder(), options);
      // Run lengths go 1, 4, 13, 40, 121 and 364, which covers 543 records; the next, 1093, is cut
      // to the remaining 157.
      for (std::size_t i = 0, length = 1; i < texts.size(); i += length, length = length * 3 + 1) {
        length = std::min(length, texts.size() - i);
        if (runs) {
          // The text view starts at the run, but its ends are still counted from the start of the
          // whole buffer; the builder has to allow for that difference.
          ASSERT_TRUE(builder.WriteTextRecords(run.Texts(i, length), ends.subspan(i, length),
                                               keys.subspan(i, length)));
        } else {
          for (std::size_t k = i; k < i + length; ++k) builder.WriteTextRecord(texts[k], keys[k]);
        }
      }
      builder.Finish();
      DeleteTempFiles();
      databases[runs] = ReadFile(DatabasePath());
    }
    // Compared as a bool so that a mismatch does not print two whole databases.
    EXPECT_TRUE(databases[0] == databases[1]);
    EXPECT_EQ(databases[0].size(), static_cast<std::size_t>(Version3DatabaseSize(
                                       total, kTextPreambleSize + std::ssize(run.buffer))));
  }

  // Runs that cannot go in whole: nothing of them is written.
  std::string too_long = "5;" + std::string(kMaxAlignedRecordSize, 'a') + "\r";
  // The oversized record sits between two valid ones, so the valid one ahead of it must not be
  // written either.
  const TextRun with_too_long = MakeTextRun({records[0], too_long, records[1]});
  // Ends that go back: the second record would have a negative size.
  const std::uint32_t back[] = {run.ends[1], run.ends[0], run.ends[2]};
  struct Refusal {
    const char* name;
    std::string_view texts;
    std::span<const std::uint32_t> ends;
    std::span<const std::uint64_t> keys;
    std::int64_t record_total;
    std::int64_t size_limit;
  };
  // Each entry breaks one rule. The views refer to run, with_too_long and back, which must outlive
  // the table.
  const Refusal refusals[] = {
      {"a record above the limit", with_too_long.Texts(0, 3), with_too_long.ends,
       with_too_long.keys, 10, kDatabaseSizeLimit},
      {"ends that go back", run.Texts(0, 3), back, keys.subspan(0, 3), 10, kDatabaseSizeLimit},
      {"more records than laid out for", run.Texts(0, 11), ends.subspan(0, 11), keys.subspan(0, 11),
       10, kDatabaseSizeLimit},
      {"the database at its size limit", run.Texts(0, 3), ends.subspan(0, 3), keys.subspan(0, 3),
       10,
       Version3DatabaseSize(3, kTextPreambleSize + std::ssize(run.texts[0]) +
                                   std::ssize(run.texts[1]) + std::ssize(run.texts[2]))},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    Version3Builder::Options options;
    options.record_total = refusal.record_total;
    options.database_size_limit = refusal.size_limit;
    Version3Builder builder(SystemFileSystem(), folder_.folder(), options);
    // A refused run returns false instead of throwing, and the count and text offset stay at their
    // starting values.
    EXPECT_FALSE(builder.WriteTextRecords(refusal.texts, refusal.ends, refusal.keys));
    EXPECT_EQ(builder.record_count(), 0);
    EXPECT_EQ(builder.TextOffset(), kTextPreambleSize);
    builder.Abandon();
    DeleteTempFiles();
  }
}

TEST_F(Version3LimitTest, MalformedRecordsFailTheJob) {
  auto builder = CreateDatabaseBuilder(SystemFileSystem(), true, folder_.folder());
  // In turn: no semicolon, a barcode of 2^64, one more than 64 bits can hold, and no carriage
  // return at the end.
  for (const char* record : {"12 Tea\r", "18446744073709551616;Tea\r", "12;Tea"}) {
    SCOPED_TRACE(record);
    EXPECT_THROW(builder->WriteRecord(record), JobError);
  }
  // A separator said to be where the record has none, or past its end.
  for (const std::size_t separator : {std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
    EXPECT_THROW(builder->WriteParsedRecord("12;Tea\r", separator, 12), JobError) << separator;
  }
  // Here the separator is right, and the missing carriage return alone must cause the failure.
  EXPECT_THROW(builder->WriteParsedRecord("12;Tea", 2, 12), JobError);
  ExpectPreviousDatabaseKept(*builder);
}

}  // namespace
}  // namespace corvane
