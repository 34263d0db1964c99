// Reading a BARCODES.DAT of either layout, whatever its bytes. Every rule of the layout
// is checked while the file streams by, in the order of the offsets it concerns, and
// nothing is read or allocated by what the file claims before the claim has been
// checked against the file's size: a damaged file gives a fault, never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/inspector/database_source.h"
#include "program/inspector/version1_keys.h"

namespace corvane {

class ReadCursor;

enum class DatabaseLayout { kVersion1, kVersion3 };

// "version 1" or "version 3".
const char* LayoutName(DatabaseLayout layout);

// The first rule a database breaks: the file offset of the first byte at fault (the
// file's size where it ends too early) and what is wrong, in words.
struct DatabaseFault {
  std::int64_t offset = 0;
  std::string what;
};

// One record, as the reader hands it on.
struct DatabaseRecord {
  // 1 for the first record; the sentinel of version 1 is no record.
  std::int64_t number = 0;
  // File offset of its first byte.
  std::int64_t offset = 0;
  // Version 3: its key entry. Version 1: Version1BarcodeKey of its barcode (0 without
  // Options::version1_keys).
  std::uint64_t key = 0;
  // Version 3: the text record; version 1: the stored line. Both end with their CR.
  // Valid until the reader reads on.
  std::string_view text;
};

// A part of the file and its bytes: the header, the key table, the pointer table and
// the text section of version 3; the sentinel record and the record lines of version 1.
struct DatabaseSection {
  const char* name;
  std::int64_t offset;
  std::int64_t size;
};

class DatabaseReader {
 public:
  struct Options {
    // The hash of version 1 barcodes that are no short number; tests make it collide.
    std::uint64_t (*barcode_hash)(std::string_view) = &BarcodeHash;
    // Version 3: only the records of this key are handed on, and only their texts are
    // read and checked; the header and the tables are checked in full. (Version 1
    // reads every record as ever.)
    std::optional<std::uint64_t> only_key;
    // Version 1: whether records come with their keys (0 otherwise), which verify and
    // dump do without.
    bool version1_keys = true;
  };

  // Tells the layout from the first bytes: "v2" begins version 3, a space version 1.
  // Throws DatabaseReadError for an empty file, a file of neither layout, and when
  // reading fails. The source must outlive the reader.
  explicit DatabaseReader(DatabaseSource& source) : DatabaseReader(source, Options{}) {}
  DatabaseReader(DatabaseSource& source, const Options& options);
  ~DatabaseReader();
  DatabaseReader(const DatabaseReader&) = delete;
  DatabaseReader& operator=(const DatabaseReader&) = delete;

  DatabaseLayout layout() const { return layout_; }
  const DatabaseSource& source() const { return source_; }

  // Reads and checks the next record. Returns false at the end of the database, or at
  // the first fault, which fault() then tells; the first call checks the header and
  // the tables (version 3) or the sentinel (version 1). Throws DatabaseReadError when
  // reading fails or the file changes size while it is read.
  bool Next(DatabaseRecord& record);
  // Reads every remaining record; true when the database is valid to its end.
  bool ReadToEnd();
  const std::optional<DatabaseFault>& fault() const { return fault_; }
  // Records handed on so far, and those passed over for only_key.
  std::int64_t records_read() const { return records_read_; }
  // Version 3, once the first Next has checked the header and tables: the number of
  // records the header gives. -1 before that and for version 1.
  std::int64_t announced_record_count() const { return announced_; }
  // The sections of the file; valid once the first Next has passed the header and
  // tables (version 3) or the sentinel (version 1).
  std::vector<DatabaseSection> Sections() const;

 private:
  bool Fail(std::int64_t offset, std::string what);
  // Version 3.
  bool CheckHeader();
  bool CheckPointerTable();
  bool NextVersion3(DatabaseRecord& record);
  // Version 1.
  bool CheckSentinel();
  bool NextVersion1(DatabaseRecord& record);
  [[noreturn]] void ThrowChanged() const;

  DatabaseSource& source_;
  Options options_;
  DatabaseLayout layout_;
  std::int64_t size_;
  bool started_ = false;
  bool done_ = false;
  std::optional<DatabaseFault> fault_;
  std::int64_t records_read_ = 0;
  std::int64_t announced_ = -1;
  // Version 3 header offsets.
  std::int64_t pointer_table_ = 0;
  std::int64_t text_section_ = 0;
  // Version 3: the pointer of the next record.
  std::int64_t next_pointer_ = 0;
  // The sequential reads of the key table, the pointer table and the text.
  std::unique_ptr<ReadCursor> keys_;
  std::unique_ptr<ReadCursor> pointers_;
  std::unique_ptr<ReadCursor> text_;
};

}  // namespace corvane
