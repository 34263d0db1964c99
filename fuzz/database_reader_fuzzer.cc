// libFuzzer target: arbitrary bytes as a compiled database for every command of
// corvane-db (verify, dump both ways, get, stats, diff), and the rules that bind
// their results: the same first fault for all, as many dump lines as records, and a
// valid database that is the same as itself.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "program/inspector/database_commands.h"
#include "program/inspector/database_diff.h"
#include "program/inspector/database_reader.h"
#include "program/inspector/database_statistics.h"

namespace {

using corvane::DatabaseFaultError;
using corvane::DatabaseLayout;
using corvane::DatabaseReadError;
using corvane::MemoryDatabaseSource;
using corvane::StringSink;

[[noreturn]] void Fail(const char* rule, const std::string& detail) {
  std::fprintf(stderr, "reader rule broken: %s %s\n", rule, detail.c_str());
  std::fflush(stderr);
  abort();
}

#define CHECK_RULE(condition, detail)           \
  do {                                          \
    if (!(condition)) Fail(#condition, detail); \
  } while (0)

std::uint64_t CollidingHash(std::string_view) { return 0; }

std::int64_t Lines(const std::string& text) {
  std::int64_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// Runs command; returns whether it stopped at a fault, which must be expected_fault.
template <typename Command>
bool StopsAtFault(Command command, const std::string& expected_fault) {
  try {
    command();
    return false;
  } catch (const DatabaseFaultError& fault) {
    CHECK_RULE(fault.what() == expected_fault, std::string(fault.what()) + " | " + expected_fault);
    return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  MemoryDatabaseSource source("fuzz", bytes);
  corvane::VerifyResult verified;
  try {
    verified = corvane::VerifyDatabase(source);
  } catch (const DatabaseReadError&) {
    // Neither layout: an empty file or one that starts with neither "v2" nor a space.
    CHECK_RULE(size == 0 || (bytes[0] != ' ' && bytes.substr(0, 2) != "v2"), "");
    return 0;
  }
  const bool valid = !verified.fault.has_value();
  const std::string fault_line =
      valid ? std::string() : corvane::FaultLine("fuzz", *verified.fault);
  if (!valid) {
    CHECK_RULE(verified.fault->offset >= 0, fault_line);
    CHECK_RULE(verified.fault->offset <= static_cast<std::int64_t>(size) ||
                   verified.fault->offset == std::int64_t{1} << 31,
               fault_line);
  }

  // dump, both ways: a line a record, up to the same fault.
  for (const bool text_mode : {false, true}) {
    StringSink dump;
    const bool stopped =
        StopsAtFault([&] { corvane::DumpDatabase(source, text_mode, dump); }, fault_line);
    CHECK_RULE(stopped == !valid, fault_line);
    CHECK_RULE(Lines(dump.text) == verified.records, std::to_string(verified.records));
  }

  corvane::DatabaseReader::Options colliding;
  colliding.barcode_hash = &CollidingHash;
  corvane::DatabaseStatistics statistics;
  const bool stats_stopped =
      StopsAtFault([&] { statistics = corvane::ReadStatistics(source); }, fault_line);
  CHECK_RULE(stats_stopped == !valid, fault_line);
  StringSink self_diff;
  corvane::DiffCounts same;
  CHECK_RULE(StopsAtFault([&] { same = corvane::DiffDatabases(source, source, self_diff); },
                          fault_line) == !valid,
             fault_line);
  // get of version 3 reads the tables and only the records of the barcode it looks up
  // (here the first key entry's, where the file holds one): whatever fault it meets,
  // verify has met one too.
  if (size >= 40 && bytes.substr(0, 2) == "v2") {
    std::uint64_t key = 0;
    for (int i = 7; i >= 0; --i) key = (key << 8) | data[32 + i];
    StringSink found;
    try {
      corvane::GetRecords(source, std::to_string(key), found);
    } catch (const DatabaseFaultError& fault) {
      CHECK_RULE(!valid, fault.what());
    }
  }
  if (!valid) return 0;

  // A valid database: counts that agree, every barcode found, the same as itself.
  CHECK_RULE(statistics.records == verified.records, "");
  CHECK_RULE(statistics.distinct_barcodes <= statistics.records, "");
  CHECK_RULE(statistics.repeated_barcodes <= statistics.distinct_barcodes, "");
  CHECK_RULE((statistics.records == 0) == (statistics.distinct_barcodes == 0), "");
  std::int64_t covered = 0;
  for (const auto& section : statistics.sections) covered += section.size;
  CHECK_RULE(covered == static_cast<std::int64_t>(size), std::to_string(covered));
  const corvane::DatabaseStatistics collided = corvane::ReadStatistics(source, colliding);
  CHECK_RULE(collided.distinct_barcodes == statistics.distinct_barcodes, "");
  CHECK_RULE(collided.repeated_barcodes == statistics.repeated_barcodes, "");
  CHECK_RULE(same.same() && same.unchanged == statistics.distinct_barcodes, self_diff.text);
  CHECK_RULE(self_diff.text == corvane::DiffSummary(same) + "\n", self_diff.text);

  corvane::DatabaseReader reader(source);
  corvane::DatabaseRecord record;
  std::int64_t last_offset = -1;
  std::string first_barcode;
  while (reader.Next(record)) {
    if (record.number == 1) {
      first_barcode = reader.layout() == DatabaseLayout::kVersion3
                          ? std::to_string(record.key)
                          : std::string(corvane::Version1Barcode(record.text));
    }
    last_offset = record.offset;
  }
  if (last_offset < 0) return 0;
  StringSink found;
  CHECK_RULE(corvane::GetRecords(source, first_barcode, found).matches >= 1, first_barcode);

  // Version 1 without its last record is valid too; diff finds nothing added and at
  // most the last record's barcode removed or changed.
  if (reader.layout() == DatabaseLayout::kVersion1) {
    const std::string_view shorter = bytes.substr(0, static_cast<std::size_t>(last_offset));
    MemoryDatabaseSource shorter_source("shorter", shorter);
    for (const auto& options : {corvane::DatabaseReader::Options{}, colliding}) {
      StringSink out;
      const corvane::DiffCounts counts =
          corvane::DiffDatabases(source, shorter_source, out, options);
      CHECK_RULE(counts.added == 0 && counts.removed + counts.changed == 1, out.text);
      CHECK_RULE(counts.unchanged + 1 == statistics.distinct_barcodes, out.text);
    }
  }
  return 0;
}
