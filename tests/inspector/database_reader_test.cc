// Tests of the database reader: the databases the job writes read back as valid with
// every record, damaged files give their first fault at its offset, dump lines, the
// keys of version 1 barcodes, and fetching records by offset.
#include "program/inspector/database_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "program/builders/record_writer.h"
#include "program/inspector/dump_line.h"
#include "program/inspector/record_fetcher.h"
#include "program/layout/database_format.h"
#include "program/platform/fault_injecting_file_system.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/compile_database.h"
#include "tests/support/system_error_text.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::CompileDatabase;
using test_support::MissingFileReason;
using test_support::TempFolder;
using test_support::WriteFile;

// Encodes through the layout's own function, so a test can put a header word or pointer into a
// file as the job would store it; negative values are allowed, for the damage tests.
std::string Int32Bytes(std::int32_t value) {
  std::string bytes(4, '\0');
  EncodeInt32(value, bytes.data());
  return bytes;
}

// One 8-byte entry of the key table, in the byte order the layout's encoder gives it.
std::string KeyBytes(std::uint64_t key) {
  std::string bytes(8, '\0');
  EncodeKeyEntry(key, bytes.data());
  return bytes;
}

// A version 3 file laid out from text records as they are given, right or wrong.
std::string RawVersion3(const std::vector<std::pair<std::uint64_t, std::string>>& records) {
  // The header and the table sizes follow from the count alone, so a wrong record still gets right
  // offsets around it.
  const auto n = static_cast<std::int64_t>(records.size());
  const auto header = EncodeHeader(n);
  std::string keys;
  std::string pointers;
  std::string text = kTextPreamble;
  for (const auto& [key, record] : records) {
    keys += KeyBytes(key);
    // Pointers count from the start of the file, and text already holds the 8-byte preamble. With
    // two records the text section starts at 56, so the first pointer is 56 + 8 = 64 and the
    // second, after a 16-byte record, 80.
    pointers += Int32Bytes(static_cast<std::int32_t>(TextSectionOffset(n) + text.size()));
    text += record;
  }
  // An odd count leaves the 4-byte pointers short of a multiple of 8. One record has its pointer
  // at 40 and a zero pad word at 44, so the text section starts at 48.
  if (PointerTablePadSize(n) != 0) pointers += Int32Bytes(0);
  return std::string(header.data(), header.size()) + keys + pointers + text;
}

// The record that opens a version 1 file: 20 spaces, the separator and the CR make 22 bytes, so
// the first real record starts at offset 22.
const std::string kSentinel = std::string(20, ' ') + ";\r";
// Version 3 text comes in 8-byte cells, each field ending in the last byte of a cell: a blank
// first field, then "Tea" padded to seven bytes and the CR, 16 bytes in all. The database constant
// below is built from these strings during static initialization, so they must stay defined above
// it.
const std::string kTea = "       ;Tea    \r";
const std::string kMilk = "       ;Milk   ;Dairy  \r";
// The two-record database of the layout's example, byte by byte.
const std::string kTwoRecords = RawVersion3({{12, kTea}, {4294967297, kMilk}});

// What one reading gave, kept apart from the reader so that tests can compare it after the reader
// and its source are gone. Records read before a fault stay in dump and offsets.
struct ReadOutcome {
  std::vector<std::string> dump;  // dump lines without their LF
  std::vector<std::int64_t> offsets;
  std::optional<DatabaseFault> fault;
  DatabaseLayout layout = DatabaseLayout::kVersion3;
};

