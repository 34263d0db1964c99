// The reader of both layouts: layout detection, the checks of every rule in the order
// of the offsets they concern, the record stream.
#include "program/inspector/database_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "program/inspector/read_cursor.h"
#include "program/inspector/record_words.h"
#include "program/layout/database_format.h"
#include "program/platform/text_bytes.h"

namespace corvane {
namespace {

// Buffers of the sequential reads: the two tables and the text.
constexpr std::size_t kTableBuffer = std::size_t{64} << 10;
constexpr std::size_t kTextBuffer = std::size_t{1} << 20;
// NextVersion3 peeks a whole record at once, up to kMaxAlignedRecordSize, and takes a shorter view
// as a changed file, so the text buffer must hold the largest record.
static_assert(kTextBuffer >= static_cast<std::size_t>(kMaxAlignedRecordSize));

using namespace record_words;

constexpr char kLf = '\n';

// How the scan of a record treats a byte; one bit each, so that classes can be or-ed.
enum ByteClass : unsigned char {
  // Being zero, it leaves no trace when classes are or-ed together, so an or-ed set shows just the
  // special bytes met.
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
  // The three special bytes are set after the loop, so their own classes win over whatever
  // IsRecordTextByte says of them.
  classes[static_cast<unsigned char>(';')] = kSemicolon;
  classes[static_cast<unsigned char>(kCr)] = kCarriageReturn;
  classes[static_cast<unsigned char>(kLf)] = kLineFeed;
  return classes;
}
constexpr std::array<unsigned char, 256> kByteClasses = MakeByteClasses();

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
// The asserts pin three things: 0x20, 0x7E and 0x7F pass as plain content, a ";" in the top byte
// flags that byte alone, and for a CR in the second-lowest byte the lowest flag is 0x8000, that
// byte's own top bit, whatever a borrow sets above it.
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

// ---- Reader -------------------------------------------------------------------------

DatabaseReader::DatabaseReader(DatabaseSource& source, const Options& options)
    : source_(source), options_(options), size_(source.size()) {
  // A null hash stands for BarcodeHash; filling it in here lets NextVersion1 pass the pointer on
  // without a test.
  if (options_.barcode_hash == nullptr) options_.barcode_hash = &BarcodeHash;
  char first[2] = {};
  // Two bytes settle which layout's rules apply, no more. A file starting "v2x" gets past this
  // point as version 3, and the first Next then reports a fault at offset 2.
  const std::size_t got = source_.ReadAt(0, first, sizeof first);
  if (got >= 2 && first[0] == kHeaderText[0] && first[1] == kHeaderText[1]) {
    layout_ = DatabaseLayout::kVersion3;
  } else if (got >= 1 && first[0] == ' ') {
    layout_ = DatabaseLayout::kVersion1;
  } else {
    // Without a layout there are no rules to measure a fault against, so this is an exception and
    // not a DatabaseFault.
    throw DatabaseReadError(
        "'" + source_.name() + "' is " + (got == 0 ? "empty" : "no database") +
        ": a version 3 database starts with \"v2\" and fourteen spaces, a version 1 database "
        "with twenty spaces, \";\" and CR");
  }
}

// Defined here, where ReadCursor is a complete type, as deleting the cursors requires.
DatabaseReader::~DatabaseReader() = default;

// Setting done_ makes every later Next return false, so the first fault found stays the one
// reported. The constant false result lets a check record its fault and leave in one return
// statement.
bool DatabaseReader::Fail(std::int64_t offset, std::string what) {
  fault_ = DatabaseFault{offset, std::move(what)};
  done_ = true;
  return false;
}

// For bytes that contradict the size or the pointers seen earlier in the same run. That says
// nothing about a rule of the layout, so it is thrown and not recorded as a fault.
void DatabaseReader::ThrowChanged() const {
  throw DatabaseReadError("cannot read '" + source_.name() + "': it changed while it was read");
}

// False means the end or a fault; fault() tells them apart. The checks ahead of the records run on
// the first call, and CheckPointerTable must come second because it uses the offsets and the count
// that CheckHeader stores.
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
    // The minimum keeps the second size from going negative: a file of 10 bytes gives a sentinel
    // of 10 and record lines of 0.
    const std::int64_t sentinel = std::min(size_, kVersion1SentinelRecordSize);
    return {{"sentinel record", 0, sentinel}, {"record lines", sentinel, size_ - sentinel}};
  }
  // The two inner offsets are stored at the end of CheckHeader, so these sizes describe the file
  // once a first Next has got past the header.
  return {{"header", 0, kHeaderSize},
          {"key table", kHeaderSize, pointer_table_ - kHeaderSize},
          {"pointer table", pointer_table_, text_section_ - pointer_table_},
          {"text section", text_section_, size_ - text_section_}};
}

