// Reading a BARCODES.DAT of either layout, whatever its bytes. Every rule of the layout
// is checked while the file streams by, in the order of the offsets it concerns, and
// nothing is read or allocated by what the file claims before the claim has been
// checked against the file's size: a damaged file gives a fault, never a crash.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program/platform/file_system.h"

namespace corvane {

enum class DatabaseLayout { kVersion1, kVersion3 };

// "version 1" or "version 3".
const char* LayoutName(DatabaseLayout layout);

// A database that cannot be opened or read, or that is neither layout. what() names
// the file and the reason.
class DatabaseReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a database: a file, or memory (tests, fuzzing).
class DatabaseSource {
 public:
  virtual ~DatabaseSource() = default;
  // The name that messages give the database (its path).
  virtual const std::string& name() const = 0;
  // Size in bytes, taken when the source was opened.
  virtual std::int64_t size() const = 0;
  // Reads up to size bytes at offset; fewer only where the source ends. Throws
  // DatabaseReadError when the system fails to read.
  virtual std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) = 0;
};

// An existing file, opened for reading as bytes through a file system (the system's
// own unless one is given).
class FileDatabaseSource final : public DatabaseSource {
 public:
  // Throws DatabaseReadError naming path and the system's reason.
  explicit FileDatabaseSource(const std::string& path, FileSystem& fs = SystemFileSystem());

  const std::string& name() const override { return file_->path(); }
  std::int64_t size() const override { return file_->length(); }
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) override;

 private:
  std::unique_ptr<RandomAccessFile> file_;
};

// Throws the DatabaseReadError of a source that changed while it was read.
[[noreturn]] void ThrowChanged(const DatabaseSource& source);

// Bytes in memory; they must outlive the source.
class MemoryDatabaseSource final : public DatabaseSource {
 public:
  MemoryDatabaseSource(std::string name, std::string_view bytes)
      : name_(std::move(name)), bytes_(bytes) {}

  const std::string& name() const override { return name_; }
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) override;

 private:
  std::string name_;
  std::string_view bytes_;
};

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

// The barcode of a version 1 record line: the text before its first ";" without the
// spaces at both ends, "0" when nothing is left (as validation reads it).
std::string_view Version1Barcode(std::string_view line);

// A 64-bit key for a version 1 barcode (as Version1Barcode gives it) whose order is
// the order diff reports barcodes in. A barcode of 1 to 17 digits gets its value times
// 32 plus its length: equal keys mean equal barcodes, and the order is by value, a
// barcode with leading zeros right after the one without. Any other barcode gets 2^63
// plus 63 bits of hash of its text: such keys may be equal for different barcodes,
// so their records must be told apart by their texts.
std::uint64_t Version1BarcodeKey(std::string_view barcode);
// The same with the hash of barcodes that are no short number given.
std::uint64_t Version1BarcodeKey(std::string_view barcode, std::uint64_t (*hash)(std::string_view));
// Whether a version 1 key is a hash, which different barcodes may share.
constexpr bool IsHashedBarcodeKey(std::uint64_t key) { return (key >> 63) != 0; }
// The hash behind hashed keys (64-bit FNV-1a).
std::uint64_t BarcodeHash(std::string_view barcode);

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
  // Sequential reading from a start offset through a buffer, with up to its capacity
  // of bytes contiguous; the capacity grows only on request.
  class Cursor {
   public:
    Cursor(DatabaseSource& source, std::int64_t start, std::size_t capacity);
    std::int64_t position() const { return position_; }
    // The bytes from position() on: at least min(want, bytes left in the file) of them,
    // more where buffered. REQUIRES: want <= capacity().
    std::string_view Peek(std::size_t want);
    void Advance(std::size_t count) {
      begin_ += count;
      position_ += static_cast<std::int64_t>(count);
    }
    // Moves position() to offset, reading no more of the bytes between.
    void Seek(std::int64_t offset);
    std::size_t capacity() const { return buffer_.size(); }
    void Grow(std::size_t capacity);
    // A little-endian number at position(), which then moves past it. REQUIRES: the
    // file holds its bytes.
    // Inline where the bytes are buffered: the reader takes two numbers a record.
    std::int32_t TakeInt32() {
      if (std::endian::native == std::endian::little && end_ - begin_ >= 4) {
        std::int32_t value;
        std::memcpy(&value, buffer_.data() + begin_, sizeof value);
        Advance(sizeof value);
        return value;
      }
      return TakeInt32Slowly();
    }
    std::uint64_t TakeUint64() {
      if (std::endian::native == std::endian::little && end_ - begin_ >= 8) {
        std::uint64_t value;
        std::memcpy(&value, buffer_.data() + begin_, sizeof value);
        Advance(sizeof value);
        return value;
      }
      return TakeUint64Slowly();
    }

   private:
    std::int32_t TakeInt32Slowly();
    std::uint64_t TakeUint64Slowly();

    DatabaseSource* source_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // first unread byte in buffer_
    std::size_t end_ = 0;    // end of the buffered bytes
    std::int64_t position_;  // file offset of buffer_[begin_]
    bool jumped_ = false;    // Seek has left the buffered bytes since the last read
  };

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
  std::optional<Cursor> keys_;
  std::optional<Cursor> pointers_;
  std::optional<Cursor> text_;
};

// Fetches records by their offset from a database that has been read through without
// a fault, through a window of the file, so that records fetched in rising order cost
// one read a window.
class RecordFetcher {
 public:
  explicit RecordFetcher(DatabaseSource& source);
  // The record (text record or stored line) that starts at offset, with its CR; valid
  // until the next call. Throws DatabaseReadError when no CR ends it within the file
  // (the file changed since it was read).
  std::string_view Fetch(std::int64_t offset);

 private:
  DatabaseSource& source_;
  std::vector<char> window_;
  std::int64_t window_offset_ = 0;
  std::size_t window_size_ = 0;
};

// Appends the dump line of a record that the reader handed on, with its LF. Version 3:
// the key in decimal, ";", then the fields after the empty first field, joined by
// ";", each without the padding spaces before its terminator. Version 1: the stored
// line without its CR. The bytes as stored; with text, each control byte is replaced
// by what it stands for (a fraction or a code token).
void AppendDumpLine(DatabaseLayout layout, std::uint64_t key, std::string_view text, bool text_mode,
                    std::string& out);

}  // namespace corvane