// Reads bytes to the end or to the first fault and checks on the way what holds for either:
// numbers run from 1 without a gap, and the reader's count equals the records it handed out. Bytes
// of neither layout make the constructor throw, so they need a test of their own.
ReadOutcome ReadAll(const std::string& bytes, const DatabaseReader::Options& options = {}) {
  MemoryDatabaseSource source("db", bytes);
  DatabaseReader reader(source, options);
  ReadOutcome outcome;
  outcome.layout = reader.layout();
  DatabaseRecord record;
  std::int64_t number = 0;
  while (reader.Next(record)) {
    EXPECT_EQ(record.number, ++number);
    std::string line;
    // With false the fraction and symbol bytes stay as stored, so the expected lines contain bytes
    // such as 0x04 and not "3/4".
    AppendDumpLine(reader.layout(), record.key, record.text, false, line);
    EXPECT_EQ(line.back(), '\n');
    // Back() is checked first, so dropping the last character cannot hide a missing line end.
    line.pop_back();
    outcome.dump.push_back(line);
    outcome.offsets.push_back(record.offset);
  }
  EXPECT_EQ(reader.records_read(), number);
  outcome.fault = reader.fault();
  // Reading on after the end or a fault reads nothing more.
  EXPECT_FALSE(reader.Next(record));
  return outcome;
}

TEST(DatabaseReaderTest, ExamplesOfTheLayoutReadBack) {
  // 32 bytes of header, 16 of keys, 8 of pointers, 8 of preamble, then records of 16 and 24 bytes:
  // 104. The offsets expected below rest on this sum.
  ASSERT_EQ(kTwoRecords.size(), 104u);
  ReadOutcome two = ReadAll(kTwoRecords);
  // The message dereferences the fault, which is sound because the streamed part runs only when
  // the check fails, that is, when there is a fault.
  EXPECT_FALSE(two.fault) << two.fault->what;
  EXPECT_EQ(two.dump, (std::vector<std::string>{"12;Tea", "4294967297;Milk;Dairy"}));
  EXPECT_EQ(two.offsets, (std::vector<std::int64_t>{64, 80}));

  const std::string one = RawVersion3({{12, kTea}});
  // A single record needs the pad word: 32 + 8 + 4 + 4 + 8 puts it at 56, and its 16 bytes end the
  // file at 72.
  ASSERT_EQ(one.size(), 72u);
  EXPECT_EQ(ReadAll(one).dump, std::vector<std::string>{"12;Tea"});
  EXPECT_EQ(ReadAll(one).offsets, std::vector<std::int64_t>{56});
}

// What the job writes, through its whole pipeline, for both layouts.
TEST(DatabaseReaderTest, DatabasesOfTheJobAreValidWithEveryRecord) {
  // The layouts get separate expectations because version 3 stores the barcode as a number and
  // version 1 as text: "  0012  " dumps as 12 from the one and unchanged from the other. In both,
  // the line without a barcode is gone, the empty field of "Milk;;Dairy" is dropped and records
  // with equal barcodes stay in input order.
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> version3;  // dump lines
    std::vector<std::string> version1;
  } kCases[] = {
      {"examples",
       "12;Tea\r\n4294967297;Milk;Dairy\r\n",
       {"12;Tea", "4294967297;Milk;Dairy"},
       {"12;Tea", "4294967297;Milk;Dairy"}},
      {"odd count", "1;a\n2;b\n3;c\n", {"1;a", "2;b", "3;c"}, {"1;a", "2;b", "3;c"}},
      {"duplicates and padding",
       "  0012  ;Tea\n12;Milk;;Dairy\n7; \n12;1234567;12345678\n;x\n",
       {"12;Tea", "12;Milk;Dairy", "7;", "12;1234567;12345678"},
       {"  0012  ;Tea", "12;Milk;Dairy", "7;", "12;1234567;12345678"}},
      {"control bytes",
       "5;Pipe 3-3/4\" _N01 x\n",
       {"5;Pipe 3-\x04 \x08x"},
       {"5;Pipe 3-\x04 \x08x"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const bool version3 : {true, false}) {
      const std::string database = CompileDatabase(version3, c.input);
      // The layout is not passed in: the reader has to recognize it from the bytes.
      const ReadOutcome outcome = ReadAll(database);
      EXPECT_EQ(outcome.layout, version3 ? DatabaseLayout::kVersion3 : DatabaseLayout::kVersion1);
      EXPECT_FALSE(outcome.fault) << outcome.fault->offset << ": " << outcome.fault->what;
      EXPECT_EQ(outcome.dump, version3 ? c.version3 : c.version1);
    }
  }
}