// ---- Version 3 ----------------------------------------------------------------------

bool DatabaseReader::CheckHeader() {
  char header[kHeaderSize];
  const auto got = static_cast<std::int64_t>(source_.ReadAt(0, header, sizeof header));
  // The bytes at hand are compared before their number is judged, so the fault with the lower
  // offset wins: "v2x" alone fails at 2 for its text, "v2" and one space fails at 3 for its end.
  for (std::int64_t k = 0; k < std::min(got, kHeaderTextSize); ++k) {
    if (header[k] != kHeaderText[k]) {
      return Fail(k, "the header does not start with \"v2\" and fourteen spaces");
    }
  }
  if (got < kHeaderSize) {
    return Fail(got, "the file ends after " + Bytes(got) + ", inside the 32-byte header");
  }
  if (!DatabaseSizeFits(size_)) {
    return Fail(kDatabaseSizeLimit, "the file is " + Number(size_) +
                                        " bytes; a version 3 database stays below 2^31 (" +
                                        Number(kDatabaseSizeLimit) + ") bytes");
  }
  // The 32-bit words are widened to 64 bits, so the sums and products built from them below cannot
  // overflow.
  const std::int64_t key_table = DecodeInt32(header + kHeaderKeyTableField);
  if (key_table != KeyTableOffset()) {
    return Fail(kHeaderKeyTableField, "the key table offset is " + Number(key_table) + ", not " +
                                          Number(KeyTableOffset()));
  }
  const std::int64_t pointer_table = DecodeInt32(header + kHeaderPointerTableField);
  // The lower bound also turns away negative offsets and keeps the count from being negative. An
  // offset of 48 means (48 - 32) / 8 = 2 records; 44 leaves a remainder of 4 and fails.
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
  // The offset follows from the count alone. Two records: 32 + 2 * 8 + 2 * 4 = 56. One record: 32
  // + 8 + 4 = 44, and the pad word brings it to 48.
  const std::int64_t expected_text = TextSectionOffset(count);
  const std::int64_t text_section = DecodeInt32(header + kHeaderTextSectionField);
  if (text_section != expected_text) {
    return Fail(
        kHeaderTextSectionField,
        "the text section offset is " + Number(text_section) + ", not " + Number(expected_text) +
            " (the pointer table of " + Number(count) + " records, 4 bytes each" +
            (PointerTablePadSize(count) != 0 ? ", and the pad word" : "") + ", ends there)");
  }
  // With this room assured, a short read of the preamble in CheckPointerTable can be taken as a
  // file that changed.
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
  // Stored after the last check, so the members never hold values from a header that failed.
  pointer_table_ = pointer_table;
  text_section_ = text_section;
  announced_ = count;
  return true;
}

