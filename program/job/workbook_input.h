// A job's input when it is a spreadsheet workbook: the rows of its chosen sheet as the
// lines of a ';' text file with every cell quoted, each with the row it came from, so
// that they go through the rules of such a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "program/job/job_state.h"
#include "program/platform/file_system.h"
#include "program/sheets/workbook_reader.h"

namespace corvane {

// Why a job refuses a workbook it would have to read from a pipe, after "cannot
// compile '<path>': ".
inline constexpr char kWorkbookPipeReason[] =
    "it is a spreadsheet, which is read from a file, not from a pipe: save it as a file "
    "and compile that";

// The console's line and the log's line that name the sheet read.
std::string SheetNote(const std::string& sheet_name);

class WorkbookInput {
 public:
  // Opens the workbook at path through fs (WorkbookReader::Open); nullptr when
  // keep_going said to stop. Throws JobError naming the file for a workbook that cannot
  // be read.
  static std::unique_ptr<WorkbookInput> Open(FileSystem& fs, const std::string& path,
                                             std::function<bool()> keep_going);

  const std::string& sheet_name() const { return reader_->sheet_name(); }
  // True when every row has been read, or the read was cancelled (cancelled()).
  bool AtEnd();
  bool cancelled() const { return reader_->cancelled(); }
  // Fills slots from first_slot up to last_slot with the next rows' lines, and their
  // origins, or fewer: up to the end of the sheet, or up to the row with which they
  // hold part_bytes; cuts them back after the last filled.
  void FillBatch(BatchSlots& slots, int first_slot, int last_slot, std::size_t part_bytes);
  // How far the read is, in bytes of the workbook file.
  std::int64_t position() const { return reader_->position(); }

 private:
  explicit WorkbookInput(std::unique_ptr<WorkbookReader> reader) : reader_(std::move(reader)) {}

  std::unique_ptr<WorkbookReader> reader_;
  SheetRow row_;
  // row_ holds the next row, not read yet.
  bool row_ready_ = false;
  bool at_end_ = false;
};

}  // namespace corvane
