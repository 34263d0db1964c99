// stats of corvane-db: what a database holds, in figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "program/inspector/database_reader.h"

namespace corvane {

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

}  // namespace corvane
