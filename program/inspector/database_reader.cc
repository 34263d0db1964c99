// The reader of both layouts: layout detection, the checks of every rule in the order
// of the offsets they concern, the record stream, fetching by offset, dump lines.
#include "program/inspector/database_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "program/layout/database_format.h"
#include "program/platform/job_error.h"
#include "program/platform/text_bytes.h"

namespace corvane {
namespace {

// Buffers of the sequential reads: the two tables and the text.
constexpr std::size_t kTableBuffer = std::size_t{64} << 10;
constexpr std::size_t kTextBuffer = std::size_t{1} << 20;
// The window of RecordFetcher; version 3 records always fit it.
constexpr std::size_t kFetchWindow = std::size_t{64} << 10;
static_assert(kFetchWindow >= static_cast<std::size_t>(kMaxAlignedRecordSize));
// What RecordFetcher reads for a record away from its window.
constexpr std::size_t kFetchJump = 512;
// What a cursor reads first after a jump.
constexpr std::size_t kJumpRead = 4096;
static_assert(kTextBuffer >= static_cast<std::size_t>(kMaxAlignedRecordSize));

// The cell size for sizes and positions within a record.
constexpr auto kCell = static_cast<std::size_t>(kCellSize);
constexpr char kCr = '\r';
constexpr char kLf = '\n';

// How the scan of a record treats a byte; one bit each, so that classes can be or-ed.
enum ByteClass : unsigned char {
  kContent = 0,  // a byte a record may hold
  kSemicolon = 1,
  kCarriageReturn = 2,
  kLineFeed = 4,
  kForeign = 8,  // a byte no record holds
};

constexpr std::array<unsigned char, 256> MakeByteClasses() {
  std::array<unsigned char, 256> classes{};
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<unsigned char>(byte);
    classes[b] = IsRecordTextByte(b) ? kContent : kForeign;
  }
  classes[static_cast<unsigned char>(';')] = kSemicolon;
  classes[static_cast<unsigned char>(kCr)] = kCarriageReturn;
  classes[static_cast<unsigned char>(kLf)] = kLineFeed;
  return classes;
}
constexpr std::array<unsigned char, 256> kByteClasses = MakeByteClasses();

// The bytes of a cell before its last one (little-endian word).
constexpr std::uint64_t kCellBody = 0x00FFFFFFFFFFFFFFull;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

std::uint64_t LoadWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The top bit of each byte of word below 0x20 or above 0x7F. A borrow may set bits
// above a byte below 0x20 too, never below the lowest one that is flagged rightly.
constexpr std::uint64_t NotPrintable(std::uint64_t word) {
  return BytesBelow(word, 0x20) | (word & kByteHighBits);
}
// The same for the bytes that are not ordinary content of a version 3 record: those,
// and ";" (the zero bytes of word ^ ";;;;;;;;").
constexpr std::uint64_t NotContent(std::uint64_t word) {
  return NotPrintable(word) | ZeroBytes(word ^ (kByteOnes * ';'));
}
static_assert(NotContent(0x2020202020202020ull) == 0 && NotContent(0x7E7F616161612020ull) == 0);
static_assert(NotContent(0x3B20202020202020ull) == 0x8000000000000000ull);
static_assert((NotContent(0x2020202020200D20ull) & (0 - NotContent(0x2020202020200D20ull))) ==
              0x8000);

std::string Hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

std::string Number(std::int64_t value) { return std::to_string(value); }

// "1 byte", "2 bytes".
std::string Bytes(std::int64_t count) { return Number(count) + (count == 1 ? " byte" : " bytes"); }

std::string RecordName(std::int64_t number) { return "record " + Number(number); }

}  // namespace

const char* LayoutName(DatabaseLayout layout) {
  return layout == DatabaseLayout::kVersion3 ? "version 3" : "version 1";
}

// ---- Sources ------------------------------------------------------------------------

FileDatabaseSource::FileDatabaseSource(const std::string& path, FileSystem& fs) {
  try {
    file_ = fs.OpenForReading(path);
  } catch (const JobError& error) {
    throw DatabaseReadError(error.what());
  }
}

std::size_t FileDatabaseSource::ReadAt(std::int64_t offset, char* buffer, std::size_t size) {
  try {
    return file_->ReadAt(offset, buffer, size);
  } catch (const JobError& error) {
    throw DatabaseReadError(error.what());
  }
}

