// The byte layout of BARCODES.DAT: for version 3 the header, key entry, pointer entry,
// the 8-byte cell rule of text records and the size limits; for version 1 the leading
// sentinel record; for both the bytes a record may hold. The builders and the reader
// share this one description; nothing else knows these bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Every version 3 database starts with these 16 bytes (the text says v2, not v3).
inline constexpr char kHeaderText[] = "v2              ";
inline constexpr std::int64_t kHeaderTextSize = 16;
inline constexpr std::int64_t kHeaderSize = 32;
// Where the header keeps its three offsets and the word that is always 0 (each a
// signed 32-bit little-endian number).
inline constexpr std::int64_t kHeaderKeyTableField = 16;
inline constexpr std::int64_t kHeaderPointerTableField = 20;
inline constexpr std::int64_t kHeaderTextSectionField = 24;
inline constexpr std::int64_t kHeaderZeroField = 28;
inline constexpr std::int64_t kKeyEntrySize = 8;
inline constexpr std::int64_t kPointerEntrySize = 4;
inline constexpr std::int64_t kCellSize = 8;
// The text section starts with seven spaces and a CR; the first record follows it.
inline constexpr char kTextPreamble[] = "       \r";
inline constexpr std::int64_t kTextPreambleSize = 8;
// Positions within a text record are signed 16-bit numbers on the device.
inline constexpr std::int64_t kMaxAlignedRecordSize = 32760;
// The longest version 1 record a job writes, its CR included: a line of the most a job
// takes (1 MiB), normalised to at most eight bytes a byte. A reader holds no more.
inline constexpr std::int64_t kMaxVersion1RecordSize = (std::int64_t{8} << 20) + 1;
// Offsets in the database are signed 32-bit numbers: its size must stay below this.
inline constexpr std::int64_t kDatabaseSizeLimit = std::int64_t{1} << 31;

// Whether a text record of size bytes (aligned, or any size that alignment only grows)
// fits a database: the one record-size rule of the builders, the record rules and the
// reader.
constexpr bool RecordSizeFits(std::int64_t size) { return size <= kMaxAlignedRecordSize; }
constexpr bool RecordSizeFits(std::size_t size) {
  return size <= static_cast<std::size_t>(kMaxAlignedRecordSize);
}
// Whether a database of size bytes, or an offset in it, fits its signed 32-bit offsets.
constexpr bool DatabaseSizeFits(std::int64_t size) { return size < kDatabaseSizeLimit; }

// Version 1: the line the job places ahead of the first input line (twenty spaces,
// ";", a space, ";"), and the record the processing makes of it, which starts every
// version 1 database (twenty spaces, ";", CR).
inline constexpr char kVersion1Sentinel[] = "                    ; ;";
inline constexpr char kVersion1SentinelRecord[] = "                    ;\r";
inline constexpr std::int64_t kVersion1SentinelRecordSize = 22;

// A control byte that the text rewriting puts into records, and what it stands for.
struct ControlByte {
  unsigned char byte;
  std::string_view meaning;
};
// The fractions (one quarter, one half, three quarters) and the seven code tokens.
inline constexpr ControlByte kControlBytes[] = {
    {0x02, "1/4"},  {0x03, "1/2"},  {0x04, "3/4"},  {0x08, "_N01"}, {0x09, "_N02"},
    {0x0B, "_N03"}, {0x0C, "_N32"}, {0x0E, "_N33"}, {0x0F, "_N34"}, {0x10, "_N35"},
};
// What a control byte stands for; empty for every other byte.
constexpr std::string_view ControlByteMeaning(unsigned char byte) {
  for (const ControlByte& control : kControlBytes) {
    if (control.byte == byte) return control.meaning;
  }
  return {};
}
// Whether byte may stand in a record's text besides its field terminators: the
// printable 7-bit bytes, DEL and the control bytes above. (In version 3 ";" is only
// ever a terminator; in version 1 it separates the fields of the stored line.)
constexpr bool IsRecordTextByte(unsigned char byte) {
  return (byte >= 0x20 && byte <= 0x7F) || !ControlByteMeaning(byte).empty();
}

