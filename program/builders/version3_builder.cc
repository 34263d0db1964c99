// The version 3 builder: each record becomes a key entry, a pointer entry and a text
// record padded into 8-byte cells; Finish puts the database in place of BARCODES.DAT.
#include "program/builders/version3_builder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "program/platform/job_error.h"
#include "program/platform/output_file.h"

namespace corvane {
namespace {

constexpr std::size_t kTableBufferSize = std::size_t{256} << 10;
constexpr std::size_t kTextBufferSize = std::size_t{1} << 20;

// The writers of the three sections, and what a record adds to them.
struct SectionWriters {
  void Add(std::uint64_t key, std::int64_t text_offset, const char* record, std::size_t size) {
    char entry[kKeyEntrySize];
    EncodeKeyEntry(key, entry);
    keys.Write(entry, kKeyEntrySize);
    // A text offset is always a multiple of 8, so it is its own rounded-up pointer.
    // Past the size limit the value wraps; such a database fails in Finish, unused.
    EncodeInt32(static_cast<std::int32_t>(pointer_base + text_offset), entry);
    pointers.Write(entry, kPointerEntrySize);
    text.Write(record, size);
  }
  void AddRun(std::span<const std::uint64_t> run_keys, std::span<const std::uint32_t> ends,
              std::string_view texts, std::int64_t text_offset) {
    // The entries go to the writers a chunk at a time, the text records in one piece.
    constexpr std::size_t kChunk = 256;
    char key_entries[kChunk * kKeyEntrySize];
    char pointer_entries[kChunk * kPointerEntrySize];
    const std::uint32_t first = ends.back() - static_cast<std::uint32_t>(texts.size());
    std::uint32_t start = first;
    const std::int64_t pointer = pointer_base + text_offset;
    for (std::size_t from = 0; from < ends.size(); from += kChunk) {
      const std::size_t count = std::min(kChunk, ends.size() - from);
      for (std::size_t i = 0; i < count; ++i) {
        EncodeKeyEntry(run_keys[from + i], key_entries + i * kKeyEntrySize);
        EncodeInt32(static_cast<std::int32_t>(pointer + (start - first)),
                    pointer_entries + i * kPointerEntrySize);
        start = ends[from + i];
      }
      keys.Write(key_entries, count * kKeyEntrySize);
      pointers.Write(pointer_entries, count * kPointerEntrySize);
    }
    text.Write(texts.data(), texts.size());
  }
  void Close() {
    text.Close();
    pointers.Close();
    keys.Close();
  }
  void Abandon() noexcept {
    text.Abandon();
    pointers.Abandon();
    keys.Abandon();
  }

  OutputFile keys;
  OutputFile pointers;
  OutputFile text;
  // What a pointer adds to its record's offset within the text section.
  std::int64_t pointer_base = 0;
};

// The sections in files of their own, $$$1.tmp to $$$3.tmp, joined behind a header
// once the number of records is known.
class SectionFiles final : public Version3Sections {
 public:
  SectionFiles(FileSystem& fs, const DatabasePaths& paths, CopyMethod copy_method)
      : fs_(fs), paths_(paths), copy_method_(copy_method) {
    // Pointers stay relative to the text section until the assembly knows where it
    // starts.
    sections_.keys = OutputFile::Create(fs_, paths_.keys, kTableBufferSize);
    sections_.pointers = OutputFile::Create(fs_, paths_.pointers, kTableBufferSize);
    sections_.text = OutputFile::Create(fs_, paths_.text, kTextBufferSize);
    sections_.text.Write(kTextPreamble, kTextPreambleSize);
  }

  void Add(std::uint64_t key, std::int64_t text_offset, const char* text,
           std::size_t text_size) override {
    sections_.Add(key, text_offset, text, text_size);
  }
  void AddRun(std::span<const std::uint64_t> keys, std::span<const std::uint32_t> ends,
              std::string_view texts, std::int64_t text_offset) override {
    sections_.AddRun(keys, ends, texts, text_offset);
  }
  void Finish(std::int64_t record_count, std::int64_t text_section_size) override {
    sections_.Close();
    AssembleDatabase(fs_, paths_, record_count, text_section_size, copy_method_);
  }
  void Abandon() noexcept override { sections_.Abandon(); }

 private:
  FileSystem& fs_;
  const DatabasePaths& paths_;
  CopyMethod copy_method_;
  SectionWriters sections_;
};

// Every section written once, straight to its place in $$$4.tmp: the number of
// records, known in advance, fixes where the pointer table and the text section start.
class PlacedSections final : public Version3Sections {
 public:
  PlacedSections(FileSystem& fs, const DatabasePaths& paths, std::int64_t record_total)
      : fs_(fs),
        paths_(paths),
        record_total_(record_total),
        file_(fs.CreateOutput(paths.assembled)) {
    const std::int64_t text_section_offset = TextSectionOffset(record_total);
    sections_.keys = OutputFile::Placed(*file_, KeyTableOffset(), kTableBufferSize);
    sections_.pointers =
        OutputFile::Placed(*file_, PointerTableOffset(record_total), kTableBufferSize);
    sections_.text = OutputFile::Placed(
        *file_, text_section_offset - PointerTablePadSize(record_total), kTextBufferSize);
    sections_.pointer_base = text_section_offset;
    // The disk is waited for at the end; written behind, little is left by then.
    sections_.text.set_write_behind(true);
    const std::array<char, kPointerEntrySize> pad{};
    sections_.text.Write(pad.data(), static_cast<std::size_t>(PointerTablePadSize(record_total)));
    sections_.text.Write(kTextPreamble, kTextPreambleSize);
  }