void ThrowChanged(const DatabaseSource& source) {
  throw DatabaseReadError("cannot read '" + source.name() + "': it changed while it was read");
}

std::size_t MemoryDatabaseSource::ReadAt(std::int64_t offset, char* buffer, std::size_t size) {
  if (offset < 0 || offset >= static_cast<std::int64_t>(bytes_.size())) return 0;
  const std::size_t count = std::min(size, bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, bytes_.data() + offset, count);
  return count;
}

// ---- Barcodes of version 1 ----------------------------------------------------------

std::string_view Version1Barcode(std::string_view line) {
  const std::size_t separator = line.find(';');
  const std::string_view barcode = TrimSpaces(line.substr(0, separator));
  return barcode.empty() ? std::string_view("0") : barcode;
}

std::uint64_t BarcodeHash(std::string_view barcode) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : barcode) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

namespace {

// Version1BarcodeKey with the hash given.
std::uint64_t BarcodeKeyWith(std::string_view barcode, std::uint64_t (*hash)(std::string_view)) {
  constexpr std::size_t kMaxDigits = 17;  // 10^17 * 32 < 2^63
  if (!barcode.empty() && barcode.size() <= kMaxDigits) {
    std::uint64_t value = 0;
    bool digits = true;
    for (const char c : barcode) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits) return value * 32 + barcode.size();
  }
  return (std::uint64_t{1} << 63) | (hash(barcode) >> 1);
}

}  // namespace

std::uint64_t Version1BarcodeKey(std::string_view barcode) {
  return BarcodeKeyWith(barcode, &BarcodeHash);
}

std::uint64_t Version1BarcodeKey(std::string_view barcode,
                                 std::uint64_t (*hash)(std::string_view)) {
  return BarcodeKeyWith(barcode, hash == nullptr ? &BarcodeHash : hash);
}

// ---- Cursor -------------------------------------------------------------------------

namespace {

// A buffer need not be larger than what is left of the file (small files are read by
// the thousand in tests and fuzzing); it never holds less than a number.
std::size_t BufferFor(const DatabaseSource& source, std::int64_t start, std::size_t capacity) {
  const std::int64_t left = std::max<std::int64_t>(source.size() - start, 0);
  return static_cast<std::size_t>(
      std::clamp<std::int64_t>(left, 8, static_cast<std::int64_t>(capacity)));
}

}  // namespace

DatabaseReader::Cursor::Cursor(DatabaseSource& source, std::int64_t start, std::size_t capacity)
    : source_(&source), buffer_(BufferFor(source, start, capacity)), position_(start) {}