// A job that accepts no record keeps the previous database, but databases without a
// record exist (the builders still make them when fed none): the 40-byte version 3 file
// with empty tables, and the version 1 sentinel alone. They are valid and hold nothing.
TEST(DatabaseReaderTest, DatabaseWithoutRecordsIsValidAndEmpty) {
  for (const bool version3 : {true, false}) {
    SCOPED_TRACE(version3 ? "version 3" : "version 1");
    MemoryFileSystem files;
    auto builder = CreateDatabaseBuilder(files, version3, "");
    // The version 1 builder is handed its sentinel like any record; without this call the file
    // would lack the 22 bytes that the reader demands at its start.
    if (!version3) builder->WriteRecord(kVersion1SentinelRecord);
    builder->Finish();
    const std::string database = files.Contents(kDatabaseFileName);
    // Version 3 without records is the 32-byte header and the 8-byte preamble; the empty tables
    // need no pad word.
    EXPECT_EQ(database.size(), version3 ? 40u : 22u);
    if (!version3) {
      EXPECT_EQ(database, kSentinel);
    }
    const ReadOutcome outcome = ReadAll(database);
    EXPECT_FALSE(outcome.fault);
    EXPECT_TRUE(outcome.dump.empty());
  }
}

// The two layouts hold the same fields: where the barcode is a plain number, the dump
// of version 3 (fields taken out of their cells) equals the stored line of version 1.
// (Spaces that end a field's content cannot be told from its padding in version 3, so
// no field here ends with one.)
TEST(DatabaseReaderTest, BothLayoutsDumpTheSameFieldsOfMixedRecords) {
  std::string input;
  // A fixed seed gives the same records on every run, so a failure can be repeated. The shift by
  // 33 keeps the high bits, as the low bits of such a generator repeat in short cycles.
  std::uint64_t state = 7;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  };
  // Six bytes hold the longest piece, the five characters of "3-3/4", and its NUL.
  const char kPieces[][6] = {"a", "b c", "1/2", "_N01", "x", "  ", "3-3/4", "\x7F", "[", "zz"};
  for (int line = 1; line <= 2000; ++line) {
    // Multiples of 7919 are distinct and have no leading zeros, so the number printed from a
    // version 3 key equals the text stored in version 1.
    input += std::to_string(line * 7919ull) + ";";
    const std::uint32_t fields = 1 + next() % 4;
    for (std::uint32_t f = 0; f < fields; ++f) {
      if (f > 0) input += ";";
      const std::uint32_t pieces = 1 + next() % 12;
      for (std::uint32_t p = 0; p < pieces; ++p) {
        const char* piece = kPieces[next() % 10];
        // A last piece of spaces becomes "zz". This also keeps a field of one piece from being
        // blank.
        input += p + 1 == pieces && piece[0] == ' ' ? "zz" : piece;
      }
    }
    input += "\r\n";
  }
  const ReadOutcome version3 = ReadAll(CompileDatabase(true, input));
  const ReadOutcome version1 = ReadAll(CompileDatabase(false, input));
  ASSERT_FALSE(version3.fault) << version3.fault->offset << ": " << version3.fault->what;
  ASSERT_FALSE(version1.fault) << version1.fault->offset << ": " << version1.fault->what;
  // Equal dumps alone would not show a record lost from both layouts, so the count is checked as
  // well.
  EXPECT_EQ(version3.dump.size(), 2000u);
  EXPECT_EQ(version3.dump, version1.dump);
}

// One damaged file and the fault it must give; offset counts from the start of the file.
struct Damage {
  const char* name;
  std::string bytes;
  std::int64_t offset;
  const char* words;  // in the fault's description
};

// Overwrites in place, so that later offsets stay as they were as long as put fits within bytes.
// The parameter is a copy: the shared database it is called with is not changed.
std::string With(std::string bytes, std::size_t at, const std::string& put) {
  bytes.replace(at, put.size(), put);
  return bytes;
}

