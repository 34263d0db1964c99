// The builder of a version 3 database: key, pointer and aligned text record per
// record, then BARCODES.DAT put in place in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "program/builders/database_assembly.h"
#include "program/builders/record_writer.h"
#include "program/layout/database_format.h"
#include "program/platform/file_system.h"

namespace corvane {

// Where a version 3 builder puts each record's key entry, pointer entry and text
// record, and how it makes the database of them.
class Version3Sections {
 public:
  virtual ~Version3Sections() = default;
  // Adds one record whose text record starts at text_offset within the text section.
  virtual void Add(std::uint64_t key, std::int64_t text_offset, const char* text,
                   std::size_t text_size) = 0;
  // Add of each record of a run whose text records lie back to back in texts, the
  // first at text_offset: record i ends at ends[i], counted so that the last one ends
  // texts.
  virtual void AddRun(std::span<const std::uint64_t> keys, std::span<const std::uint32_t> ends,
                      std::string_view texts, std::int64_t text_offset) = 0;
  // Completes the database of record_count records and a text section of
  // text_section_size bytes and renames it over BARCODES.DAT.
  virtual void Finish(std::int64_t record_count, std::int64_t text_section_size) = 0;
  virtual void Abandon() noexcept = 0;
};

class Version3Builder final : public DatabaseBuilder {
 public:
  struct Options {
    // Where set, the number of the input record being processed; failures name it.
    const std::int64_t* record_number = nullptr;
    // Size a database must stay below (lowered by tests).
    std::int64_t database_size_limit = kDatabaseSizeLimit;
    CopyMethod copy_method = CopyMethod::kAuto;
    // Where the number of records is known before the first one is written, every
    // section goes straight to its place in $$$4.tmp and no byte is written twice.
    // Otherwise the sections go to $$$1.tmp to $$$3.tmp and are joined at the end.
    std::optional<std::int64_t> record_total;
  };

  // Creates the files of the chosen way in work_folder through fs and writes the text
  // section's preamble. REQUIRES: the temporary files have been deleted; fs outlives
  // the builder; a record_total is not negative.
  Version3Builder(FileSystem& fs, const std::string& work_folder, const Options& options);
  ~Version3Builder() override;

  void WriteRecord(std::string_view record) override;
  void WriteParsedRecord(std::string_view record, std::size_t separator,
                         std::uint64_t key) override;
  bool TakesTextRecords() const override { return true; }
  void WriteTextRecord(std::string_view text, std::uint64_t key) override;
  bool WriteTextRecords(std::string_view texts, std::span<const std::uint32_t> ends,
                        std::span<const std::uint64_t> keys) override;
  void Finish() override;
  void Abandon() noexcept override;

  // Offset within the text section at which the next text record starts.
  std::int64_t TextOffset() const { return text_offset_; }
  std::int64_t record_count() const { return record_count_; }

 private:
  [[noreturn]] void FailRecord(const std::string& reason) const;
  // Both ways of writing a record line end here.
  void WriteKeyedRecord(std::string_view record, std::size_t separator, std::uint64_t key);
  // And every way of writing a record ends here: its limits, then its entries.
  void WriteAlignedText(std::string_view text, std::uint64_t key);

  DatabasePaths paths_;
  Options options_;
  std::unique_ptr<Version3Sections> sections_;
  std::int64_t text_offset_ = kTextPreambleSize;
  std::int64_t record_count_ = 0;
  bool open_ = true;
  // The aligned text record; grown as needed, never shrunk, so that writing a record
  // allocates nothing once the job is warm.
  std::string aligned_;
};

}  // namespace corvane
