// Tests of the commands of corvane-db as library functions: verify lines, dump, get,
// stats and diff on small fixtures, and diff against a plain reference on random
// databases of both layouts.
#include "program/inspector/database_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "program/builders/record_writer.h"
#include "program/inspector/database_diff.h"
#include "program/inspector/database_statistics.h"
#include "program/layout/database_format.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/compile_database.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::CompileDatabase;

// The record that opens a version 1 file: 20 spaces, a semicolon and a CR, 22 bytes in all.
// Offsets expected in version 1 faults count these bytes first.
const std::string kSentinel = std::string(20, ' ') + ";\r";

// The database the builder of a layout makes of record lines (each without its CR).
std::string Build(bool version3, const std::vector<std::string>& lines) {
  MemoryFileSystem fs;
  auto builder = CreateDatabaseBuilder(fs, version3, "");
  // Only version 1 starts with the sentinel, and the builder does not add it itself: it has to be
  // the first record written. Without it the offsets and section sizes expected below would not
  // hold.
  if (!version3) builder->WriteRecord(kSentinel);
  for (const std::string& line : lines) builder->WriteRecord(line + "\r");
  builder->Finish();
  // The builder is destroyed before the file is copied out, so nothing it does at the end of its
  // life can come after the bytes the tests see.
  builder.reset();
  return fs.Contents(kDatabaseFileName);
}

// Returns the lines written for a database held in memory. A fault passes through as an exception
// and the text gathered so far is lost, so the test of a damaged file calls DumpDatabase directly
// with its own sink.
std::string Dump(const std::string& bytes, bool text_mode = false) {
  MemoryDatabaseSource source("db", bytes);
  StringSink out;
  DumpDatabase(source, text_mode, out);
  return out.text;
}

std::string Get(const std::string& bytes, const std::string& barcode, GetResult* result = nullptr) {
  MemoryDatabaseSource source("db", bytes);
  StringSink out;
  const GetResult got = GetRecords(source, barcode, out);
  // Each record found is written as one line, so the reported number of matches must equal the
  // number of newlines. Every test that calls Get checks this too.
  EXPECT_EQ(got.matches,
            static_cast<std::int64_t>(std::count(out.text.begin(), out.text.end(), '\n')));
  if (result != nullptr) *result = got;
  return out.text;
}

// The two sources carry the names old and new, which lets a test tell from a fault's message which
// database was at fault. Options allow a replaced barcode hash; counts, when given, receives the
// same totals the summary line prints.
std::string Diff(const std::string& old_bytes, const std::string& new_bytes,
                 const DatabaseReader::Options& options = {}, DiffCounts* counts = nullptr) {
  MemoryDatabaseSource old_source("old", old_bytes);
  MemoryDatabaseSource new_source("new", new_bytes);
  StringSink out;
  const DiffCounts got = DiffDatabases(old_source, new_source, out, options);
  if (counts != nullptr) *counts = got;
  return out.text;
}

// Gives every barcode text the same hash, so code that took equal hashes for equal barcodes would
// merge different ones and fail the tests that use it.
std::uint64_t CollidingHash(std::string_view) { return 0; }

TEST(VerifyCommandTest, OneLineTellsTheLayoutAndCountOrTheFirstFault) {
  const struct {
    std::string bytes;
    const char* line;
  } kCases[] = {
      {Build(true, {"12;Tea", "4294967297;Milk;Dairy"}), "db: version 3, 2 records, valid"},
      {Build(true, {"12;Tea"}), "db: version 3, 1 record, valid"},
      {Build(true, {}), "db: version 3, 0 records, valid"},
      {Build(false, {"abc;Tea"}), "db: version 1, 1 record, valid"},
      {Build(true, {"12;Tea"}) + "x",
       "db: offset 72: 1 byte after the last record, which ends the file"},
      {kSentinel + "12;Tea", "db: offset 28: the file ends inside record 1, before its CR"},
  };
  // The offsets follow from the sizes. With one record, version 3 has a 32-byte header, an 8-byte
  // key, a pointer table padded to 8 and 24 bytes of text, so the extra byte is at 72. In the last
  // case 22 sentinel bytes and the 6 of "12;Tea" end at 28.
  for (const auto& c : kCases) {
    MemoryDatabaseSource source("db", c.bytes);
    const VerifyResult result = VerifyDatabase(source);
    EXPECT_EQ(VerifyLine("db", result), c.line);
  }
}