// A case without a fault ends this helper at once, since its later checks read the fault; the
// cases after it are then not run, though the calling test goes on.
void ExpectFaults(const std::vector<Damage>& cases) {
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadOutcome outcome = ReadAll(c.bytes);
    ASSERT_TRUE(outcome.fault.has_value());
    EXPECT_EQ(outcome.fault->offset, c.offset) << outcome.fault->what;
    EXPECT_NE(outcome.fault->what.find(c.words), std::string::npos) << outcome.fault->what;
  }
}

TEST(DatabaseReaderTest, DamagedVersion3GivesItsFirstFault) {
  const std::string& db = kTwoRecords;                // records at 64 (16 bytes) and 80 (24 bytes)
  const std::string one = RawVersion3({{12, kTea}});  // pad word at 44, record at 56
  // 8 + 32751 + 1 = 32760 bytes, the longest record allowed.
  const std::string longest = "       ;" + std::string(32751, 'a') + "\r";
  // 8 + 32759 + 1 = 32768 bytes, the next whole number of cells, so that the length is its only
  // fault.
  const std::string too_long = "       ;" + std::string(32759, 'a') + "\r";
  // A case must pass the checks before the one it aims at. For a text section past the end, the
  // pointer table offset 96 still lies in the file after 8 whole keys, and 128 = 96 + 8 * 4 agrees
  // with it, so the fault falls on the word at 24. A CR put at 95 ends a cell and so ends record 2
  // early, leaving 8 bytes from 96. An overlong record is reported by its length when another
  // follows, and by its missing CR when it is last.
  ExpectFaults({
      {"header text", With(db, 5, "x"), 5, "\"v2\" and fourteen spaces"},
      {"file ends in the header", db.substr(0, 20), 20, "inside the 32-byte header"},
      {"key table offset", With(db, 16, Int32Bytes(33)), 16, "key table offset is 33"},
      {"pointer table not after whole keys", With(db, 20, Int32Bytes(52)), 20,
       "pointer table offset is 52"},
      {"pointer table offset negative", With(db, 20, Int32Bytes(-8)), 20,
       "pointer table offset is -8"},
      {"pointer table past the end", With(db, 20, Int32Bytes(1000)), 20, "beyond the end"},
      {"text section offset", With(db, 24, Int32Bytes(64)), 24,
       "text section offset is 64, not 56"},
      {"text section past the end", With(With(db, 20, Int32Bytes(96)), 24, Int32Bytes(128)), 24,
       "no room for the 8-byte preamble"},
      {"zero word", With(db, 28, Int32Bytes(1)), 28, "last header word is 1"},
      {"pointer not a multiple of 8", With(db, 48, Int32Bytes(65)), 48, "not a multiple of 8"},
      {"first pointer not after the preamble", With(db, 48, Int32Bytes(72)), 48,
       "right after the preamble, at 64"},
      {"pointers not increasing", With(db, 52, Int32Bytes(64)), 52, "not above the pointer before"},
      {"pointer negative", With(db, 52, Int32Bytes(-8)), 52, "not above the pointer before"},
      {"pointer outside the file", With(db, 52, Int32Bytes(104)), 52, "beyond the end of the file"},
      {"pad word", With(one, 44, Int32Bytes(1)), 44, "pad word"},
      {"preamble", With(db, 57, "x"), 57, "seven spaces and a CR"},
      {"preamble CR", With(db, 63, " "), 63, "seven spaces and a CR"},
      {"first field", With(db, 66, "x"), 66, "first field of record 1"},
      {"non-space padding of the first field", With(db, 64, std::string(1, '\0')), 64,
       "first field of record 1"},
      {"foreign byte in the padding", With(db, 75, std::string(1, '\0')), 75,
       "byte 0x00 in record 1"},
      {"byte above 127", With(db, 90, "\xE9"), 90, "byte 0xE9 in record 2"},
      {"separator inside a cell", With(db, 73, ";"), 73, "not the last byte of an 8-byte cell"},
      {"CR inside a cell", With(db, 74, "\r"), 74, "CR in record 1 is not the last byte"},
      {"LF", With(db, 73, "\n"), 73, "LF in record 1"},
      {"record without its CR", With(db, 79, ";"), 79, "does not end with a CR"},
      {"gap between records", With(db, 52, Int32Bytes(88)), 80, "next record starts at 88"},
      {"last record ends early", With(db, 95, "\r"), 96, "8 bytes after the last record"},
      {"trailing bytes", db + "x", 104, "1 byte after the last record"},
      {"file ends in a record", db.substr(0, 100), 100, "ends inside record 2, before its CR"},
      {"file ends in a cell", db.substr(0, 98), 98, "ends inside record 2"},
      {"more than a cell of padding", RawVersion3({{1, kTea}, {2, "       ;Tea            \r"}}),
       80 + 15, "more than one cell"},
      {"record over 32,760 bytes", RawVersion3({{1, too_long}, {2, kTea}}), 64,
       "32768 bytes long, more than 32760"},
      {"last record over 32,760 bytes", RawVersion3({{1, kTea}, {2, too_long}}), 80,
       "no CR in its first 32760 bytes"},
      {"bytes after an empty database", RawVersion3({}) + kTea, 40, "without records"},
  });
  // The limit is inclusive: a record of exactly 32760 bytes passes both with a record after it and
  // as the last one.
  for (const std::string& valid : {RawVersion3({{1, longest}, {2, kTea}}), RawVersion3({}),
                                   RawVersion3({{1, kTea}, {2, longest}})}) {
    const ReadOutcome outcome = ReadAll(valid);
    EXPECT_FALSE(outcome.fault) << outcome.fault->offset << ": " << outcome.fault->what;
  }
}

