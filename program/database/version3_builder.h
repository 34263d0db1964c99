// The builder of a version 3 database: key, pointer and aligned text record per
// record into the three section files, then the assembly into BARCODES.DAT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "program/database/database_assembly.h"
#include "program/database/database_format.h"
#include "program/database/record_writer.h"
#include "program/platform/file_system.h"
#include "program/platform/output_file.h"

namespace corvane {

class Version3Builder final : public DatabaseBuilder {
 public:
  struct Options {
    // Where set, the number of the input record being processed; failures name it.
    const std::int64_t* record_number = nullptr;
    // Size a database must stay below (lowered by tests).
    std::int64_t database_size_limit = kDatabaseSizeLimit;
    CopyMethod copy_method = CopyMethod::kAuto;
  };

  // Creates $$$1.tmp to $$$3.tmp in work_folder through fs and writes the text
  // section's preamble. REQUIRES: those files have been deleted; fs outlives the builder.
  Version3Builder(FileSystem& fs, const std::string& work_folder, const Options& options);

  void WriteRecord(std::string_view record) override;
  void WriteParsedRecord(std::string_view record, std::size_t separator,
                         std::uint64_t key) override;
  void Finish() override;
  void Abandon() noexcept override;

  // Offset within the text section at which the next text record starts.
  std::int64_t TextOffset() const { return text_offset_; }
  std::int64_t record_count() const { return record_count_; }

 private:
  [[noreturn]] void FailRecord(const std::string& reason) const;
  // Both ways of writing a record end here.
  void WriteKeyedRecord(std::string_view record, std::size_t separator, std::uint64_t key);

  FileSystem& fs_;
  DatabasePaths paths_;
  Options options_;
  OutputFile key_file_;
  OutputFile pointer_file_;
  OutputFile text_file_;
  std::int64_t text_offset_ = kTextPreambleSize;
  std::int64_t record_count_ = 0;
  bool open_ = true;
  // The aligned text record; grown as needed, never shrunk, so that writing a record
  // allocates nothing once the job is warm.
  std::string aligned_;
};

}  // namespace corvane
