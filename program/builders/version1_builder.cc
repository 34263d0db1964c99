// The version 1 builder: record lines go to $$$4.tmp byte for byte; Finish puts the
// file in place of BARCODES.DAT in one step.
#include "program/builders/version1_builder.h"

#include "program/platform/job_error.h"

namespace corvane {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

}  // namespace

Version1Builder::Version1Builder(FileSystem& fs, const std::string& work_folder)
    : fs_(fs), paths_(work_folder) {
  database_file_ = OutputFile::Create(fs_, paths_.assembled, kBufferSize);
  // Finish() waits until the file is on the disk; written behind, little is left then.
  database_file_.set_write_behind(true);
}

void Version1Builder::WriteRecord(std::string_view record) {
  if (record.empty()) return;
  if (!open_) throw JobError("cannot write to '" + paths_.database + "': it is already closed");
  database_file_.Write(record);
}

bool Version1Builder::WriteRecords(std::string_view records) {
  if (!open_) return false;
  database_file_.Write(records);
  return true;
}

void Version1Builder::Finish() {
  if (!open_) throw JobError("cannot finish '" + paths_.database + "': it is already closed");
  open_ = false;
  database_file_.Sync();
  database_file_.Close();
  PutDatabaseInPlace(fs_, paths_);
}

void Version1Builder::Abandon() noexcept {
  open_ = false;
  database_file_.Abandon();
}

}  // namespace corvane