TEST(DatabaseReaderTest, DamagedVersion1GivesItsFirstFault) {
  const std::string db = kSentinel + "12;Tea\rabc;Milk\r";  // records at 22 and 29
  // The fault lies where it becomes certain. With the ";" at 24 overwritten, the record is known
  // to have none only at its CR, at 28. With CR LF ends, the LF after the first CR counts as the
  // first byte of record 2, at 29. The NUL case gives its length, 8, because the literal would
  // otherwise end at the NUL.
  ExpectFaults({
      {"sentinel", With(db, 3, "x"), 3, "sentinel record"},
      {"sentinel without its CR", With(db, 21, " "), 21, "sentinel record"},
      {"file ends in the sentinel", std::string(10, ' '), 10, "inside the sentinel"},
      {"record without its CR", db.substr(0, db.size() - 1), 37,
       "ends inside record 2, before its CR"},
      {"LF for a CR", With(db, 28, "\n"), 28, "LF in record 1"},
      {"CR LF line ends", kSentinel + "12;Tea\r\nabc;Milk\r\n", 29, "LF in record 2"},
      {"no separator", With(db, 24, " "), 28, "record 1 has no \";\""},
      {"empty record", kSentinel + "12;Tea\r\r", 29, "record 2 has no \";\""},
      {"space before the CR", kSentinel + "12;Tea \r", 28, "ends with a space"},
      {"byte above 127", kSentinel + "1;Caf\xE9\r", 27, "byte 0xE9 in record 1"},
      {"NUL", kSentinel + std::string("1;a\rb;\0\r", 8), 28, "byte 0x00 in record 2"},
  });
  // Version 1 accepts an empty barcode, spaces around one and an empty field, and the dump shows
  // them as stored.
  const ReadOutcome valid = ReadAll(kSentinel + ";Tea\r abc ;x\r~~~~~~~~~~~~~~~~~~~~;\r");
  EXPECT_FALSE(valid.fault) << valid.fault->what;
  EXPECT_EQ(valid.dump, (std::vector<std::string>{";Tea", " abc ;x", "~~~~~~~~~~~~~~~~~~~~;"}));
}

