// What the two workbook readers share, kept out of the public header: the row being
// put together, the queue of finished rows and the readers' factories.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "program/platform/file_system.h"
#include "program/sheets/workbook_reader.h"
#include "program/sheets/zip_archive.h"

namespace corvane {

// A decimal count from an attribute: def when missing or not a number, else clamped to
// [low, high].
std::int64_t CountAttribute(const char* value, std::int64_t def, std::int64_t low,
                            std::int64_t high);

// One row's cells as they are read, within kMaxSheetColumns and kMaxRowTextBytes.
class RowBuilder {
 public:
  void Start(std::int64_t number);
  // Puts text into count cells from column (from 1). Empty cells cost nothing until a
  // cell with text follows them. Text beyond the last column throws WorkbookFault.
  void Put(std::int64_t column, std::string_view text, bool beyond_15_digits,
           std::int64_t count = 1);
  bool has_text() const { return has_text_; }
  // The bytes the row's line takes (for bounds on repeated rows).
  std::size_t bytes() const { return bytes_; }
  SheetRow& row() { return row_; }

 private:
  SheetRow row_;
  bool has_text_ = false;
  std::size_t bytes_ = 0;
};

// Rows read ahead of the caller: a row with the times it repeats (an .ods writes equal
// rows once).
class RowQueue {
 public:
  void Push(SheetRow row, std::int64_t repeat = 1);
  bool empty() const { return rows_.empty(); }
  // The next row into row.
  void Pop(SheetRow& row);

 private:
  struct Pending {
    SheetRow row;
    std::int64_t repeat = 1;
  };
  std::deque<Pending> rows_;
};

// The text a part of the archive may hold when it is read whole (the relationships,
// the workbook, the settings, the manifest).
inline constexpr std::size_t kMaxSmallPartBytes = std::size_t{16} << 20;

std::unique_ptr<WorkbookReader> OpenOfficeOpenXml(std::unique_ptr<RandomAccessFile> file,
                                                  std::unique_ptr<ZipArchive> archive);
std::unique_ptr<WorkbookReader> OpenOpenDocument(std::unique_ptr<RandomAccessFile> file,
                                                 std::unique_ptr<ZipArchive> archive);

}  // namespace corvane