std::string_view DatabaseReader::Cursor::Peek(std::size_t want) {
  if (end_ - begin_ < want) {
    if (begin_ != 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    const std::int64_t file_end = source_->size();
    const std::int64_t read_at = position_ + static_cast<std::int64_t>(end_);
    if (read_at < file_end) {
      // After a jump, the next one is likely: a page or what is wanted, not the whole
      // buffer.
      const std::size_t most = jumped_ ? std::max(want, std::min(kJumpRead, buffer_.size() - end_))
                                       : buffer_.size() - end_;
      jumped_ = false;
      const auto room = std::min<std::int64_t>(static_cast<std::int64_t>(most), file_end - read_at);
      end_ += source_->ReadAt(read_at, buffer_.data() + end_, static_cast<std::size_t>(room));
    }
  }
  return std::string_view(buffer_.data() + begin_, end_ - begin_);
}

void DatabaseReader::Cursor::Seek(std::int64_t offset) {
  if (offset >= position_ && offset - position_ <= static_cast<std::int64_t>(end_ - begin_)) {
    Advance(static_cast<std::size_t>(offset - position_));
    return;
  }
  begin_ = end_ = 0;
  position_ = offset;
  jumped_ = true;
}

void DatabaseReader::Cursor::Grow(std::size_t capacity) {
  if (capacity > buffer_.size()) buffer_.resize(capacity);
}

std::int32_t DatabaseReader::Cursor::TakeInt32Slowly() {
  const std::string_view bytes = Peek(4);
  if (bytes.size() < 4) {
    throw DatabaseReadError("cannot read '" + source_->name() + "': it changed while it was read");
  }
  const std::int32_t value = DecodeInt32(bytes.data());
  Advance(4);
  return value;
}

std::uint64_t DatabaseReader::Cursor::TakeUint64Slowly() {
  const std::string_view bytes = Peek(8);
  if (bytes.size() < 8) {
    throw DatabaseReadError("cannot read '" + source_->name() + "': it changed while it was read");
  }
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  Advance(8);
  return value;
}

// ---- Reader -------------------------------------------------------------------------

DatabaseReader::DatabaseReader(DatabaseSource& source, const Options& options)
    : source_(source), options_(options), size_(source.size()) {
  if (options_.barcode_hash == nullptr) options_.barcode_hash = &BarcodeHash;
  char first[2] = {};
  const std::size_t got = source_.ReadAt(0, first, sizeof first);
  if (got >= 2 && first[0] == kHeaderText[0] && first[1] == kHeaderText[1]) {
    layout_ = DatabaseLayout::kVersion3;
  } else if (got >= 1 && first[0] == ' ') {
    layout_ = DatabaseLayout::kVersion1;
  } else {
    throw DatabaseReadError(
        "'" + source_.name() + "' is " + (got == 0 ? "empty" : "no database") +
        ": a version 3 database starts with \"v2\" and fourteen spaces, a version 1 database "
        "with twenty spaces, \";\" and CR");
  }
}

bool DatabaseReader::Fail(std::int64_t offset, std::string what) {
  fault_ = DatabaseFault{offset, std::move(what)};
  done_ = true;
  return false;
}

void DatabaseReader::ThrowChanged() const {
  throw DatabaseReadError("cannot read '" + source_.name() + "': it changed while it was read");
}

bool DatabaseReader::Next(DatabaseRecord& record) {
  if (done_) return false;
  if (!started_) {
    started_ = true;
    const bool sound = layout_ == DatabaseLayout::kVersion3 ? CheckHeader() && CheckPointerTable()
                                                            : CheckSentinel();
    if (!sound) return false;
  }
  return layout_ == DatabaseLayout::kVersion3 ? NextVersion3(record) : NextVersion1(record);
}

bool DatabaseReader::ReadToEnd() {
  DatabaseRecord record;
  while (Next(record)) {
  }
  return !fault_.has_value();
}

std::vector<DatabaseSection> DatabaseReader::Sections() const {
  if (layout_ == DatabaseLayout::kVersion1) {
    const std::int64_t sentinel = std::min(size_, kVersion1SentinelRecordSize);
    return {{"sentinel record", 0, sentinel}, {"record lines", sentinel, size_ - sentinel}};
  }
  return {{"header", 0, kHeaderSize},
          {"key table", kHeaderSize, pointer_table_ - kHeaderSize},
          {"pointer table", pointer_table_, text_section_ - pointer_table_},
          {"text section", text_section_, size_ - text_section_}};
}

// ---- Version 3 ----------------------------------------------------------------------

bool DatabaseReader::CheckHeader() {
  char header[kHeaderSize];
  const auto got = static_cast<std::int64_t>(source_.ReadAt(0, header, sizeof header));
  for (std::int64_t k = 0; k < std::min(got, kHeaderTextSize); ++k) {
    if (header[k] != kHeaderText[k]) {
      return Fail(k, "the header does not start with \"v2\" and fourteen spaces");
    }
  }
  if (got < kHeaderSize) {
    return Fail(got, "the file ends after " + Bytes(got) + ", inside the 32-byte header");
  }
  if (size_ >= kDatabaseSizeLimit) {
    return Fail(kDatabaseSizeLimit, "the file is " + Number(size_) +
                                        " bytes; a version 3 database stays below 2^31 (" +
                                        Number(kDatabaseSizeLimit) + ") bytes");
  }
  const std::int64_t key_table = DecodeInt32(header + kHeaderKeyTableField);
  if (key_table != KeyTableOffset()) {
    return Fail(kHeaderKeyTableField, "the key table offset is " + Number(key_table) + ", not " +
                                          Number(KeyTableOffset()));
  }
  const std::int64_t pointer_table = DecodeInt32(header + kHeaderPointerTableField);
  if (pointer_table < key_table || (pointer_table - key_table) % kKeyEntrySize != 0) {
    return Fail(kHeaderPointerTableField,
                "the pointer table offset is " + Number(pointer_table) +
                    ", not the key table offset (32) plus 8 bytes a record");
  }
  if (pointer_table > size_) {
    return Fail(kHeaderPointerTableField, "the pointer table offset " + Number(pointer_table) +
                                              " lies beyond the end of the file (" + Number(size_) +
                                              " bytes)");
  }
  const std::int64_t count = (pointer_table - key_table) / kKeyEntrySize;
  const std::int64_t expected_text = TextSectionOffset(count);
  const std::int64_t text_section = DecodeInt32(header + kHeaderTextSectionField);
  if (text_section != expected_text) {
    return Fail(
        kHeaderTextSectionField,
        "the text section offset is " + Number(text_section) + ", not " + Number(expected_text) +
            " (the pointer table of " + Number(count) + " records, 4 bytes each" +
            (PointerTablePadSize(count) != 0 ? ", and the pad word" : "") + ", ends there)");
  }
  if (text_section + kTextPreambleSize > size_) {
    return Fail(kHeaderTextSectionField,
                "the text section offset " + Number(text_section) +
                    " leaves no room for the 8-byte preamble in a file of " + Number(size_) +
                    " bytes");
  }
  const std::int64_t zero = DecodeInt32(header + kHeaderZeroField);
  if (zero != 0) {
    return Fail(kHeaderZeroField, "the last header word is " + Number(zero) + ", not 0");
  }
  pointer_table_ = pointer_table;
  text_section_ = text_section;
  announced_ = count;
  return true;
}

bool DatabaseReader::CheckPointerTable() {
  const std::int64_t count = announced_;
  const std::int64_t first_record = text_section_ + kTextPreambleSize;
  Cursor pointers(source_, pointer_table_, kTableBuffer);
  std::int64_t previous = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t at = pointers.position();
    const std::int64_t pointer = pointers.TakeInt32();
    const auto whose = [&] {
      return "the pointer of " + RecordName(i + 1) + " is " + Number(pointer);
    };
    if (pointer % kCellSize != 0) return Fail(at, whose() + ", not a multiple of 8");
    if (i == 0 && pointer != first_record) {
      return Fail(at, whose() + "; the first record starts right after the preamble, at " +
                          Number(first_record));
    }
    if (i > 0 && pointer <= previous) {
      return Fail(at, whose() + ", not above the pointer before it (" + Number(previous) + ")");
    }
    if (pointer >= size_) {
      return Fail(at, whose() + ", beyond the end of the file (" + Number(size_) + " bytes)");
    }
    previous = pointer;
  }
  if (PointerTablePadSize(count) != 0) {
    const std::int64_t at = pointers.position();
    const std::int64_t pad = pointers.TakeInt32();
    if (pad != 0)
      return Fail(at, "the pad word after the last pointer is " + Number(pad) + ", not 0");
  }
  char preamble[kTextPreambleSize];
  if (source_.ReadAt(text_section_, preamble, sizeof preamble) != sizeof preamble) ThrowChanged();
  for (std::int64_t k = 0; k < kTextPreambleSize; ++k) {
    if (preamble[k] != kTextPreamble[k]) {
      return Fail(text_section_ + k, "the text section does not start with seven spaces and a CR");
    }
  }
  if (count == 0 && size_ > first_record) {
    return Fail(first_record,
                Bytes(size_ - first_record) + " after the preamble of a database without records");
  }
  keys_.emplace(source_, KeyTableOffset(), kTableBuffer);
  pointers_.emplace(source_, pointer_table_, kTableBuffer);
  text_.emplace(source_, first_record, kTextBuffer);
  if (count > 0) next_pointer_ = pointers_->TakeInt32();
  return true;
}