TEST(DumpCommandTest, EveryRecordInFileOrderUpToTheFirstFault) {
  const std::vector<std::string> lines = {"12;Tea", "  0012  ;Milk;;Dairy", "7;",
                                          "5;2 \x03 gal \x08x"};
  // Version 3 keeps a barcode as a number, so "  0012  " comes back as 12, while version 1 gives
  // back the line as written. Text mode spells out the control bytes: \x03 becomes 1/2 and \x08
  // becomes _N01.
  EXPECT_EQ(Dump(Build(true, lines)), "12;Tea\n12;Milk;;Dairy\n7;\n5;2 \x03 gal \x08x\n");
  EXPECT_EQ(Dump(Build(true, lines), true), "12;Tea\n12;Milk;;Dairy\n7;\n5;2 1/2 gal _N01x\n");
  EXPECT_EQ(Dump(Build(false, lines)), "12;Tea\n  0012  ;Milk;;Dairy\n7;\n5;2 \x03 gal \x08x\n");
  EXPECT_EQ(Dump(Build(true, {})), "");
  // A version 1 file with nothing but its sentinel is an empty database; the sentinel itself is
  // not dumped.
  EXPECT_EQ(Dump(kSentinel), "");

  // A damaged second record: the first is written, then the fault.
  const std::string damaged = kSentinel + "1;a\r2;b\n";
  // The LF sits at 22 sentinel bytes + 4 for "1;a" with its CR + 3 for "2;b" = offset 29.
  MemoryDatabaseSource source("db", damaged);
  StringSink out;
  try {
    DumpDatabase(source, false, out);
    FAIL() << "dumped a damaged file";
  } catch (const DatabaseFaultError& fault) {
    EXPECT_STREQ(fault.what(), "db: offset 29: LF in record 2; records end with a CR alone");
  }
  // The dump writes as it reads: the record ahead of the fault has already reached the sink when
  // the exception is thrown.
  EXPECT_EQ(out.text, "1;a\n");
}

TEST(GetCommandTest, FindsEveryRecordOfTheBarcodeInFileOrder) {
  const std::vector<std::string> lines = {"12;Tea",    "13;Cup",   "  0012  ;Milk",
                                          "   ;Blank", "abc;Soup", " abc ;Salt"};
  // Only the first four lines go into version 3, since abc is no barcode there. The blank barcode
  // stays in and is stored as 0.
  const std::string version3 = Build(true, {lines[0], lines[1], lines[2], lines[3]});
  EXPECT_EQ(Get(version3, "0012"), "12;Tea\n12;Milk\n");
  EXPECT_EQ(Get(version3, " 12 "), "12;Tea\n12;Milk\n");
  EXPECT_EQ(Get(version3, "0"), "0;Blank\n");
  EXPECT_EQ(Get(version3, "14"), "");
  GetResult result;
  EXPECT_EQ(Get(version3, "12a", &result), "");
  // An empty result has two meanings: 14 could be a barcode but has no record, while 12a can never
  // be one in version 3. barcode_possible tells them apart.
  EXPECT_FALSE(result.barcode_possible);
  EXPECT_EQ(Get(version3, "12", &result), "12;Tea\n12;Milk\n");
  EXPECT_TRUE(result.barcode_possible);

  // Version 1 compares the text without its outer spaces; none means "0".
  const std::string version1 = Build(false, lines);
  EXPECT_EQ(Get(version1, "12"), "12;Tea\n");
  EXPECT_EQ(Get(version1, "0012"), "  0012  ;Milk\n");
  EXPECT_EQ(Get(version1, "abc"), "abc;Soup\n abc ;Salt\n");
  EXPECT_EQ(Get(version1, "  abc"), "abc;Soup\n abc ;Salt\n");
  EXPECT_EQ(Get(version1, "0"), "   ;Blank\n");
  // A barcode must match as a whole: ab is only the beginning of abc and finds nothing.
  EXPECT_EQ(Get(version1, "ab"), "");
}

