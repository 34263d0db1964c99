#include "program/sheets/workbook_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "program/platform/job_error.h"
#include "program/sheets/sheet_rows.h"
#include "program/sheets/zip_archive.h"

namespace corvane {

namespace {

constexpr std::string_view kZipStart("PK\x03\x04", 4);
constexpr std::string_view kCompoundStart("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
// The name of the stream that holds an encrypted Office Open XML package, as a
// compound file's directory writes it (UTF-16LE).
constexpr std::string_view kEncryptedPackage("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0",
                                             32);
// How much of a compound file is looked through for that name.
constexpr std::int64_t kCompoundScanBytes = std::int64_t{64} << 20;

// Searches the start of the file piece by piece and throws SheetReadCancelled when keep_going says
// stop; an empty keep_going never stops it. The offset moves by what was really read, so short
// reads leave no gap.
bool HoldsEncryptedPackage(RandomAccessFile& file, const std::function<bool()>& keep_going) {
  std::string window;
  std::string piece(std::size_t{1} << 20, '\0');
  std::int64_t offset = 0;
  const std::int64_t end = std::min(file.length(), kCompoundScanBytes);
  while (offset < end) {
    if (keep_going && !keep_going()) throw SheetReadCancelled{};
    const std::size_t got = file.ReadAt(offset, piece.data(), piece.size());
    if (got == 0) break;
    offset += static_cast<std::int64_t>(got);
    // The name may straddle two pieces: keep the tail of the last one.
    window.erase(
        0, window.size() > kEncryptedPackage.size() ? window.size() - kEncryptedPackage.size() : 0);
    window.append(piece, 0, got);
    if (window.find(kEncryptedPackage) != std::string::npos) return true;
  }
  return false;
}

[[noreturn]] void ThrowWorkbookError(const std::string& path, const std::string& reason) {
  throw JobError("cannot compile '" + path + "': " + reason);
}

// The workbook's kind from the entries of its archive.
WorkbookKind KindOfArchive(ZipArchive& archive) {
  std::string mimetype;
  // A mimetype entry settles the kind alone: an OpenDocument text, for example, ends as kOtherZip
  // without a look at the other entries.
  if (archive.ReadWhole("mimetype", 4096, mimetype)) {
    if (mimetype == "application/vnd.oasis.opendocument.spreadsheet" ||
        mimetype == "application/vnd.oasis.opendocument.spreadsheet-template") {
      return WorkbookKind::kOpenDocument;
    }
    return WorkbookKind::kOtherZip;
  }
  if (archive.Has("[Content_Types].xml")) return WorkbookKind::kOfficeOpenXml;
  return WorkbookKind::kOtherZip;
}

}  // namespace

// kOtherZip is only provisional here, as the first bytes cannot tell a spreadsheet from another
// archive; Open looks inside. A start shorter than a signature does not match it.
WorkbookKind WorkbookKindOfStart(std::string_view start) {
  if (start.starts_with(kZipStart)) return WorkbookKind::kOtherZip;
  if (start.starts_with(kCompoundStart)) return WorkbookKind::kCompoundFile;
  return WorkbookKind::kNone;
}

std::unique_ptr<WorkbookReader> WorkbookReader::Open(FileSystem& fs, const std::string& path,
                                                     std::function<bool()> keep_going) {
  std::unique_ptr<RandomAccessFile> file = fs.OpenForReading(path);
  char start[kCompoundStart.size()];
  const std::size_t got = file->ReadAt(0, start, sizeof start);
  const WorkbookKind first = WorkbookKindOfStart(std::string_view(start, got));
  try {
    if (first == WorkbookKind::kCompoundFile) {
      ThrowWorkbookError(path, HoldsEncryptedPackage(*file, keep_going) ? kPasswordProtectedReason
                                                                        : kOldSpreadsheetReason);
    }
    if (first == WorkbookKind::kNone) {
      ThrowWorkbookError(path, "it is not an .xlsx, .xlsm or .ods spreadsheet");
    }
    auto archive = std::make_unique<ZipArchive>(*file);
    archive->set_keep_going(keep_going);
    const WorkbookKind kind = KindOfArchive(*archive);
    if (kind == WorkbookKind::kOfficeOpenXml) {
      // The archive was made from *file. Moving the unique_ptr leaves the file object where it is,
      // so the archive can go on using it.
      return OpenOfficeOpenXml(std::move(file), std::move(archive));
    }
    if (kind == WorkbookKind::kOpenDocument) {
      return OpenOpenDocument(std::move(file), std::move(archive));
    }
    ThrowWorkbookError(path, "it is a ZIP archive, not an .xlsx, .xlsm or .ods spreadsheet");
  } catch (const WorkbookFault& fault) {
    ThrowWorkbookError(path, fault.what());
  } catch (const SheetReadCancelled&) {
    // A cancelled opening gives a null reader and no error, so callers must test for it.
    return nullptr;
  }
}

void AppendRowLine(const SheetRow& row, std::string& line) {
  bool first = true;
  for (const SheetCell& cell : row.cells) {
    if (!first) line += ';';
    first = false;
    line += '"';
    const std::string_view text = cell.text;
    std::size_t i = 0;
    for (;;) {
      std::size_t special = i;
      while (special < text.size() && text[special] != '"' && text[special] != '\r' &&
             text[special] != '\n') {
        ++special;
      }
      line.append(text, i, special - i);
      if (special == text.size()) break;
      i = special + 1;
      if (text[special] == '"') {
        line += "\"\"";
      } else {
        // CR LF, CR or LF: one space.
        line += ' ';
        if (text[special] == '\r' && i < text.size() && text[i] == '\n') ++i;
      }
    }
    line += '"';
  }
}

std::int64_t CountAttribute(const char* value, std::int64_t def, std::int64_t low,
                            std::int64_t high) {
  if (value == nullptr) return def;
  std::int64_t n = 0;
  const char* end = value + std::strlen(value);
  const auto [stop, error] = std::from_chars(value, end, n);
  // Digits too many for 64 bits give high, as clamping would. Text with anything after the number,
  // such as 12x, gives def, which is not clamped itself, so a caller may pass a def outside the
  // range as a marker.
  if (error == std::errc::result_out_of_range && stop != value) return high;
  if (error != std::errc() || stop != end) return def;
  return std::clamp(n, low, high);
}

void RowBuilder::Start(std::int64_t number) {
  row_.number = number;
  row_.cells.clear();
  row_.overlong = false;
  has_text_ = false;
  bytes_ = 0;
}

void RowBuilder::Put(std::int64_t column, std::string_view text, bool beyond_15_digits,
                     std::int64_t count) {
  if (text.empty() || count <= 0) return;
  if (column < 1 || column > kMaxSheetColumns || count > kMaxSheetColumns - column + 1) {
    throw WorkbookFault("it is a damaged spreadsheet: row " + std::to_string(row_.number) +
                        " has a cell beyond the sheet's last column");
  }
  has_text_ = true;
  for (std::int64_t i = 0; i < count && !row_.overlong; ++i) {
    const auto index = static_cast<std::size_t>(column - 1 + i);
    // Each cell's quotes and separator count with its text.
    std::size_t added = text.size() + 3;
    if (index >= row_.cells.size()) added += (index - row_.cells.size()) * 3;
    if (bytes_ + added > kMaxRowTextBytes) {
      // The cell's text that fits is kept, so that the row's line shows how it starts
      // and is as long as the limit.
      const std::size_t room = kMaxRowTextBytes - bytes_;
      const std::size_t fixed = added - text.size();
      if (room > fixed) {
        if (index >= row_.cells.size()) row_.cells.resize(index + 1);
        row_.cells[index].text.assign(text.substr(0, room - fixed));
        row_.cells[index].beyond_15_digits = beyond_15_digits;
        bytes_ = kMaxRowTextBytes;
      }
      row_.overlong = true;
      break;
    }
    bytes_ += added;
    if (index >= row_.cells.size()) row_.cells.resize(index + 1);
    row_.cells[index].text.assign(text);
    row_.cells[index].beyond_15_digits = beyond_15_digits;
  }
}

void RowQueue::Push(SheetRow row, std::int64_t repeat) {
  rows_.push_back(Pending{std::move(row), repeat});
}

void RowQueue::Pop(SheetRow& row) {
  Pending& next = rows_.front();
  // The queue must not be empty. All copies but the last are copied out while the number moves on,
  // so row 5 with repeat 3 comes out as 5, 6 and 7; the last is moved out and its entry removed.
  if (next.repeat > 1) {
    row = next.row;
    ++next.row.number;
    --next.repeat;
    return;
  }
  row = std::move(next.row);
  rows_.pop_front();
}

}  // namespace corvane
