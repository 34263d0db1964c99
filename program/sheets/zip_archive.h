// The ZIP archive of a workbook, read through the file-system seam: its entries found
// by name and inflated a piece at a time, within bounds that a hostile archive cannot
// push the program past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "program/platform/file_system.h"

namespace corvane {

// No entry of a workbook is inflated beyond this many bytes, nor are all the entries
// that one read opens together.
inline constexpr std::int64_t kMaxInflatedEntryBytes = std::int64_t{4} << 30;
inline constexpr std::int64_t kMaxInflatedTotalBytes = std::int64_t{8} << 30;
// An entry that inflates to more than kRatioCheckedFrom bytes may be at most this many
// times its compressed size: XML of real sheets packs far less tightly; a ZIP bomb
// packs a thousand to one.
inline constexpr std::int64_t kMaxInflateRatio = 256;
inline constexpr std::int64_t kRatioCheckedFrom = std::int64_t{1} << 20;

// Thrown by reads that the caller's keep-going check stopped.
struct SheetReadCancelled {};

// A problem of the workbook's contents (not of the file system): the reason alone,
// which the reader turns into "cannot compile '<path>': <reason>".
class WorkbookFault : public std::exception {
 public:
  explicit WorkbookFault(std::string reason) : reason_(std::move(reason)) {}
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  std::string reason_;
};

class ZipEntryReader;

class ZipArchive {
 public:
  // Opens the archive of file, which must stay open while the archive is. Throws
  // WorkbookFault for an archive whose directory is damaged or missing.
  explicit ZipArchive(RandomAccessFile& file);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  bool Has(std::string_view name);
  // Opens the entry name for reading, one at a time (a reader of an entry opened
  // before reads nothing more); nullptr when there is none.
  // Throws WorkbookFault for an encrypted entry, an unknown compression or sizes that
  // break the bounds above.
  std::unique_ptr<ZipEntryReader> Open(std::string_view name);
  // Reads all of a small entry (at most limit bytes, else WorkbookFault) into text;
  // false when there is no such entry.
  bool ReadWhole(std::string_view name, std::size_t limit, std::string& text);

  // Checked before each piece that an entry reader inflates; a false answer throws
  // SheetReadCancelled.
  void set_keep_going(std::function<bool()> keep_going) { keep_going_ = std::move(keep_going); }

 private:
  friend class ZipEntryReader;
  struct Io;
  // Rethrows a failure of the file system caught in a callback of the unzip library.
  void RethrowIoFailure();

  std::unique_ptr<Io> io_;
  void* unz_ = nullptr;
  bool entry_open_ = false;
  // Counts the entries opened: a reader acts only on the entry it opened, the current
  // one, not on one opened after it.
  std::uint64_t opened_ = 0;
  std::int64_t inflated_total_ = 0;
  std::function<bool()> keep_going_;
};

// The inflated bytes of one entry, a piece at a time.
class ZipEntryReader {
 public:
  ZipEntryReader(ZipArchive& archive, std::string name, std::int64_t size, std::uint64_t opened);
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // Reads up to size bytes; 0 only at the entry's end, once its checksum and size
  // have been found right (WorkbookFault where not).
  std::size_t Read(char* buffer, std::size_t size);
  const std::string& name() const { return name_; }
  // The inflated size the archive gives, and how much of it was read.
  std::int64_t size() const { return size_; }
  std::int64_t consumed() const { return consumed_; }

 private:
  ZipArchive& archive_;
  std::string name_;
  std::int64_t size_;
  std::uint64_t opened_;
  std::int64_t consumed_ = 0;
  bool ended_ = false;
};

}  // namespace corvane