// Version 3 looks a barcode up in the key table: the header and both tables are
// checked, and the texts of the records found, not those of the others.
TEST(GetCommandTest, Version3ChecksTheTablesAndTheRecordsItFinds) {
  const std::string good = Build(true, {"12;Tea", "13;Cup", "12;Milk"});
  std::string damaged_text = good;
  // Overwrites the first text byte of record 2. That record starts at offset 96 and its text 8
  // bytes later, which gives the 104 in the expected fault.
  damaged_text[damaged_text.find("Cup")] = '\n';
  std::string damaged_pointer = good;
  // Skips the three keys and the first 4-byte pointer, 32 + 24 + 4 = offset 60, to reach the
  // pointer of record 2. Flipping its lowest bit turns 96 into 97, which is no longer a multiple
  // of 8.
  damaged_pointer[KeyTableOffset() + 3 * kKeyEntrySize + 4] ^= 1;
  const struct {
    const char* name;
    const std::string& bytes;
    const char* barcode;
    const char* found;  // or the fault
  } kCases[] = {
      {"sound", good, "12", "12;Tea\n12;Milk\n"},
      {"another record damaged", damaged_text, "12", "12;Tea\n12;Milk\n"},
      {"the record found damaged", damaged_text, "13",
       "db: offset 104: LF in record 2; records end with a CR alone"},
      {"a pointer damaged", damaged_pointer, "12",
       "db: offset 60: the pointer of record 2 is 97, not a multiple of 8"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      // The found column serves both outcomes: output is compared here, a fault's message in the
      // handler. A lookup that should fail but returns records is caught as well, because its
      // output differs from the message.
      EXPECT_EQ(Get(c.bytes, c.barcode), c.found);
    } catch (const DatabaseFaultError& fault) {
      EXPECT_EQ(fault.what(), std::string(c.found));
    }
  }
}

TEST(StatsCommandTest, CountsBarcodesAndSections) {
  const std::vector<std::string> lines = {
      "12;Tea", "4294967297;Milk;Dairy", "0012;Cup", "7;x", "7;y", "7;z"};
  // In version 3, 12 and 0012 are one barcode, which leaves three: 12 twice, 4294967297 once and 7
  // three times. The six records take 6 * 8 bytes of keys and 6 * 4 of pointers, and 32 + 48 + 24
  // + 112 = 216.
  const std::string version3_bytes = Build(true, lines);
  MemoryDatabaseSource version3("db", version3_bytes);
  EXPECT_EQ(FormatStatistics(ReadStatistics(version3)),
            "layout: version 3\n"
            "records: 6\n"
            "distinct barcodes: 3\n"
            "barcodes with more than one record: 2\n"
            "longest text record: 24 bytes (record 2)\n"
            "header: 32 bytes\n"
            "key table: 48 bytes\n"
            "pointer table: 24 bytes\n"
            "text section: 112 bytes\n"
            "file: 216 bytes\n");
  // In version 1, 12 and 0012 stay apart, so there are four barcodes and only 7 repeats. The lines
  // with their CRs take 7 + 22 + 9 + 3 * 4 = 50 bytes, and the 22 of the sentinel make 72.
  const std::string version1_bytes = Build(false, lines);
  MemoryDatabaseSource version1("db", version1_bytes);
  EXPECT_EQ(FormatStatistics(ReadStatistics(version1)),
            "layout: version 1\n"
            "records: 6\n"
            "distinct barcodes: 4\n"
            "barcodes with more than one record: 1\n"
            "longest text record: 22 bytes (record 2)\n"
            "sentinel record: 22 bytes\n"
            "record lines: 50 bytes\n"
            "file: 72 bytes\n");
  // With no records there is no longest one, so the line must say none instead of a size and a
  // record number.
  const std::string empty_bytes = Build(true, {});
  MemoryDatabaseSource empty("db", empty_bytes);
  EXPECT_NE(FormatStatistics(ReadStatistics(empty)).find("longest text record: none\n"),
            std::string::npos);
}

