// The rows of a workbook's sheet as a job's lines.
#include "program/job/workbook_input.h"

#include <utility>

#include "program/records/validate_record.h"

namespace corvane {

std::string SheetNote(const std::string& sheet_name) { return "Sheet: " + sheet_name; }

std::unique_ptr<WorkbookInput> WorkbookInput::Open(FileSystem& fs, const std::string& path,
                                                   std::function<bool()> keep_going) {
  std::unique_ptr<WorkbookReader> reader = WorkbookReader::Open(fs, path, std::move(keep_going));
  if (!reader) return nullptr;
  return std::unique_ptr<WorkbookInput>(new WorkbookInput(std::move(reader)));
}

bool WorkbookInput::AtEnd() {
  if (!row_ready_ && !at_end_) {
    row_ready_ = reader_->NextRow(row_);
    at_end_ = !row_ready_;
  }
  return at_end_;
}

void WorkbookInput::FillBatch(BatchSlots& slots, int first_slot, int last_slot,
                              std::size_t part_bytes) {
  std::vector<SheetLineOrigin>& origins = slots.origins();
  if (origins.empty()) origins.resize(kBatchCapacity + 1);
  std::size_t held = 0;
  for (int i = first_slot; i <= last_slot; ++i) {
    if (AtEnd()) {
      slots.set_upper_bound(i - 1);
      return;
    }
    row_ready_ = false;
    std::string& line = slots[i];
    line.clear();
    AppendRowLine(row_, line);
    // A row cut short is too long for any record, as its whole line would be.
    if (row_.overlong && line.size() <= kMaxLineLength) line.resize(kMaxLineLength + 1, ' ');
    SheetLineOrigin& origin = origins[static_cast<std::size_t>(i)];
    origin.row = row_.number;
    origin.rounded_barcode = !row_.cells.empty() && row_.cells.front().beyond_15_digits;
    held += line.size();
    if (held >= part_bytes) {
      slots.set_upper_bound(i);
      return;
    }
  }
  slots.set_upper_bound(last_slot);
}

}  // namespace corvane