TEST(DatabaseReaderTest, FileOfNeitherLayoutCannotBeRead) {
  // The four NULs need their explicit length; without it the string would be empty and repeat the
  // first case. "V2" shows that the letter's case matters.
  for (const std::string& bytes : {std::string(), std::string("x"), std::string("v"),
                                   std::string("\0\0\0\0", 4), std::string("V2   ")}) {
    // Made outside the try, so that the exception has to come from the reader's constructor.
    MemoryDatabaseSource source("db", bytes);
    try {
      DatabaseReader reader(source);
      // Records the failure without leaving the test, so the remaining byte strings are still
      // tried.
      ADD_FAILURE() << "read as " << LayoutName(reader.layout()) << ": " << bytes;
    } catch (const DatabaseReadError& error) {
      // Matches the start shared by the message for an empty file and the one for a file that is
      // no database.
      EXPECT_NE(std::string(error.what()).find("'db' is"), std::string::npos) << error.what();
    }
  }
}

TEST(DatabaseReaderTest, FilesThatCannotBeOpenedNameThePathAndReason) {
  TempFolder folder;
  try {
    FileDatabaseSource source(folder / "missing.dat");
    FAIL();
  } catch (const DatabaseReadError& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot open '" + (folder / "missing.dat") + "': " + MissingFileReason());
  }
  // A folder must be refused on construction, before a reader asks for bytes.
  EXPECT_THROW(FileDatabaseSource(folder.folder()), DatabaseReadError);
}

// A read that fails midway is an error naming the file, never a short database.
TEST(DatabaseReaderTest, ReadFailureOfTheFileSystemNamesTheFile) {
  MemoryFileSystem memory;
  memory.SetFile("db.dat", kTwoRecords);
  FaultInjectingFileSystem fs(memory);
  // The reader is constructed outside the try below, so the read chosen to fail has to come after
  // those its constructor makes; otherwise the exception would escape the test.
  fs.FailAt(FileOperation::kRead, 2);
  FileDatabaseSource source("db.dat", fs);
  DatabaseReader reader(source);
  try {
    reader.ReadToEnd();
    FAIL() << "no read failed: " << fs.count(FileOperation::kRead) << " reads";
  } catch (const DatabaseReadError& error) {
    EXPECT_EQ(std::string(error.what()), "cannot read 'db.dat': Input/output error");
  }
}

TEST(DatabaseReaderTest, FileOf2GiBOrMoreIsNoVersion3Database) {
  TempFolder folder;
  const std::string path = folder / "big.dat";
  WriteFile(path, kTwoRecords);
  // Growing the file keeps its 104 valid bytes and adds zeros. The shift is done in a 64-bit type
  // because 2^31 does not fit in an int.
  std::filesystem::resize_file(path, std::uintmax_t{1} << 31);  // sparse on most systems
  FileDatabaseSource source(path);
  DatabaseReader reader(source);
  EXPECT_FALSE(reader.ReadToEnd());
  // The fault is the size itself, at 2^31, and not the bytes after the last record, which begin at
  // 104: the pointers are signed 32-bit numbers and cannot reach that far.
  EXPECT_EQ(reader.fault()->offset, std::int64_t{1} << 31);
  EXPECT_NE(reader.fault()->what.find("below 2^31"), std::string::npos);
}

TEST(DatabaseReaderTest, FileReadsLikeTheSameBytesInMemory) {
  TempFolder folder;
  const std::string long_line = "9;" + std::string(3 << 20, 'x') + "\r";  // beyond the buffer
  const std::string bytes = kSentinel + "1;a\r" + long_line + "2;b\r";
  WriteFile(folder / "v1.dat", bytes);
  FileDatabaseSource source(folder / "v1.dat");
  DatabaseReader reader(source);
  DatabaseRecord record;
  std::vector<std::size_t> sizes;
  while (reader.Next(record)) sizes.push_back(record.text.size());
  EXPECT_FALSE(reader.fault());
  // The text of a version 1 record is the whole line with barcode and CR, so "1;a" counts 4.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{4, long_line.size(), 4}));

  // Fetches from the last record back to the first: offsets may come in any order, and a record of
  // 3 MiB between two short ones must not disturb them. The first record is at 22, the long one at
  // 22 + 4 = 26.
  RecordFetcher fetcher(source);
  EXPECT_EQ(fetcher.Fetch(26 + long_line.size()), "2;b\r");
  EXPECT_EQ(fetcher.Fetch(26), long_line);
  EXPECT_EQ(fetcher.Fetch(22), "1;a\r");
  // The offset just past the last byte starts no record and must throw, not give an empty string.
  EXPECT_THROW(fetcher.Fetch(static_cast<std::int64_t>(bytes.size())), DatabaseReadError);
}