TEST(StatsCommandTest, BarcodesOfOneHashAreToldApartByTheirText) {
  // Five barcodes: abc, abd, "x y", 12 and 012. Only abc occurs twice, and the counts must be the
  // same with the usual hash and with the colliding one.
  const std::string bytes = Build(false, {"abc;1", "abd;2", "abc;3", "x y;4", "12;5", "012;6"});
  DatabaseReader::Options colliding;
  colliding.barcode_hash = &CollidingHash;
  for (const DatabaseReader::Options& options : {DatabaseReader::Options{}, colliding}) {
    MemoryDatabaseSource source("db", bytes);
    const DatabaseStatistics statistics = ReadStatistics(source, options);
    EXPECT_EQ(statistics.distinct_barcodes, 5);
    EXPECT_EQ(statistics.repeated_barcodes, 1);
  }
}

// The counts against a plain reference on random databases, with the bounds of a
// pass so small that the barcodes take many passes and many a range is halved: every
// barcode must be counted in exactly one pass.
TEST(StatsCommandTest, CountsInBoundedPassesAgreeWithAPlainReference) {
  // A linear congruential generator with a fixed seed gives the same databases on every run, so a
  // failing round can be repeated. The draw uses the high bits, because the low bits of such a
  // generator repeat after short periods.
  std::uint64_t state = 7;
  const auto next = [&](std::uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state >> 33) % bound);
  };
  DatabaseReader::Options colliding;
  colliding.barcode_hash = &CollidingHash;
  for (int round = 0; round < 12; ++round) {
    // Rounds go in threes: version 3, version 1 with the usual hash, version 1 with the colliding
    // one. The last three rounds, one of each kind, draw up to 2999 lines instead of 299.
    const bool version3 = round % 3 == 0;
    const bool collide = round % 3 == 2;
    std::vector<std::string> lines;
    for (std::uint32_t i = next(round < 9 ? 300 : 3000); i > 0; --i) {
      std::string barcode;
      switch (next(4)) {
        case 0:  // a word: its own barcode in version 1; few when they all collide
          barcode = "w" + std::to_string(next(collide ? 6 : 60));
          // A word is no barcode of version 3, so a number takes its place; the draw for the word
          // has been made all the same.
          if (version3) barcode = std::to_string(next(1000));
          break;
        case 1:  // leading zeros: the same barcode in version 3 only
          barcode = "00" + std::to_string(next(1000));
          break;
        default:
          barcode = std::to_string(next(round < 9 ? 1000 : 100000));
      }
      lines.push_back(barcode + ";" + std::to_string(i));
    }
    const std::string bytes = Build(version3, lines);
    std::map<std::string, int> reference;
    for (const std::string& line : lines) {
      const std::string barcode = line.substr(0, line.find(';'));
      // The reference merges barcodes as each layout does: version 3 by numeric value, so 007
      // counts as 7, and version 1 by text, so the two stay apart.
      ++reference[version3 ? std::to_string(ParseBarcodeKey(barcode).value())
                           : std::string(Version1Barcode(barcode))];
    }
    const auto repeated = std::count_if(reference.begin(), reference.end(),
                                        [](const auto& count) { return count.second > 1; });
    // The same database is counted with the default limits and with very small ones. The number of
    // passes may differ, the totals may not.
    for (const StatisticsLimits limits : {StatisticsLimits{}, StatisticsLimits{16, 100}}) {
      SCOPED_TRACE(::testing::Message()
                   << "round " << round << ", " << limits.set_slots << " slots");
      MemoryDatabaseSource source("db", bytes);
      const DatabaseStatistics statistics =
          ReadStatistics(source, collide ? colliding : DatabaseReader::Options{}, limits);
      EXPECT_EQ(statistics.records, static_cast<std::int64_t>(lines.size()));
      EXPECT_EQ(statistics.distinct_barcodes, static_cast<std::int64_t>(reference.size()));
      EXPECT_EQ(statistics.repeated_barcodes, repeated);
    }
  }
}