bool DatabaseReader::NextVersion3(DatabaseRecord& record) {
  std::int64_t number;
  bool last;
  std::int64_t start;
  std::uint64_t key;
  std::int64_t end;
  for (;;) {
    if (records_read_ == announced_) {
      done_ = true;
      return false;
    }
    number = records_read_ + 1;
    last = number == announced_;
    start = next_pointer_;
    key = keys_->TakeUint64();
    end = last ? size_ : pointers_->TakeInt32();
    if (!options_.only_key || key == *options_.only_key) break;
    // Passed over, its text unread.
    if (!last) next_pointer_ = end;
    ++records_read_;
  }
  if (options_.only_key) text_->Seek(start);
  if (text_->position() != start) ThrowChanged();  // the pointer pass saw other bytes
  const std::int64_t span = end - start;
  if (!last && span > kMaxAlignedRecordSize) {
    return Fail(start, "text " + RecordName(number) + " is " + Number(span) +
                           " bytes long, more than " + Number(kMaxAlignedRecordSize));
  }
  const auto scan = static_cast<std::size_t>(std::min(span, kMaxAlignedRecordSize));
  const std::string_view bytes = text_->Peek(scan);
  if (bytes.size() < scan) ThrowChanged();

  // The first field is always empty: seven spaces and ";".
  const std::size_t first = std::min<std::size_t>(scan, kCell);
  for (std::size_t k = first == kCell && std::memcmp(bytes.data(), "       ;", kCell) == 0 ? kCell
                                                                                           : 0;
       k < first; ++k) {
    if (bytes[k] != (k + 1 < kCell ? ' ' : ';')) {
      return Fail(start + static_cast<std::int64_t>(k),
                  "the first field of " + RecordName(number) + " is not seven spaces and \";\"");
    }
  }
  std::size_t length = 0;  // of the record, once its CR is found
  // The usual record, at a few instructions a cell without a branch on its bytes: it
  // fills its span (up to the next pointer; the last one up to its first CR), its CR
  // ends its last cell, and every cell before it is plain content, its last byte maybe
  // ";". Any other record goes through the cells one by one below.
  if (kLittleEndian && scan > kCell) {
    std::size_t candidate = scan;
    if (last) {
      const auto* cr =
          static_cast<const char*>(std::memchr(bytes.data() + kCell, kCr, scan - kCell));
      candidate = cr == nullptr ? 0 : static_cast<std::size_t>(cr - bytes.data()) + 1;
    }
    if (candidate % kCell == 0 && candidate != 0 && bytes[candidate - 1] == kCr) {
      std::uint64_t bodies = NotContent(LoadWord(bytes.data() + candidate - kCell)) & kCellBody;
      unsigned char ends = 0;
      for (std::size_t cell = kCell; cell + kCell < candidate; cell += kCell) {
        bodies |= NotContent(LoadWord(bytes.data() + cell)) & kCellBody;
        ends |= kByteClasses[static_cast<unsigned char>(bytes[cell + kCell - 1])];
      }
      if (bodies == 0 && (ends & ~kSemicolon) == 0) length = candidate;
    }
  }
  std::size_t k = length == 0 ? kCell : scan;
  while (k < scan && length == 0) {
    // A whole cell at a time where its first seven bytes are plain content.
    if (kLittleEndian && k + kCell <= scan &&
        (NotContent(LoadWord(bytes.data() + k)) & kCellBody) == 0) {
      const unsigned char kind = kByteClasses[static_cast<unsigned char>(bytes[k + kCell - 1])];
      if (kind == kContent || kind == kSemicolon) {
        k += kCell;
        continue;
      }
      if (kind == kCarriageReturn) {
        length = k + kCell;
        break;
      }
    }
    // Otherwise byte by byte through the cell.
    for (const std::size_t cell_end = std::min(k + kCell, scan); k < cell_end; ++k) {
      const auto byte = static_cast<unsigned char>(bytes[k]);
      const unsigned char kind = kByteClasses[byte];
      if (kind == kContent) continue;
      const std::int64_t at = start + static_cast<std::int64_t>(k);
      if (kind == kLineFeed) {
        return Fail(at, "LF in " + RecordName(number) + "; records end with a CR alone");
      }
      if (kind == kForeign) {
        return Fail(
            at, "byte " + Hex(byte) + " in " + RecordName(number) + " is no character of a record");
      }
      if (k % kCell != kCell - 1) {
        return Fail(at, std::string(kind == kSemicolon ? "\";\"" : "CR") + " in " +
                            RecordName(number) + " is not the last byte of an 8-byte cell");
      }
      if (kind == kSemicolon) continue;
      length = k + 1;
      break;
    }
  }
  if (length == 0) {
    if (!last) {
      return Fail(end - 1, "text " + RecordName(number) +
                               " does not end with a CR before the next record, at " + Number(end));
    }
    if (span > kMaxAlignedRecordSize) {
      return Fail(start, "text " + RecordName(number) + " has no CR in its first " +
                             Number(kMaxAlignedRecordSize) + " bytes");
    }
    return Fail(size_, "the file ends inside " + RecordName(number) + ", before its CR");
  }
  // Padding fills at most the terminator's cell: the last field's content, whose
  // trailing spaces the processing removed, ends in its last cell or the one before.
  // So eight spaces never stand before the CR (the byte before the last cell is no
  // terminator when it is a space).
  if (std::memcmp(bytes.data() + length - kCell, "       \r", kCell) == 0 &&
      bytes[length - kCell - 1] == ' ') {
    std::size_t field_start = length - kCell - 1;
    while (bytes[field_start] != ';') field_start -= kCell;
    ++field_start;
    std::size_t content_end = length - 1;
    while (content_end > field_start && bytes[content_end - 1] == ' ') --content_end;
    const std::size_t fitted_end =
        field_start + (content_end - field_start + kCell) / kCell * kCell;
    return Fail(start + static_cast<std::int64_t>(fitted_end - 1),
                "the last field of " + RecordName(number) +
                    " is padded by more than one cell of spaces before its CR");
  }
  if (static_cast<std::int64_t>(length) != span) {
    const std::int64_t after = start + static_cast<std::int64_t>(length);
    if (last) {
      return Fail(after, Bytes(size_ - after) + " after the last record, which ends the file");
    }
    return Fail(after, "text " + RecordName(number) +
                           " ends at its CR, but the next record starts at " + Number(end));
  }
  text_->Advance(length);
  if (!last) next_pointer_ = end;
  record.number = number;
  record.offset = start;
  record.key = key;
  record.text = bytes.substr(0, length);
  ++records_read_;
  return true;
}

