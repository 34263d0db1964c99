// The small commands of corvane-db over database sources: verify, dump and get (stats
// and diff have files of their own). Every command reads its databases through
// DatabaseReader, so each checks every rule of the layout on the way; all but verify
// stop at the first fault with DatabaseFaultError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "program/inspector/command_fault.h"
#include "program/inspector/command_output.h"
#include "program/inspector/database_reader.h"

namespace corvane {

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

}  // namespace corvane