TEST(DiffCommandTest, ChangedBarcodesInBarcodeOrderThenTheCounts) {
  // The lines are out of barcode order in both databases, so the sorted output below comes from
  // diff and not from the files. Barcodes 12 and 20 are the two unchanged ones, although their
  // places in the file differ.
  const std::string old_db =
      Build(true, {"20;Same", "7;B", "12;Tea", "9;X", "5;A", "7;C", "8;One"});
  const std::string new_db =
      Build(true, {"12;Tea", "5;A2", "7;C", "30;New", "20;Same", "8;One", "7;B", "8;One"});
  DiffCounts counts;
  EXPECT_EQ(Diff(old_db, new_db, {}, &counts),
            "- 5;A\n"
            "+ 5;A2\n"
            "- 7;B\n"  // the same records in another order
            "- 7;C\n"
            "+ 7;C\n"
            "+ 7;B\n"
            "- 8;One\n"  // one more record
            "+ 8;One\n"
            "+ 8;One\n"
            "- 9;X\n"
            "+ 30;New\n"
            "1 added, 1 removed, 3 changed, 2 unchanged\n");
  EXPECT_FALSE(counts.same());
  // The summary counts barcodes, not records: the seven records here have six barcodes, as 7
  // occurs twice.
  EXPECT_EQ(Diff(old_db, old_db, {}, &counts), "0 added, 0 removed, 0 changed, 6 unchanged\n");
  EXPECT_TRUE(counts.same());
  // An empty database can be compared too; everything in the other one is then added.
  EXPECT_EQ(Diff(Build(true, {}), Build(true, {"1;a"})),
            "+ 1;a\n1 added, 0 removed, 0 changed, 0 unchanged\n");
}

// Barcodes far apart, up to the largest key: the order holds across the whole range.
TEST(DiffCommandTest, BarcodesOfEveryMagnitudeInNumericOrder) {
  // The keys include 2^48 and its direct neighbour, 2^49, and 2^64 - 1. The comparison must cover
  // all 64 bits and be unsigned: as a signed number the largest key would be -1 and come first.
  const std::string old_db = Build(true, {"281474976710656;A", "281474976710657;B", "12;C",
                                          "18446744073709551615;D", "562949953421312;E"});
  const std::string new_db = Build(true, {"281474976710657;B", "281474976710656;A2", "12;C",
                                          "18446744073709551615;D!", "562949953421312;E", "1;N"});
  EXPECT_EQ(Diff(old_db, new_db),
            "+ 1;N\n"
            "- 281474976710656;A\n"
            "+ 281474976710656;A2\n"
            "- 18446744073709551615;D\n"
            "+ 18446744073709551615;D!\n"
            "1 added, 0 removed, 2 changed, 3 unchanged\n");
  // Swapping the two databases turns added into removed and exchanges the signs, while the order
  // of the barcodes stays the same.
  EXPECT_EQ(Diff(new_db, old_db),
            "- 1;N\n"
            "- 281474976710656;A2\n"
            "+ 281474976710656;A\n"
            "- 18446744073709551615;D!\n"
            "+ 18446744073709551615;D\n"
            "0 added, 1 removed, 2 changed, 3 unchanged\n");
}