// ---- Version 1 ----------------------------------------------------------------------

bool DatabaseReader::CheckSentinel() {
  char sentinel[kVersion1SentinelRecordSize];
  const auto got = static_cast<std::int64_t>(source_.ReadAt(0, sentinel, sizeof sentinel));
  for (std::int64_t k = 0; k < got; ++k) {
    if (sentinel[k] != kVersion1SentinelRecord[k]) {
      return Fail(k,
                  "the file does not start with the sentinel record: twenty spaces, \";\" and CR");
    }
  }
  if (got < kVersion1SentinelRecordSize) {
    return Fail(got, "the file ends inside the sentinel record");
  }
  text_.emplace(source_, kVersion1SentinelRecordSize, kTextBuffer);
  return true;
}

bool DatabaseReader::NextVersion1(DatabaseRecord& record) {
  const std::int64_t start = text_->position();
  std::string_view bytes = text_->Peek(1);
  if (bytes.empty()) {
    if (start != size_) ThrowChanged();
    done_ = true;
    return false;
  }
  const std::int64_t number = records_read_ + 1;
  // The line through its CR; the buffer grows to hold the longest line, up to the
  // longest record a job writes.
  constexpr auto kMostBytes = static_cast<std::size_t>(kMaxVersion1RecordSize);
  std::size_t searched = 0;
  const char* cr = nullptr;
  for (;;) {
    cr = static_cast<const char*>(
        std::memchr(bytes.data() + searched, kCr, bytes.size() - searched));
    if (cr != nullptr) break;
    searched = bytes.size();
    if (start + static_cast<std::int64_t>(bytes.size()) >= size_) break;
    if (searched >= kMostBytes) {
      return Fail(start + kMaxVersion1RecordSize, RecordName(number) + " is longer than " +
                                                      Bytes(kMaxVersion1RecordSize) +
                                                      ", more than any record a job writes");
    }
    if (bytes.size() == text_->capacity()) {
      text_->Grow(std::min(2 * text_->capacity(), kMostBytes));
    }
    bytes = text_->Peek(bytes.size() + 1);
    if (bytes.size() <= searched) ThrowChanged();
  }
  const std::size_t line_size =
      cr != nullptr ? static_cast<std::size_t>(cr - bytes.data()) : bytes.size();
  // Bytes that are no character of a record, eight at a time where none is there.
  for (std::size_t k = 0; k < line_size; ++k) {
    if (kLittleEndian && k % 8 == 0) {
      while (k + 8 <= line_size && NotPrintable(LoadWord(bytes.data() + k)) == 0) k += 8;
      if (k == line_size) break;
    }
    const auto byte = static_cast<unsigned char>(bytes[k]);
    const unsigned char kind = kByteClasses[byte];
    if (kind == kContent || kind == kSemicolon) continue;
    const std::int64_t at = start + static_cast<std::int64_t>(k);
    if (kind == kLineFeed) {
      return Fail(at, "LF in " + RecordName(number) + "; records end with a CR alone");
    }
    return Fail(at,
                "byte " + Hex(byte) + " in " + RecordName(number) + " is no character of a record");
  }
  const std::size_t separator = std::string_view(bytes.data(), line_size).find(';');
  const std::int64_t end = start + static_cast<std::int64_t>(line_size);
  if (cr == nullptr)
    return Fail(size_, "the file ends inside " + RecordName(number) + ", before its CR");
  if (separator == std::string_view::npos) {
    return Fail(end, RecordName(number) + " has no \";\" after its barcode");
  }
  if (bytes[line_size - 1] == ' ') {
    return Fail(end - 1, RecordName(number) + " ends with a space before its CR");
  }
  const std::string_view line = bytes.substr(0, line_size + 1);
  text_->Advance(line.size());
  record.number = number;
  record.offset = start;
  record.key =
      options_.version1_keys ? BarcodeKeyWith(Version1Barcode(line), options_.barcode_hash) : 0;
  record.text = line;
  ++records_read_;
  return true;
}