  void Add(std::uint64_t key, std::int64_t text_offset, const char* text,
           std::size_t text_size) override {
    sections_.Add(key, text_offset, text, text_size);
  }
  void AddRun(std::span<const std::uint64_t> keys, std::span<const std::uint32_t> ends,
              std::string_view texts, std::int64_t text_offset) override {
    sections_.AddRun(keys, ends, texts, text_offset);
  }
  void Finish(std::int64_t record_count, std::int64_t text_section_size) override {
    if (record_count != record_total_) {
      throw JobError("cannot finish '" + paths_.database + "': it holds " +
                     std::to_string(record_count) + " records instead of the " +
                     std::to_string(record_total_) + " it was laid out for");
    }
    const std::int64_t database_size = CheckedDatabaseSize(paths_, record_count, text_section_size);
    const std::array<char, kHeaderSize> header = EncodeHeader(record_count);
    file_->WriteAt(0, header.data(), header.size());
    sections_.Close();
    file_->Sync();
    file_->Close();
    file_.reset();
    CheckDatabaseLength(fs_, paths_.assembled, database_size);
    PutDatabaseInPlace(fs_, paths_);
  }
  void Abandon() noexcept override {
    sections_.Abandon();
    file_.reset();
  }

 private:
  FileSystem& fs_;
  const DatabasePaths& paths_;
  std::int64_t record_total_;
  // Before the writers, which write into it.
  std::unique_ptr<WritableFile> file_;
  SectionWriters sections_;
};

}  // namespace

Version3Builder::Version3Builder(FileSystem& fs, const std::string& work_folder,
                                 const Options& options)
    : paths_(work_folder), options_(options) {
  if (options_.record_total) {
    sections_ = std::make_unique<PlacedSections>(fs, paths_, *options_.record_total);
  } else {
    sections_ = std::make_unique<SectionFiles>(fs, paths_, options_.copy_method);
  }
  aligned_.resize(256);
}

Version3Builder::~Version3Builder() = default;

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
  if (!RecordSizeFits(kTextRecordLead.size() + rest.size())) {
    FailRecord("its aligned text record would be longer than " +
               std::to_string(kMaxAlignedRecordSize) + " bytes");
  }
  // Into a buffer that only grows, so that a record allocates nothing once warm.
  const std::size_t bound = TextRecordSizeBound(rest.size());
  if (aligned_.size() < bound) aligned_.resize(bound);
  const std::size_t size = TextRecordInto(rest, aligned_.data());
  WriteAlignedText(std::string_view(aligned_.data(), size), key);
}

void Version3Builder::WriteTextRecord(std::string_view text, std::uint64_t key) {
  if (!open_) FailRecord("the database is already closed");
  WriteAlignedText(text, key);
}

bool Version3Builder::WriteTextRecords(std::string_view texts, std::span<const std::uint32_t> ends,
                                       std::span<const std::uint64_t> keys) {
  if (!open_ || ends.empty()) return ends.empty();
  const auto count = static_cast<std::int64_t>(ends.size());
  if (options_.record_total && record_count_ + count > *options_.record_total) return false;
  if (keys.size() != ends.size() || texts.size() > ends.back()) return false;
  std::uint32_t start = ends.back() - static_cast<std::uint32_t>(texts.size());
  for (const std::uint32_t end : ends) {
    if (end < start || !RecordSizeFits(std::size_t{end - start})) {
      return false;
    }
    start = end;
  }
  const auto size = static_cast<std::int64_t>(texts.size());
  // The size grows with every record, so the last one is the first that could break
  // the limit.
  if (Version3DatabaseSize(record_count_ + count, text_offset_ + size) >=
      options_.database_size_limit) {
    return false;
  }
  sections_->AddRun(keys, ends, texts, text_offset_);
  text_offset_ += size;
  record_count_ += count;
  return true;
}

void Version3Builder::WriteAlignedText(std::string_view text, std::uint64_t key) {
  const auto aligned_size = static_cast<std::int64_t>(text.size());
  if (!RecordSizeFits(aligned_size)) {
    FailRecord("its aligned text record would take " + std::to_string(aligned_size) +
               " bytes, more than " + std::to_string(kMaxAlignedRecordSize));
  }
  // One record more than the database was laid out for would overwrite the start of
  // its pointer table.
  if (options_.record_total && record_count_ == *options_.record_total) {
    FailRecord("more records were accepted than the " + std::to_string(*options_.record_total) +
               " counted before; the input changed while it was being compiled");
  }
  const std::int64_t database_size =
      Version3DatabaseSize(record_count_ + 1, text_offset_ + aligned_size);
  if (database_size >= options_.database_size_limit) {
    FailRecord("the database would reach " + std::to_string(database_size) +
               " bytes; it must stay below " + std::to_string(options_.database_size_limit));
  }

  sections_->Add(key, text_offset_, text.data(), text.size());
  text_offset_ += aligned_size;
  ++record_count_;
}

void Version3Builder::Finish() {
  if (!open_) throw JobError("cannot finish '" + paths_.database + "': it is already closed");
  open_ = false;
  sections_->Finish(record_count_, text_offset_);
}

void Version3Builder::Abandon() noexcept {
  open_ = false;
  sections_->Abandon();
}

}  // namespace corvane