TEST(DiffCommandTest, Version1BarcodesOfOneHashAreComparedByTheirText) {
  // abc keeps its records 1 and 4 in the same order, and abd its single one, so both are unchanged
  // even though abd has moved ahead of abc in the new file.
  const std::string old_db = Build(false, {"abc;1", "abd;2", "12;x", "x y;3", "abc;4", "q;5"});
  const std::string new_db = Build(false, {"abd;2", "abc;1", "012;x", "x y;3!", "abc;4", "r;6"});
  // 12 and 012 are two barcodes; those that are no short numbers come after them, in
  // the order of their hashes, which the colliding hash makes the order of their texts.
  const std::string expected = "- 12;x\n+ 012;x\n";
  DatabaseReader::Options colliding;
  colliding.barcode_hash = &CollidingHash;
  const std::string plain = Diff(old_db, new_db);
  const std::string collided = Diff(old_db, new_db, colliding);
  // Only the beginning is fixed for the usual hash, since the order of the barcodes after the
  // short numbers depends on the hash values.
  EXPECT_EQ(plain.substr(0, expected.size()), expected);
  EXPECT_EQ(collided,
            "- 12;x\n"
            "+ 012;x\n"
            "- q;5\n"
            "+ r;6\n"
            "- x y;3\n"
            "+ x y;3!\n"
            "2 added, 2 removed, 1 changed, 2 unchanged\n");
  // The same lines, in another order among the hashed barcodes.
  EXPECT_EQ(plain.size(), collided.size());
  EXPECT_NE(plain.find("2 added, 2 removed, 1 changed, 2 unchanged\n"), std::string::npos);
}

TEST(DiffCommandTest, DatabasesOfTwoLayoutsOrDamagedOnesAreNotCompared) {
  // The record is the same in both, so the refusal comes from the difference of the layouts alone.
  EXPECT_THROW(Diff(Build(true, {"1;a"}), Build(false, {"1;a"})), DatabaseReadError);
  try {
    // The fault is in the second database, and the message must carry its name. The offset is 72
    // for the same reason as in the verify test: the sound file is 72 bytes long.
    Diff(Build(true, {"1;a"}), Build(true, {"1;a"}) + "x");
    FAIL() << "compared a damaged database";
  } catch (const DatabaseFaultError& fault) {
    EXPECT_STREQ(fault.what(), "new: offset 72: 1 byte after the last record, which ends the file");
  }
}

