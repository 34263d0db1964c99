// The commands of corvane-db over database sources: verify, dump, get, stats and diff.
// Each reads its databases through DatabaseReader, so each checks every rule of the
// layout on the way; all but verify stop at the first fault with DatabaseFaultError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/inspector/database_reader.h"

namespace corvane {

// Where the commands write their lines.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Collects the output in memory.
class StringSink final : public OutputSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// A database that breaks a rule of its layout, met by a command other than verify.
// what() is the fault line, "NAME: offset N: what is wrong".
class DatabaseFaultError : public DatabaseReadError {
 public:
  using DatabaseReadError::DatabaseReadError;
};

// "NAME: offset N: what is wrong".
std::string FaultLine(const std::string& name, const DatabaseFault& fault);

struct VerifyResult {
  DatabaseLayout layout = DatabaseLayout::kVersion3;
  // Records read: all of them when the database is valid, those before the fault
  // otherwise.
  std::int64_t records = 0;
  std::optional<DatabaseFault> fault;
};

// Checks every rule of the layout, streaming through the file. Throws
// DatabaseReadError when the file cannot be read or is neither layout.
VerifyResult VerifyDatabase(DatabaseSource& source);
// "NAME: version 3, 2 records, valid", or the fault line.
std::string VerifyLine(const std::string& name, const VerifyResult& result);

// Writes the dump line of every record, in file order (AppendDumpLine). At a fault,
// the lines of the records before it have been written.
void DumpDatabase(DatabaseSource& source, bool text_mode, OutputSink& out);

struct GetResult {
  DatabaseLayout layout = DatabaseLayout::kVersion3;
  std::int64_t matches = 0;
  // False when barcode cannot be one of the layout (version 3: no decimal number
  // below 2^64); nothing matches it then.
  bool barcode_possible = true;
};

// Writes the dump lines of the records with barcode, in file order. Version 3
// compares numbers (0123 finds 123); version 1 compares the barcode field without the
// spaces at its ends with barcode, trimmed likewise.
GetResult GetRecords(DatabaseSource& source, std::string_view barcode, OutputSink& out);

struct DatabaseStatistics {
  DatabaseLayout layout = DatabaseLayout::kVersion3;
  std::int64_t size = 0;
  std::int64_t records = 0;
  std::int64_t distinct_barcodes = 0;
  // Barcodes with more than one record.
  std::int64_t repeated_barcodes = 0;
  // The longest text record (version 3) or stored line (version 1), its CR included,
  // and its number; 0 without records.
  std::int64_t longest_record = 0;
  std::int64_t longest_record_number = 0;
  std::vector<DatabaseSection> sections;
};

// Streams through the file once, checking it, then counts the barcodes in passes over
// the keys (version 3: the key table; version 1: the record lines) with a hash set
// of bounded size each, so that its memory does not grow with the records. The counts
// are exact: version 1 barcodes that are no short number are told apart by their
// texts.
struct StatisticsLimits {
  // Slots of the hash set of a pass (a power of two; 16 bytes each at most), which
  // holds up to five eighths as many barcodes, and bytes of barcode text it keeps.
  std::size_t set_slots = std::size_t{1} << 22;
  std::size_t text_bytes = std::size_t{8} << 20;
};
DatabaseStatistics ReadStatistics(DatabaseSource& source,
                                  const DatabaseReader::Options& options = {},
                                  const StatisticsLimits& limits = {});
std::string FormatStatistics(const DatabaseStatistics& statistics);

struct DiffCounts {
  std::int64_t added = 0;
  std::int64_t removed = 0;
  std::int64_t changed = 0;
  std::int64_t unchanged = 0;
  bool same() const { return added == 0 && removed == 0 && changed == 0; }
};

// "A added, R removed, C changed, U unchanged".
std::string DiffSummary(const DiffCounts& counts);

// Compares two databases of one layout by barcode: for every barcode whose records
// differ (records of a barcode are compared in file order), its old dump lines as
// "- " and line, then its new ones as "+ " and line, in barcode order (version 1: see
// Version1BarcodeKey); then the summary line. Holds 12 bytes a record of the
// old database and 10 of the new one. Throws DatabaseReadError for databases of different layouts.
DiffCounts DiffDatabases(DatabaseSource& old_source, DatabaseSource& new_source, OutputSink& out,
                         const DatabaseReader::Options& options = {});

}  // namespace corvane