// ---- Fetching -----------------------------------------------------------------------

RecordFetcher::RecordFetcher(DatabaseSource& source)
    : source_(source), window_(BufferFor(source, 0, kFetchWindow)) {}

std::string_view RecordFetcher::Fetch(std::int64_t offset) {
  const std::int64_t size = source_.size();
  const std::int64_t window_end = window_offset_ + static_cast<std::int64_t>(window_size_);
  if (offset >= window_offset_ && offset < window_end) {
    const auto skip = static_cast<std::size_t>(offset - window_offset_);
    const char* begin = window_.data() + skip;
    const auto* cr = static_cast<const char*>(std::memchr(begin, kCr, window_size_ - skip));
    if (cr != nullptr) return std::string_view(begin, static_cast<std::size_t>(cr - begin) + 1);
  }
  // A new window at offset: a whole one where the fetches go on through the file, a
  // page where they jump about (the lines of diff), more where the record needs it.
  const bool onward =
      offset >= window_offset_ && offset <= window_end + static_cast<std::int64_t>(window_.size());
  std::size_t want = onward ? window_.size() : std::min(kFetchJump, window_.size());
  for (;;) {
    window_offset_ = offset;
    window_size_ = offset < size ? source_.ReadAt(offset, window_.data(), want) : 0;
    const auto* cr = static_cast<const char*>(std::memchr(window_.data(), kCr, window_size_));
    if (cr != nullptr) {
      return std::string_view(window_.data(), static_cast<std::size_t>(cr - window_.data()) + 1);
    }
    // A record the reader has read is never longer than the most.
    if (window_size_ < want || offset + static_cast<std::int64_t>(window_size_) >= size ||
        window_size_ >= static_cast<std::size_t>(kMaxVersion1RecordSize)) {
      throw DatabaseReadError("cannot read '" + source_.name() + "': it changed while it was read");
    }
    if (want == window_.size()) {
      window_.resize(
          std::min(2 * window_.size(), static_cast<std::size_t>(kMaxVersion1RecordSize)));
    }
    want = window_.size();
  }
}