// diff against a plain reference: every barcode's records in maps, on random
// databases with few barcodes (many duplicates), numbers with and without leading
// zeros and, in version 1, barcodes that are no numbers.
TEST(DiffCommandTest, AgreesWithAPlainReferenceOnRandomDatabases) {
  std::uint64_t state = 42;
  const auto next = [&](std::uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state >> 33) % bound);
  };
  const char* kBarcodes[] = {"1",          "01", "2",   "17",  "017", "300",
                             "4000000000", "99", "abc", "a b", "abd", "123456789012345678",
                             "zz"};
  const char* kTexts[] = {"Tea", "Milk;Dairy", "x", "", "Tea;"};
  DatabaseReader::Options colliding;
  colliding.barcode_hash = &CollidingHash;
  for (int round = 0; round < 40; ++round) {
    const bool version3 = round % 2 == 0;
    // The first 8 entries of kBarcodes are plain numbers and serve both layouts; the other 5,
    // words and a long number, are drawn for version 1 only. 01 and 017 are repeats of 1 and 17 in
    // version 3 but barcodes of their own in version 1.
    const std::uint32_t barcodes = version3 ? 8 : 13;
    std::vector<std::string> old_lines;
    // The last two rounds large enough for every level of the index's sort.
    for (std::uint32_t i = next(round < 38 ? 30 : 5000); i > 0; --i) {
      // Five texts with a digit from 0 to 2 make only 15 different ones, so fully identical
      // records occur as well as different records of one barcode.
      old_lines.push_back(std::string(kBarcodes[next(barcodes)]) + ";" + kTexts[next(5)] +
                          std::to_string(next(3)));
    }
    // The new database: some lines dropped, changed, swapped or added.
    std::vector<std::string> new_lines;
    for (const std::string& line : old_lines) {
      // Of ten equally likely fates, 0 drops the line, 1 changes its text, 2 puts it ahead of the
      // line before it, and 3 keeps it and adds a new record after it. The rest keep it as it is.
      const std::uint32_t fate = next(10);
      if (fate == 0) continue;
      if (fate == 1) {
        new_lines.push_back(line + "!");
      } else if (fate == 2 && !new_lines.empty()) {
        // Inserting before the last element swaps the line with its predecessor: after A, the line
        // B gives B, A. If both have the same barcode, diff must report a change of order. The
        // emptiness check above keeps end() - 1 within the vector.
        new_lines.insert(new_lines.end() - 1, line);
      } else {
        new_lines.push_back(line);
      }
      if (fate == 3) new_lines.push_back(std::string(kBarcodes[next(barcodes)]) + ";new");
    }
    const std::string old_db = Build(version3, old_lines);
    const std::string new_db = Build(version3, new_lines);

    for (const bool collide : {false, true}) {
      // The colliding hash matters only for version 1 texts; version 3 orders its barcodes by
      // their numeric keys, so a second run would repeat the first.
      if (version3 && collide) continue;
      SCOPED_TRACE(::testing::Message() << "round " << round << (collide ? " colliding" : ""));
      // The reference: dump lines of each barcode, barcodes in the order diff reports.
      using Order = std::tuple<std::uint64_t, std::string>;
      // The map sorts by key first and by text second, which is the order diff must report. Each
      // entry holds the old lines, then the new ones, both in file order.
      std::map<Order, std::pair<std::vector<std::string>, std::vector<std::string>>> groups;
      const auto gather = [&](const std::string& bytes, bool is_new) {
        std::string dump = Dump(bytes);
        for (std::size_t start = 0; start < dump.size();) {
          const std::size_t end = dump.find('\n', start);
          const std::string line = dump.substr(start, end - start);
          const std::string barcode = line.substr(0, line.find(';'));
          Order order;
          if (version3) {
            order = {ParseBarcodeKey(barcode).value(), ""};
          } else {
            const std::string_view text = Version1Barcode(line);
            const std::uint64_t key = Version1BarcodeKey(text);
            // With every hash 0, a hashed key is just its top bit, 1 << 63, so all hashed barcodes
            // share one key and their texts decide the order. Short numbers have keys without that
            // bit and stay ahead of them.
            order = {collide && IsHashedBarcodeKey(key) ? std::uint64_t{1} << 63 : key,
                     std::string(text)};
          }
          // Creates the entry on first sight, and a line is added at once, so no group ever has
          // both sides empty.
          auto& group = groups[order];
          (is_new ? group.second : group.first).push_back(line);
          start = end + 1;
        }
      };
      gather(old_db, false);
      gather(new_db, true);
      std::string expected;
      DiffCounts expected_counts;
      for (const auto& [order, group] : groups) {
        // The vectors are compared element by element, so another order or another number of equal
        // records counts as a change, not only another text.
        if (group.first == group.second) {
          ++expected_counts.unchanged;
          continue;
        }
        // The conditional picks the counter itself, and the increment applies to it. No old lines
        // means added, no new lines means removed, and lines on both sides that differ mean
        // changed.
        ++(group.first.empty()    ? expected_counts.added
           : group.second.empty() ? expected_counts.removed
                                  : expected_counts.changed);
        // A changed barcode lists all its old lines before its new ones, not in matched pairs.
        for (const std::string& line : group.first) expected += "- " + line + "\n";
        for (const std::string& line : group.second) expected += "+ " + line + "\n";
      }
      expected += DiffSummary(expected_counts) + "\n";
      const std::string got = Diff(old_db, new_db, collide ? colliding : DatabaseReader::Options{});
      // Stops the test at the first difference, since the outputs can be thousands of lines long;
      // the trace names the round and whether the hash collided.
      ASSERT_EQ(got, expected);
    }
  }
}

}  // namespace
}  // namespace corvane
