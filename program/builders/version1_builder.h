// The builder of a version 1 database: CR-terminated record lines written as they come
// to $$$4.tmp, which replaces BARCODES.DAT when the job completes.
#pragma once

#include <string>
#include <string_view>

#include "program/builders/database_assembly.h"
#include "program/builders/record_writer.h"
#include "program/platform/file_system.h"
#include "program/platform/output_file.h"

namespace corvane {

class Version1Builder final : public DatabaseBuilder {
 public:
  // Creates $$$4.tmp in work_folder through fs. REQUIRES: it has been deleted; fs
  // outlives the builder.
  Version1Builder(FileSystem& fs, const std::string& work_folder);

  void WriteRecord(std::string_view record) override;
  bool WriteRecords(std::string_view records) override;
  // Flushes $$$4.tmp to the disk and renames it over BARCODES.DAT.
  void Finish() override;
  void Abandon() noexcept override;

 private:
  FileSystem& fs_;
  DatabasePaths paths_;
  OutputFile database_file_;
  bool open_ = true;
};

}  // namespace corvane