TEST(DatabaseReaderTest, SectionsCoverTheFile) {
  MemoryDatabaseSource version3("db", kTwoRecords);
  DatabaseReader reader3(version3);
  ASSERT_TRUE(reader3.ReadToEnd());
  std::vector<std::pair<std::string, std::int64_t>> sections;
  for (const DatabaseSection& s : reader3.Sections()) sections.emplace_back(s.name, s.size);
  // The sizes add up to the 104 bytes of the file; the text section's 48 are the preamble's 8 and
  // the records' 16 and 24.
  EXPECT_EQ(sections,
            (std::vector<std::pair<std::string, std::int64_t>>{
                {"header", 32}, {"key table", 16}, {"pointer table", 8}, {"text section", 48}}));
  EXPECT_EQ(reader3.announced_record_count(), 2);
  const std::string bytes1 = kSentinel + "1;a\r";
  MemoryDatabaseSource version1("db", bytes1);
  DatabaseReader reader1(version1);
  ASSERT_TRUE(reader1.ReadToEnd());
  // The second section of version 1 leaves out the sentinel: 26 - 22 = 4 bytes.
  EXPECT_EQ(reader1.Sections()[1].size, 4);
}

TEST(DumpLineTest, FieldsLoseOnlyThePaddingOfTheirLastCell) {
  // Padding is at most the seven bytes before a terminator in its own cell. "12345678" fills a
  // cell, so its terminator needs another, whose seven spaces are dropped. In "Tea" followed by
  // twelve spaces, the last seven go and the five that fill its first cell stay.
  const struct {
    std::uint64_t key;
    std::string text;
    const char* line;
    const char* text_line;  // with --text
  } kCases[] = {
      {12, kTea, "12;Tea", "12;Tea"},
      {4294967297, kMilk, "4294967297;Milk;Dairy", "4294967297;Milk;Dairy"},
      {18446744073709551615ull, "       ;       \r", "18446744073709551615;",
       "18446744073709551615;"},
      {0, "       ;1234567;12345678       \r", "0;1234567;12345678", "0;1234567;12345678"},
      // Spaces of the content before the terminator's cell stay.
      {3, "       ;Tea            ;x      \r", "3;Tea     ;x", "3;Tea     ;x"},
      {5, "       ;3-\x04    ;\x08Hello \x03       \r", "5;3-\x04;\x08Hello \x03",
       "5;3-3/4;_N01Hello 1/2"},
  };
  for (const auto& c : kCases) {
    std::string line;
    AppendDumpLine(DatabaseLayout::kVersion3, c.key, c.text, false, line);
    EXPECT_EQ(line, std::string(c.line) + "\n");
    // The function appends, so the first result has to go before the second call.
    line.clear();
    AppendDumpLine(DatabaseLayout::kVersion3, c.key, c.text, true, line);
    EXPECT_EQ(line, std::string(c.text_line) + "\n");
  }
  std::string line;
  // Version 1 takes the barcode from the text, spaces included, and not from the key, given here
  // as 0. The bytes pass over 0x0A and 0x0D, the LF and CR, which cannot stand inside a record.
  AppendDumpLine(DatabaseLayout::kVersion1, 0, " 12 ;Tea \x02\x09\x0B\x0C\x0E\x0F\x10;x\r", true,
                 line);
  EXPECT_EQ(line, " 12 ;Tea 1/4_N02_N03_N32_N33_N34_N35;x\n");
}