bool DatabaseReader::CheckPointerTable() {
  const std::int64_t count = announced_;
  // With two records the text section starts at 56 and the first record at 64.
  const std::int64_t first_record = text_section_ + kTextPreambleSize;
  // A pass over the whole pointer table before any record is delivered. Afterwards the pointers
  // are known to be ascending multiples of 8 within the file, so each record's span is positive
  // and its cells can be counted from its start.
  ReadCursor pointers(source_, pointer_table_, kTableBuffer);
  std::int64_t previous = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t at = pointers.position();
    const std::int64_t pointer = pointers.TakeInt32();
    // A lambda, so that the text is built at a fault and not for every pointer.
    const auto whose = [&] {
      return "the pointer of " + RecordName(i + 1) + " is " + Number(pointer);
    };
    if (pointer % kCellSize != 0) return Fail(at, whose() + ", not a multiple of 8");
    if (i == 0 && pointer != first_record) {
      return Fail(at, whose() + "; the first record starts right after the preamble, at " +
                          Number(first_record));
    }
    // Equal pointers fail too, since they would give a record of no bytes. As the first pointer is
    // fixed, this also shuts out negative ones.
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
  // With no records nothing else would look at these bytes; otherwise they belong to the records,
  // and NextVersion3 accounts for them.
  if (count == 0 && size_ > first_record) {
    return Fail(first_record,
                Bytes(size_ - first_record) + " after the preamble of a database without records");
  }
  // The streaming pass reads the pointer table a second time, with keys_, pointers_ and text_
  // moving in step. pointers_ runs one entry ahead: next_pointer_ is the start of the coming
  // record, and the entry taken after it is that record's end.
  keys_ = std::make_unique<ReadCursor>(source_, KeyTableOffset(), kTableBuffer);
  pointers_ = std::make_unique<ReadCursor>(source_, pointer_table_, kTableBuffer);
  text_ = std::make_unique<ReadCursor>(source_, first_record, kTextBuffer);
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
    // The last record has no pointer after it; taking one more would read past the pointers. Its
    // end is the end of the file instead.
    end = last ? size_ : pointers_->TakeInt32();
    if (!options_.only_key || key == *options_.only_key) break;
    // Passed over, its text unread.
    if (!last) next_pointer_ = end;
    // Records passed over still count, so a match keeps its number in the file: if the third
    // record is the first with the key, its number is 3.
    ++records_read_;
  }
  // After skipped records the text cursor still stands behind the last one delivered. Without
  // only_key no seek is needed, because each accepted record fills its span exactly and leaves the
  // cursor at the next start.
  if (options_.only_key) text_->Seek(start);
  if (text_->position() != start) ThrowChanged();  // the pointer pass saw other bytes
  const std::int64_t span = end - start;
  // The last record is exempt here: its span may be long because of bytes after its CR, which get
  // a fault of their own once the CR is found.
  if (!last && !RecordSizeFits(span)) {
    return Fail(start, "text " + RecordName(number) + " is " + Number(span) +
                           " bytes long, more than " + Number(kMaxAlignedRecordSize));
  }
  const auto scan = static_cast<std::size_t>(std::min(span, kMaxAlignedRecordSize));
  const std::string_view bytes = text_->Peek(scan);
  if (bytes.size() < scan) ThrowChanged();

  // The first field is always empty: seven spaces and ";".
  const std::size_t first = std::min<std::size_t>(scan, kCell);
  // The comparison of a whole cell skips the loop in the usual case; otherwise the loop finds the
  // exact byte at fault. A last record of five spaces passes, as far as it goes, and is reported
  // further down as a file that ends before the CR.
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
    // Any record but the last must fill its span, so its end is known in advance. The last may
    // have bytes after it, so its first CR is searched for, and 0 stands for none.
    std::size_t candidate = scan;
    if (last) {
      const auto* cr =
          static_cast<const char*>(std::memchr(bytes.data() + kCell, kCr, scan - kCell));
      candidate = cr == nullptr ? 0 : static_cast<std::size_t>(cr - bytes.data()) + 1;
    }
    if (candidate % kCell == 0 && candidate != 0 && bytes[candidate - 1] == kCr) {
      // The mask drops the top byte of the word, which is the cell's last byte and may be a
      // terminator. A borrow only sets flags above a truly flagged byte, so zero flags in the body
      // mean seven plain bytes.
      std::uint64_t bodies = NotContent(LoadWord(bytes.data() + candidate - kCell)) & kCellBody;
      unsigned char ends = 0;
      // The loop leaves out the first cell, checked above, and the last, loaded before it. For a
      // record of 24 bytes it visits the cell at 8 alone.
      for (std::size_t cell = kCell; cell + kCell < candidate; cell += kCell) {
        bodies |= NotContent(LoadWord(bytes.data() + cell)) & kCellBody;
        ends |= kByteClasses[static_cast<unsigned char>(bytes[cell + kCell - 1])];
      }
      // A mismatch is no fault yet: length stays 0 and the slower scan finds the offending byte
      // and its offset.
      if (bodies == 0 && (ends & ~kSemicolon) == 0) length = candidate;
    }
  }
  std::size_t k = length == 0 ? kCell : scan;
  while (k < scan && length == 0) {
    // A whole cell at a time where its first seven bytes are plain content.
    if (kLittleEndian && k + kCell <= scan &&
        (NotContent(LoadWord(bytes.data() + k)) & kCellBody) == 0) {
      // An LF or a foreign byte in the last place matches neither branch below and goes on to the
      // byte loop, which reports it.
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
      // Terminators stand at 7, 15, 23 and so on from the record's start. A ";" at 15 is fine, one
      // at 12 is a fault.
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
    // The scan was cut at the limit here, so a missing CR means an overlong record and not a file
    // that ends too early.
    if (!RecordSizeFits(span)) {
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
    // Walks back over the last bytes of the cells, the one place a ";" can stand. It stops at the
    // latest at byte 7, the ";" of the first field.
    std::size_t field_start = length - kCell - 1;
    while (bytes[field_start] != ';') field_start -= kCell;
    ++field_start;
    std::size_t content_end = length - 1;
    while (content_end > field_start && bytes[content_end - 1] == ' ') --content_end;
    // The content plus one byte for the CR, rounded up to whole cells: 3 bytes give (3 + 8) / 8 *
    // 8 = 8, and 8 bytes give 16. The fault lies at the last byte of that size, where the CR
    // belongs and a space stands.
    const std::size_t fitted_end =
        field_start + (content_end - field_start + kCell) / kCell * kCell;
    return Fail(start + static_cast<std::int64_t>(fitted_end - 1),
                "the last field of " + RecordName(number) +
                    " is padded by more than one cell of spaces before its CR");
  }
  // The record is sound up to its CR but shorter than its span; the fault is the first byte after
  // the CR.
  if (static_cast<std::int64_t>(length) != span) {
    const std::int64_t after = start + static_cast<std::int64_t>(length);
    if (last) {
      return Fail(after, Bytes(size_ - after) + " after the last record, which ends the file");
    }
    return Fail(after, "text " + RecordName(number) +
                           " ends at its CR, but the next record starts at " + Number(end));
  }
  // The cursor and the counters move after the last check, so at a fault records_read_ is the
  // number of records delivered or passed over before it. bytes is used again below, which relies
  // on Advance leaving the buffered bytes in place.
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
  // As in CheckHeader, a wrong byte is reported ahead of a file that is too short. The constructor
  // has looked at no more than the first space.
  for (std::int64_t k = 0; k < got; ++k) {
    if (sentinel[k] != kVersion1SentinelRecord[k]) {
      return Fail(k,
                  "the file does not start with the sentinel record: twenty spaces, \";\" and CR");
    }
  }
  if (got < kVersion1SentinelRecordSize) {
    return Fail(got, "the file ends inside the sentinel record");
  }
  text_ = std::make_unique<ReadCursor>(source_, kVersion1SentinelRecordSize, kTextBuffer);
  return true;
}

bool DatabaseReader::NextVersion1(DatabaseRecord& record) {
  // There are no tables in this layout: a record starts where the one before it ended, and its CR
  // alone tells where it stops.
  const std::int64_t start = text_->position();
  std::string_view bytes = text_->Peek(1);
  if (bytes.empty()) {
    // No bytes left is the regular end only at the size taken when the reader was made.
    if (start != size_) ThrowChanged();
    done_ = true;
    return false;
  }
  const std::int64_t number = records_read_ + 1;
  // The line through its CR; the buffer grows to hold the longest line, up to the
  // longest record a job writes.
  constexpr auto kMostBytes = static_cast<std::size_t>(kMaxVersion1RecordSize);
  // An index and not a pointer, so it stays good when Grow or Peek moves the bytes; it also keeps
  // a long line from being searched again from its start.
  std::size_t searched = 0;
  const char* cr = nullptr;
  for (;;) {
    cr = static_cast<const char*>(
        std::memchr(bytes.data() + searched, kCr, bytes.size() - searched));
    if (cr != nullptr) break;
    searched = bytes.size();
    // The file ends without a CR. The fault waits until the bytes at hand have been checked,
    // because a bad byte among them has a lower offset.
    if (start + static_cast<std::int64_t>(bytes.size()) >= size_) break;
    if (searched >= kMostBytes) {
      return Fail(start + kMaxVersion1RecordSize, RecordName(number) + " is longer than " +
                                                      Bytes(kMaxVersion1RecordSize) +
                                                      ", more than any record a job writes");
    }
    // A full buffer cannot take in another byte, so it is doubled, though never beyond the longest
    // record allowed.
    if (bytes.size() == text_->capacity()) {
      text_->Grow(std::min(2 * text_->capacity(), kMostBytes));
    }
    bytes = text_->Peek(bytes.size() + 1);
    // The size promised more bytes than the source now gives; without this the loop would never
    // end.
    if (bytes.size() <= searched) ThrowChanged();
  }
  const std::size_t line_size =
      cr != nullptr ? static_cast<std::size_t>(cr - bytes.data()) : bytes.size();
  // Bytes that are no character of a record, eight at a time where none is there.
  for (std::size_t k = 0; k < line_size; ++k) {
    // A flagged word is no fault by itself: NotPrintable also flags bytes above 0x7F, so the table
    // decides byte by byte, and words are tried again at the next multiple of 8. NotPrintable
    // serves here and not NotContent because a ";" may stand anywhere in the line.
    if (kLittleEndian && k % 8 == 0) {
      while (k + 8 <= line_size && NotPrintable(LoadWord(bytes.data() + k)) == 0) k += 8;
      // The words may have used up the line exactly; reading on would take the CR for content or
      // run past the view.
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
  // A ";" was found, so the line has at least one byte and the index cannot wrap.
  if (bytes[line_size - 1] == ' ') {
    return Fail(end - 1, RecordName(number) + " ends with a space before its CR");
  }
  // One byte more than line_size, so that the text includes its CR as in version 3.
  const std::string_view line = bytes.substr(0, line_size + 1);
  text_->Advance(line.size());
  record.number = number;
  record.offset = start;
  // Hashing is skipped, and the key is 0, when the options do not ask for keys. only_key is not
  // consulted in this layout, so every record is delivered.
  record.key =
      options_.version1_keys ? Version1BarcodeKey(Version1Barcode(line), options_.barcode_hash) : 0;
  record.text = line;
  ++records_read_;
  return true;
}

}  // namespace corvane
