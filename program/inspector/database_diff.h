// diff of corvane-db: two databases of one layout compared by barcode.
#pragma once

#include <cstdint>
#include <string>

#include "program/inspector/command_output.h"
#include "program/inspector/database_reader.h"

namespace corvane {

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
