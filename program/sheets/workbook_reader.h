// A spreadsheet workbook read as the rows of one sheet: an Office Open XML workbook
// (.xlsx, .xlsm) or an OpenDocument spreadsheet (.ods), recognised by its contents.
// The reader chooses the sheet (the one active when the workbook was saved, else the
// first visible one; a hidden sheet only when it is the active one) and streams its
// rows one at a time, each with its cells' texts: the sheet's XML is never held whole,
// only the table of shared strings, which is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "program/platform/file_system.h"

namespace corvane {

enum class WorkbookKind {
  // Neither a ZIP archive nor an OLE2 compound file: not a spreadsheet.
  kNone,
  kOfficeOpenXml,
  kOpenDocument,
  // An OLE2 compound file: an Excel 97-2003 workbook, or an Office Open XML workbook
  // saved with a password (which is encrypted into such a file).
  kCompoundFile,
  // A ZIP archive that is neither of the two (another OpenDocument type, a plain ZIP).
  kOtherZip,
};

// The most cells a row of a sheet has, and the most rows a sheet has.
inline constexpr std::int64_t kMaxSheetColumns = 16384;
inline constexpr std::int64_t kMaxSheetRows = 1048576;
// The text of a row is kept up to this many bytes; a longer row is marked `overlong`
// (the job rejects a record beyond 1 MiB without holding it whole).
inline constexpr std::size_t kMaxRowTextBytes = (std::size_t{1} << 20) + 1;
// The table of shared strings of an .xlsx is held whole, up to this many bytes of text
// and bookkeeping; a larger one is refused.
inline constexpr std::size_t kMaxSharedStringBytes = std::size_t{64} << 20;

struct SheetCell {
  std::string text;
  // A number written with more than 15 significant digits, or a whole number of more
  // than 15 digits: its digits beyond the 15th are not those typed.
  bool beyond_15_digits = false;
};

struct SheetRow {
  // The row's number in the sheet, from 1.
  std::int64_t number = 0;
  // The cells from column A up to the last one with text; empty cells between hold "".
  std::vector<SheetCell> cells;
  // The row's text went beyond kMaxRowTextBytes; cells beyond were dropped.
  bool overlong = false;
};

// What the first bytes of a file (eight, or all of a shorter one) say of its kind, as
// far as they can: ZIP (kOtherZip until the archive is looked into), compound file or
// neither.
WorkbookKind WorkbookKindOfStart(std::string_view start);

// Why a compound file is refused, after "cannot compile '<path>': ".
inline constexpr char kPasswordProtectedReason[] =
    "it is a password-protected spreadsheet; save it without a password and compile again";
inline constexpr char kOldSpreadsheetReason[] =
    "it is an Excel 97-2003 spreadsheet (.xls); only .xlsx, .xlsm and .ods spreadsheets are "
    "read: save it as one of them";

class WorkbookReader {
 public:
  // Opens the workbook at path through fs and chooses its sheet. keep_going is asked
  // between pieces of the reading (about every 64 KiB); when it answers false the read
  // stops: Open returns nullptr, NextRow returns false with cancelled() true.
  // Every problem throws JobError: "cannot compile '<path>': <reason>" for the
  // workbook's contents, the file system's own text for a file that cannot be read.
  static std::unique_ptr<WorkbookReader> Open(FileSystem& fs, const std::string& path,
                                              std::function<bool()> keep_going = {});
  virtual ~WorkbookReader() = default;

  WorkbookKind kind() const { return kind_; }
  // The name of the sheet being read.
  const std::string& sheet_name() const { return sheet_name_; }
  // The next row with text in any of its cells, into row; false at the end of the sheet
  // or when cancelled. Throws JobError as Open does.
  virtual bool NextRow(SheetRow& row) = 0;
  bool cancelled() const { return cancelled_; }
  // How far the reading is, in bytes of the file: for a progress bar up to
  // file_length().
  virtual std::int64_t position() const = 0;
  std::int64_t file_length() const { return file_length_; }

 protected:
  WorkbookReader() = default;
  WorkbookKind kind_ = WorkbookKind::kNone;
  std::string sheet_name_;
  bool cancelled_ = false;
  std::int64_t file_length_ = 0;
};

// The row as a line of a ';' text file with every cell quoted: "..." with inner quotes
// doubled, a line break in a cell (CR LF, CR or LF) as one space. Appended to line.
void AppendRowLine(const SheetRow& row, std::string& line);

}  // namespace corvane
