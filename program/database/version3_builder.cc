// The version 3 builder: each record becomes a key entry, a pointer entry and a text
// record padded into 8-byte cells; Finish assembles them into BARCODES.DAT.
#include "program/database/version3_builder.h"

#include <cstring>
#include <string>

#include "program/platform/job_error.h"

namespace corvane {
namespace {

constexpr std::size_t kTableBufferSize = std::size_t{256} << 10;
constexpr std::size_t kTextBufferSize = std::size_t{1} << 20;
// The first field of every text record before alignment: six spaces, then the line
// from its first ";" on.
constexpr std::string_view kTextLead = "      ";
// What alignment makes of that first field: one whole cell.
constexpr char kFirstCell[] = "       ;";
static_assert(sizeof kFirstCell - 1 == kCellSize, "one cell");

}  // namespace

Version3Builder::Version3Builder(FileSystem& fs, const std::string& work_folder,
                                 const Options& options)
    : fs_(fs), paths_(work_folder), options_(options) {
  key_file_ = OutputFile::Create(fs_, paths_.keys, kTableBufferSize);
  pointer_file_ = OutputFile::Create(fs_, paths_.pointers, kTableBufferSize);
  text_file_ = OutputFile::Create(fs_, paths_.text, kTextBufferSize);
  text_file_.Write(kTextPreamble, kTextPreambleSize);
  aligned_.resize(256);
}

void Version3Builder::FailRecord(const std::string& reason) const {
  const std::int64_t number =
      options_.record_number != nullptr ? *options_.record_number : record_count_ + 1;
  const char* label = options_.record_number != nullptr ? "record " : "accepted record ";
  throw JobError("cannot write " + std::string(label) + std::to_string(number) + " to '" +
                 paths_.database + "': " + reason);
}

void Version3Builder::WriteRecord(std::string_view record) {
  if (record.empty()) return;
  if (!open_) FailRecord("the database is already closed");
  if (record.back() != '\r') FailRecord("the record does not end with a CR");
  const std::size_t separator = record.find(';');
  if (separator == std::string_view::npos) FailRecord("the record has no \";\"");
  std::uint64_t key = 0;
  if (!ParseBarcodeKey(record.substr(0, separator), &key)) {
    FailRecord("the barcode is not a decimal number below 2^64");
  }
  WriteKeyedRecord(record, separator, key);
}

void Version3Builder::WriteParsedRecord(std::string_view record, std::size_t separator,
                                        std::uint64_t key) {
  if (record.empty()) return;
  if (!open_) FailRecord("the database is already closed");
  if (record.back() != '\r') FailRecord("the record does not end with a CR");
  if (separator >= record.size() || record[separator] != ';') {
    FailRecord("the record has no \";\" where its barcode was said to end");
  }
  WriteKeyedRecord(record, separator, key);
}

void Version3Builder::WriteKeyedRecord(std::string_view record, std::size_t separator,
                                       std::uint64_t key) {
  // Alignment only adds bytes, so a text longer than the limit need not be aligned.
  const std::string_view rest = record.substr(separator);
  if (kTextLead.size() + rest.size() > static_cast<std::size_t>(kMaxAlignedRecordSize)) {
    FailRecord("its aligned text record would be longer than " +
               std::to_string(kMaxAlignedRecordSize) + " bytes");
  }
  // The first field is always kTextLead and its ";": one cell. The rest is aligned
  // straight behind it, into a buffer that only grows.
  const std::string_view fields = rest.substr(1);
  const std::size_t bound = static_cast<std::size_t>(kCellSize) + AlignedSizeBound(fields.size());
  if (aligned_.size() < bound) aligned_.resize(bound);
  std::memcpy(aligned_.data(), kFirstCell, kCellSize);
  const auto aligned_size =
      static_cast<std::int64_t>(kCellSize + AlignFieldsInto(fields, aligned_.data() + kCellSize));
  if (aligned_size > kMaxAlignedRecordSize) {
    FailRecord("its aligned text record would take " + std::to_string(aligned_size) +
               " bytes, more than " + std::to_string(kMaxAlignedRecordSize));
  }
  const std::int64_t database_size =
      Version3DatabaseSize(record_count_ + 1, text_offset_ + aligned_size);
  if (database_size >= options_.database_size_limit) {
    FailRecord("the database would reach " + std::to_string(database_size) +
               " bytes; it must stay below " + std::to_string(options_.database_size_limit));
  }

  char entry[kKeyEntrySize];
  EncodeKeyEntry(key, entry);
  key_file_.Write(entry, kKeyEntrySize);
  // TextOffset is always a multiple of 8, so it is its own rounded-up pointer.
  EncodeInt32(static_cast<std::int32_t>(text_offset_), entry);
  pointer_file_.Write(entry, kPointerEntrySize);
  text_file_.Write(aligned_.data(), static_cast<std::size_t>(aligned_size));
  text_offset_ += aligned_size;
  ++record_count_;
}

void Version3Builder::Finish() {
  if (!open_) throw JobError("cannot finish '" + paths_.database + "': it is already closed");
  open_ = false;
  text_file_.Close();
  pointer_file_.Close();
  key_file_.Close();
  AssembleDatabase(fs_, paths_, record_count_, text_offset_, options_.copy_method);
}

void Version3Builder::Abandon() noexcept {
  open_ = false;
  text_file_.Abandon();
  pointer_file_.Abandon();
  key_file_.Abandon();
}

}  // namespace corvane
