// The sink that accepted records go to, and the database builder behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "program/platform/file_system.h"

namespace corvane {

inline constexpr char kDatabaseFileName[] = "BARCODES.DAT";
// $$$0.tmp (header) .. $$$3.tmp (text section), $$$4.tmp (whole database).
inline constexpr const char* kTempFileNames[5] = {"$$$0.tmp", "$$$1.tmp", "$$$2.tmp", "$$$3.tmp",
                                                  "$$$4.tmp"};

class RecordWriter {
 public:
  virtual ~RecordWriter() = default;
  // REQUIRES: record is an accepted, rewritten record line ending with one CR. An
  // empty record writes nothing. Throws JobError on any failure.
  virtual void WriteRecord(std::string_view record) = 0;
  // WriteRecord for a record whose barcode the caller has converted already: its first
  // ";" is at separator, and key is ParseBarcodeKey of the field before it. Writers
  // that need neither take the record alone.
  virtual void WriteParsedRecord(std::string_view record, std::size_t /*separator*/,
                                 std::uint64_t /*key*/) {
    WriteRecord(record);
  }
  // WriteRecord of each record of records, which holds them back to back, each ending
  // with its CR, where they can be written at once; returns false, having written
  // nothing, where they cannot (the caller then writes them one at a time).
  virtual bool WriteRecords(std::string_view /*records*/) { return false; }
  // Whether WriteTextRecord takes the finished version 3 text records of records.
  virtual bool TakesTextRecords() const { return false; }
  // Writes a record given as its version 3 text record (TextRecordInto of its part
  // from the first ";" on) and its barcode's key, so that the alignment can be done
  // ahead, on another thread.
  // REQUIRES: TakesTextRecords(); the record line's part from its first ";" on was
  // at most kMaxAlignedRecordSize - kTextRecordLead.size() bytes.
  virtual void WriteTextRecord(std::string_view /*text*/, std::uint64_t /*key*/) {
    throw std::logic_error("this record writer takes record lines only");
  }
  // WriteTextRecord of each text record of texts, which holds them back to back, with
  // the key of the same index, where all of them can be written at once: record i
  // ends at ends[i], counted from a point of the caller's choice at which the last
  // one ends texts (a parcel's output, say), and none breaks a limit. Returns false,
  // having written nothing, where they cannot; the caller then writes them one at a
  // time, and the one that breaks a limit fails as it would.
  // REQUIRES: TakesTextRecords(); keys.size() == ends.size().
  virtual bool WriteTextRecords(std::string_view /*texts*/, std::span<const std::uint32_t> /*ends*/,
                                std::span<const std::uint64_t> /*keys*/) {
    return false;
  }
};

// Builds BARCODES.DAT in the work folder from the records written to it. Nothing
// replaces the previous database until Finish() succeeds.
class DatabaseBuilder : public RecordWriter {
 public:
  // Completes the database and puts it in place of BARCODES.DAT in one step.
  virtual void Finish() = 0;
  // Closes every open file without reporting errors; the previous database stays.
  virtual void Abandon() noexcept = 0;
};

// Opens the files of a version 3 (true) or version 1 (false) job in work_folder
// (joined by plain concatenation), through fs, which must outlive the builder. The temporary files
// must already be deleted. Version 3 creates $$$1.tmp to $$$3.tmp and writes the text section's
// preamble; version 1 writes its records to $$$4.tmp. Where record_number is given, it points at
// the number of the input record being processed (the job's record count), and a
// record that breaks a limit is named by it; otherwise by its number among the
// accepted records. It must outlive the builder. Where record_total is given, exactly
// that many records will be written: a version 3 builder then writes every byte once,
// straight into $$$4.tmp (Version3Builder::Options::record_total).
std::unique_ptr<DatabaseBuilder> CreateDatabaseBuilder(
    FileSystem& fs, bool version3, const std::string& work_folder,
    const std::int64_t* record_number = nullptr,
    std::optional<std::int64_t> record_total = std::nullopt);

}  // namespace corvane