// Keys of every length, and every digit at every place.
TEST(DumpLineTest, KeysOfEveryLengthInDecimal) {
  // Both sides of the steps from 8 to 9 and from 16 to 17 digits, a number with zeros in the
  // middle, and the largest 64-bit key, of 20 digits.
  std::vector<std::uint64_t> keys = {0,
                                     1,
                                     9,
                                     10,
                                     99999999,
                                     100000000,
                                     100000001,
                                     9999999999999999ull,
                                     10000000000000000ull,
                                     18446744073709551615ull};
  std::uint64_t state = 3;
  for (int i = 0; i < 2000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Shifts of 0 to 63 bits spread the keys over all lengths; unshifted random numbers would
    // nearly all have 18 to 20 digits.
    keys.push_back(state >> (i % 64));
  }
  // The last power used is 10^18. The step to 10^19 still fits in 64 bits, so the loop ends
  // without wrapping round.
  for (std::uint64_t power = 1; power <= 1000000000000000000ull; power *= 10) {
    // Times a power of ten each digit gives a number ending in zeros, and one less gives a run of
    // nines: 5 * 100 yields 500 and 499.
    for (const std::uint64_t digit : {1, 5, 9})
      keys.push_back(digit * power), keys.push_back(digit * power - 1);
  }
  for (const std::uint64_t key : keys) {
    // Text already in the line must survive, as callers may gather many lines in one string.
    std::string line = "x";
    AppendDumpLine(DatabaseLayout::kVersion3, key, kTea, false, line);
    ASSERT_EQ(line, "x" + std::to_string(key) + ";Tea\n");
  }
}

TEST(Version1BarcodeTest, KeysOrderNumbersAndTellBarcodesApart) {
  // Outer spaces are trimmed and a blank barcode counts as "0"; a space inside stays, which makes
  // "a b" no number.
  EXPECT_EQ(Version1Barcode("  12  ;Tea"), "12");
  EXPECT_EQ(Version1Barcode("   ;Tea"), "0");
  EXPECT_EQ(Version1Barcode(";Tea"), "0");
  EXPECT_EQ(Version1Barcode("a b;Tea"), "a b");
  // Rising keys of numbers up to 17 digits: by value, leading zeros right after the
  // same number without.
  const std::vector<std::string> rising = {"0",   "00",   "7",  "12",
                                           "012", "0012", "13", "99999999999999999"};
  for (std::size_t i = 0; i < rising.size(); ++i) {
    EXPECT_FALSE(IsHashedBarcodeKey(Version1BarcodeKey(rising[i]))) << rising[i];
    // The last entry has no successor to compare with.
    if (i + 1 < rising.size()) {
      EXPECT_LT(Version1BarcodeKey(rising[i]), Version1BarcodeKey(rising[i + 1])) << rising[i];
    }
  }
  // Beyond 17 digits or not a number: a hash, after every number.
  for (const char* barcode : {"abc", "123456789012345678", "1 2", "-5"}) {
    EXPECT_TRUE(IsHashedBarcodeKey(Version1BarcodeKey(barcode))) << barcode;
    // Hashed keys have the top bit set, as the 2^63 expected below for a hash of 0 shows, and so
    // lie above every number's key.
    EXPECT_GT(Version1BarcodeKey(barcode), Version1BarcodeKey(rising.back())) << barcode;
  }
  EXPECT_NE(Version1BarcodeKey("abc"), Version1BarcodeKey("abd"));
  // The reader takes the hash it is given.
  DatabaseReader::Options options;
  // A constant hash forces a collision: "abc" and "abd" get the same key and are still read as two
  // records, while "12" keeps its number key because it is not hashed.
  options.barcode_hash = [](std::string_view) -> std::uint64_t { return 0; };
  const std::string bytes = kSentinel + "abc;x\rabd;y\r12;z\r";
  MemoryDatabaseSource source("db", bytes);
  DatabaseReader reader(source, options);
  DatabaseRecord record;
  std::vector<std::uint64_t> keys;
  while (reader.Next(record)) keys.push_back(record.key);
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{std::uint64_t{1} << 63, std::uint64_t{1} << 63,
                                              Version1BarcodeKey("12")}));
}

}  // namespace
}  // namespace corvane