// Bytes of the pad word behind a pointer table of record_count entries: 4 when the
// count is odd, so that the text section starts at a multiple of 8.
constexpr std::int64_t PointerTablePadSize(std::int64_t record_count) {
  return (record_count % 2 != 0) ? kPointerEntrySize : 0;
}

constexpr std::int64_t KeyTableOffset() { return kHeaderSize; }
constexpr std::int64_t PointerTableOffset(std::int64_t record_count) {
  return kHeaderSize + kKeyEntrySize * record_count;
}
// File offset of the text section (its preamble), the pad word counted.
constexpr std::int64_t TextSectionOffset(std::int64_t record_count) {
  return PointerTableOffset(record_count) + kPointerEntrySize * record_count +
         PointerTablePadSize(record_count);
}
// Size of the whole database for record_count records and a text section of
// text_section_size bytes (preamble included).
constexpr std::int64_t Version3DatabaseSize(std::int64_t record_count,
                                            std::int64_t text_section_size) {
  return TextSectionOffset(record_count) + text_section_size;
}

// The 32-byte header of a database with record_count records.
// REQUIRES: TextSectionOffset(record_count) < kDatabaseSizeLimit.
std::array<char, kHeaderSize> EncodeHeader(std::int64_t record_count);

// Key entry: the barcode value as an unsigned 64-bit little-endian number.
void EncodeKeyEntry(std::uint64_t key, char* out);
// Signed 32-bit little-endian number (pointer entries and header offsets).
void EncodeInt32(std::int32_t value, char* out);
std::int32_t DecodeInt32(const char* in);

// The exact value of a barcode field: spaces at both ends are ignored, the rest must be
// decimal digits (none means 0) with a value below 2^64. Empty result otherwise.
std::optional<std::uint64_t> ParseBarcodeKey(std::string_view field);
// The same, the value stored in *key; returns whether there is one (*key is then
// unspecified otherwise). No optional is built and read back on the way.
bool ParseBarcodeKey(std::string_view field, std::uint64_t* key);

// Pads every field of text to whole 8-byte cells: spaces go between each field's
// content and its terminator (";" for all fields but the last, CR for the last).
// Writes the result to aligned, reusing its capacity.
// REQUIRES: text ends with a CR.
void AlignFields(std::string_view text, std::string& aligned);

// The most bytes AlignFields makes of a text of text_size bytes (a lone terminator
// becomes a whole cell).
constexpr std::size_t AlignedSizeBound(std::size_t text_size) {
  return static_cast<std::size_t>(kCellSize) * text_size;
}
// AlignFields into out, which has room for AlignedSizeBound(text.size()) bytes.
// Returns the number of bytes written.
std::size_t AlignFieldsInto(std::string_view text, char* out);

// The first field of every version 3 text record: six spaces before alignment, then
// the record line from its first ";" on; aligned, one whole cell.
inline constexpr std::string_view kTextRecordLead = "      ";
inline constexpr char kTextRecordFirstCell[] = "       ;";

// The most bytes TextRecordInto makes of a record line whose part from its first ";"
// on has rest_size bytes.
constexpr std::size_t TextRecordSizeBound(std::size_t rest_size) {
  return static_cast<std::size_t>(kCellSize) + AlignedSizeBound(rest_size);
}
// The size of the text record TextRecordInto makes of rest, without making it.
std::size_t TextRecordSize(std::string_view rest);
// The version 3 text record of a record line, given its part from the first ";" on
// (rest, ending with a CR): the first cell, then the fields after the ";" aligned.
// out has room for TextRecordSizeBound(rest.size()) bytes; returns the number written.
std::size_t TextRecordInto(std::string_view rest, char* out);
// The bytes that TextRecordIntoWithSlack may read after its text and write after the
// room TextRecordInto needs.
inline constexpr std::size_t kAlignmentSlack = 16;
// TextRecordInto, quicker for short fields, where kAlignmentSlack readable bytes
// follow rest in memory (they are read, never used) and out has kAlignmentSlack bytes
// of room more.
std::size_t TextRecordIntoWithSlack(std::string_view rest, char* out);

}  // namespace corvane