// ---- Dump lines ---------------------------------------------------------------------

namespace {

void AppendBytes(std::string_view bytes, bool text_mode, std::string& out) {
  if (!text_mode) {
    out.append(bytes);
    return;
  }
  for (const char c : bytes) {
    const std::string_view meaning = ControlByteMeaning(static_cast<unsigned char>(c));
    if (meaning.empty()) {
      out.push_back(c);
    } else {
      out.append(meaning);
    }
  }
}

// The eight decimal digits of value < 10^8, leading zeros included, as the bytes of a
// little-endian word (the first digit lowest): the halves, quarters and eighths of the
// digits are split off in lanes of 32, 16 and 8 bits at once, each division by 100 or
// 10 a multiplication and shift that is exact in the range of its lane.
constexpr std::uint64_t EightDigits(std::uint32_t value) {
  const std::uint64_t halves = (value / 10000) | (std::uint64_t{value % 10000} << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Full;
  const std::uint64_t quarters = hundreds | ((halves - 100 * hundreds) << 16);
  const std::uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000Full;
  return (tens | ((quarters - 10 * tens) << 8)) + kByteOnes * '0';
}
static_assert(EightDigits(12345678) == 0x3837363534333231ull);
static_assert(EightDigits(99999999) == kByteOnes * '9' && EightDigits(0) == kByteOnes * '0');
static_assert(EightDigits(10203) == 0x3330323031303030ull);

// Writes value in decimal at o and returns the end; writes up to 20 bytes whatever its
// length. REQUIRES: a little-endian machine.
char* PutDecimal(std::uint64_t value, char* o) {
  constexpr std::uint64_t kEight = 100000000;
  // The leading part, without its leading zeros: 8 bytes written, the digits first.
  const auto put_leading = [](std::uint32_t part, char* at) {
    const std::uint64_t digits = EightDigits(part);
    const int zeros = part == 0 ? 7 : std::countr_zero(digits ^ (kByteOnes * '0')) / 8;
    const std::uint64_t shifted = digits >> (8 * zeros);
    std::memcpy(at, &shifted, 8);
    return at + (8 - zeros);
  };
  const auto put_eight = [](std::uint32_t part, char* at) {
    const std::uint64_t digits = EightDigits(part);
    std::memcpy(at, &digits, 8);
    return at + 8;
  };
  if (value < kEight) return put_leading(static_cast<std::uint32_t>(value), o);
  const std::uint64_t high = value / kEight;
  const auto low = static_cast<std::uint32_t>(value % kEight);
  if (high < kEight) return put_eight(low, put_leading(static_cast<std::uint32_t>(high), o));
  o = put_leading(static_cast<std::uint32_t>(high / kEight), o);
  return put_eight(low, put_eight(static_cast<std::uint32_t>(high % kEight), o));
}

}  // namespace

void AppendDumpLine(DatabaseLayout layout, std::uint64_t key, std::string_view text, bool text_mode,
                    std::string& out) {
  if (layout == DatabaseLayout::kVersion1) {
    AppendBytes(text.substr(0, text.size() - 1), text_mode, out);
    out.push_back('\n');
    return;
  }
  // The line is put together in place: at most the digits of the key, the text and the
  // LF (the text loses its first field and gains nothing but ";" for each terminator).
  constexpr std::size_t kDigits = 20;
  const std::size_t at = out.size();
  out.resize(at + kDigits + text.size() + 1);
  char* o = kLittleEndian ? PutDecimal(key, out.data() + at)
                          : std::to_chars(out.data() + at, out.data() + at + kDigits, key).ptr;
  // Fields end at the last byte of a cell; the padding before a terminator lies in
  // the terminator's cell.
  const auto put_field = [&](std::size_t field_start, std::size_t cell) {
    std::size_t content_end = cell + kCell - 1;
    if constexpr (kLittleEndian) {
      // The last byte of the cell's body that is no space, without a branch a byte.
      const std::uint64_t others = (LoadWord(text.data() + cell) ^ (kByteOnes * ' ')) & kCellBody;
      content_end = cell + static_cast<std::size_t>(71 - std::countl_zero(others)) / 8;
    } else {
      while (content_end > cell && text[content_end - 1] == ' ') --content_end;
    }
    // Whole cells, a word each: what follows the content is written over by the next
    // field or left beyond the line. The line stays within the room made for it: each
    // field of k cells takes at most 8k bytes with its ";", and the first cell, 8 bytes
    // of the text, gives nothing.
    *o = ';';
    for (std::size_t from = field_start; from <= cell; from += kCell) {
      std::memcpy(o + 1 + (from - field_start), text.data() + from, kCell);
    }
    o += 1 + (content_end - field_start);
  };
  const std::size_t cells = text.size() / kCell;
  if (cells <= 64) {
    // The cells that end a field, as bits, found without a branch a cell.
    std::uint64_t ends = 0;
    for (std::size_t cell = 1; cell < cells; ++cell) {
      const char last = text[cell * kCell + kCell - 1];
      ends |= static_cast<std::uint64_t>(last == ';' || last == kCr) << cell;
    }
    std::size_t field_start = kCell;
    for (; ends != 0; ends &= ends - 1) {
      const auto cell = static_cast<std::size_t>(std::countr_zero(ends)) * kCell;
      put_field(field_start, cell);
      field_start = cell + kCell;
    }
  } else {
    std::size_t field_start = kCell;
    for (std::size_t cell = kCell; cell + kCell <= text.size(); cell += kCell) {
      const char last = text[cell + kCell - 1];
      if (last != ';' && last != kCr) continue;
      put_field(field_start, cell);
      field_start = cell + kCell;
    }
  }
  *o++ = '\n';
  out.resize(static_cast<std::size_t>(o - out.data()));
  if (text_mode) {
    // Rare enough to take the line again, byte by byte.
    const std::string line = out.substr(at);
    out.resize(at);
    AppendBytes(line, true, out);
  }
}

}  // namespace corvane
