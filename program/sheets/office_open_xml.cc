// The reader of Office Open XML workbooks (.xlsx, .xlsm): the package's relationships
// lead to the workbook, its sheets, styles and shared strings.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program/platform/job_error.h"
#include "program/sheets/cell_text.h"
#include "program/sheets/sheet_rows.h"
#include "program/sheets/xml_stream.h"
#include "program/sheets/zip_archive.h"

namespace corvane {

namespace {

// Relationship types are URIs whose first part differs between the transitional and strict forms
// of Office Open XML, so they are compared by their end.
bool EndsWith(std::string_view text, std::string_view end) { return text.ends_with(end); }

// A target of a relationship, as a name in the archive: relative to folder (the source
// part's folder, "" or ending in "/"), or from the root when it starts with "/".
std::string ResolveTarget(const std::string& folder, std::string_view target) {
  // With the folder "xl/", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", "../a.xml"
  // becomes "a.xml" and "/xl/a.xml" becomes "xl/a.xml".
  std::string path =
      target.starts_with('/') ? std::string(target.substr(1)) : folder + std::string(target);
  // "a/../b" and "./" as a file system would take them.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    // std::min turns the npos after the last "/" into the path's end, so the last part is taken
    // too and start then passes the end and stops the loop.
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, slash - start);
    if (part == "..") {
      // A ".." above the archive's root is ignored.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string resolved;
  for (const std::string& part : parts) {
    if (!resolved.empty()) resolved += '/';
    resolved += part;
  }
  return resolved;
}

// The "/" stays on, so that a name can be appended directly: "xl/workbook.xml" gives "xl/", and a
// part at the root gives "".
std::string FolderOf(const std::string& part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// target is already resolved to a name in the archive.
struct Relationship {
  std::string type;
  std::string target;
};

// The relationships of part (its "_rels/<name>.rels"), by id.
std::map<std::string, Relationship> ReadRelationships(ZipArchive& archive,
                                                      const std::string& part) {
  struct Handler : XmlHandler {
    std::map<std::string, Relationship> found;
    std::string folder;
    void Start(std::string_view name, const char** attributes) override {
      if (name != "Relationship") return;
      const char* id = Attribute(attributes, "Id");
      const char* type = Attribute(attributes, "Type");
      const char* target = Attribute(attributes, "Target");
      const char* mode = Attribute(attributes, "TargetMode");
      if (id == nullptr || type == nullptr || target == nullptr) return;
      // An external target is an address outside the package, not an entry of the archive.
      if (mode != nullptr && std::string_view(mode) == "External") return;
      // Where an id occurs twice, the later relationship replaces the earlier.
      found[id] = Relationship{type, ResolveTarget(folder, target)};
    }
    void End(std::string_view) override {}
    void Text(std::string_view) override {}
  } handler;
  handler.folder = FolderOf(part);
  const std::size_t slash = part.rfind('/');
  // "xl/workbook.xml" has its relationships in "xl/_rels/workbook.xml.rels"; the empty part name
  // gives "_rels/.rels", those of the package itself.
  const std::string rels = handler.folder + "_rels/" +
                           (slash == std::string::npos ? part : part.substr(slash + 1)) + ".rels";
  std::string text;
  // When the part cannot be read whole because ReadWhole returns false, the map stays empty and
  // the caller goes on with its defaults.
  if (archive.ReadWhole(rels, kMaxSmallPartBytes, text)) ParseXmlText(rels, text, handler);
  return std::move(handler.found);
}

// id is the key of the sheet's relationship in the map that ReadRelationships makes for the
// workbook.
struct SheetEntry {
  std::string name;
  std::string id;
  bool hidden = false;
};

// active is an index into sheets, which therefore keeps hidden sheets and sheets of other types in
// their places. It is not checked against the size of sheets here.
struct Workbook {
  std::vector<SheetEntry> sheets;
  std::optional<std::int64_t> active;
  bool date1904 = false;
};

Workbook ReadWorkbook(ZipArchive& archive, const std::string& part) {
  struct Handler : XmlHandler {
    Workbook book;
    bool seen_view = false;
    void Start(std::string_view name, const char** attributes) override {
      if (name == "sheet") {
        const char* sheet_name = Attribute(attributes, "name");
        const char* id = Attribute(attributes, "id");
        const char* state = Attribute(attributes, "state");
        // Each state but "visible" counts as hidden, so "veryHidden" does too.
        book.sheets.push_back(SheetEntry{sheet_name ? sheet_name : "", id ? id : "",
                                         state != nullptr && std::string_view(state) != "visible"});
      } else if (name == "workbookView" && !seen_view) {
        seen_view = true;
        // Without activeTab no sheet is named active (a writer that leaves the first
        // sheet hidden need not give one), so the first visible is read.
        const std::int64_t active =
            CountAttribute(Attribute(attributes, "activeTab"), -1, 0, INT32_MAX);
        if (active >= 0) book.active = active;
      } else if (name == "workbookPr") {
        const char* date1904 = Attribute(attributes, "date1904");
        book.date1904 = date1904 != nullptr &&
                        (std::string_view(date1904) == "1" || std::string_view(date1904) == "true");
      }
    }
    void End(std::string_view) override {}
    void Text(std::string_view) override {}
  } handler;
  std::string text;
  // The workbook part is required, unlike relationships, styles and shared strings, whose absence
  // leaves an empty result.
  if (!archive.ReadWhole(part, kMaxSmallPartBytes, text)) {
    throw WorkbookFault("it is a damaged spreadsheet: it has no " + part);
  }
  ParseXmlText(part, text, handler);
  return std::move(handler.book);
}

// The number format of each cell format (the s of a cell), streamed from the styles.
std::vector<NumberFormat> ReadCellFormats(ZipArchive& archive, const std::string& part) {
  // Format codes and the ids that use them are collected separately and joined only after the
  // whole part is read, so their order in it does not matter.
  struct Handler : XmlHandler {
    std::map<std::int64_t, std::string> codes;
    std::vector<std::int64_t> format_ids;
    // The styles also hold xf elements under cellStyleXfs, which a cell's s does not index. Only
    // those inside cellXfs may be counted, or the indexes would shift.
    int in_cell_xfs = 0;
    void Start(std::string_view name, const char** attributes) override {
      if (name == "numFmt") {
        const char* code = Attribute(attributes, "formatCode");
        const std::int64_t id = CountAttribute(Attribute(attributes, "numFmtId"), -1, -1, 1 << 20);
        // Codes past the 65536th are left out; a format that names one then falls back to the
        // built-in code of its id, or to General.
        if (code != nullptr && id >= 0 && codes.size() < 65536) codes[id] = code;
      } else if (name == "cellXfs") {
        ++in_cell_xfs;
      } else if (name == "xf" && in_cell_xfs > 0) {
        if (format_ids.size() >= (std::size_t{1} << 20)) {
          throw WorkbookFault("it is a damaged spreadsheet: its styles hold too many formats");
        }
        // An xf without a numFmtId still takes a place, as its position is the index that cells
        // use.
        format_ids.push_back(CountAttribute(Attribute(attributes, "numFmtId"), 0, 0, 1 << 20));
      }
    }
    void End(std::string_view name) override {
      if (name == "cellXfs") --in_cell_xfs;
    }
    void Text(std::string_view) override {}
  } handler;
  std::vector<NumberFormat> formats;
  auto entry = archive.Open(part);
  // Without styles there are no formats, and FinishCell shows each number as General.
  if (!entry) return formats;
  XmlStream(*entry, handler).Finish();
  formats.reserve(handler.format_ids.size());
  for (const std::int64_t id : handler.format_ids) {
    // A code given in the file outranks the built-in code of the same id.
    const auto code = handler.codes.find(id);
    formats.push_back(ClassifyFormatCode(code != handler.codes.end()
                                             ? std::string_view(code->second)
                                             : BuiltInFormatCode(static_cast<int>(id))));
  }
  return formats;
}

// The shared strings, back to back, with where each ends.
struct SharedStrings {
  // The strings "ab", "" and "c" are kept as "abc" with the ends 2, 2 and 3. At(1) is then the
  // empty string from 2 to 2, and At(3) is nullopt.
  std::string text;
  std::vector<std::uint32_t> ends;

  // The view points into text, so it holds only as long as this object and its text are left
  // unchanged.
  std::optional<std::string_view> At(std::int64_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= ends.size()) return std::nullopt;
    const std::size_t begin = index == 0 ? 0 : ends[static_cast<std::size_t>(index) - 1];
    return std::string_view(text).substr(begin, ends[static_cast<std::size_t>(index)] - begin);
  }
};

[[noreturn]] void TooManySharedStrings() {
  throw WorkbookFault(
      "its table of shared strings is larger than this program reads (64 MiB); split the "
      "sheet");
}

// A string item may be split into several formatted runs, each with its own t; as they all append
// to the same text, the runs join into one string. Phonetic guides (rPh) carry a t as well and are
// left out, since they would repeat the word in another script.
SharedStrings ReadSharedStrings(ZipArchive& archive, const std::string& part) {
  struct Handler : XmlHandler {
    SharedStrings strings;
    bool in_item = false;
    int in_text = 0;
    int in_phonetic = 0;
    void Start(std::string_view name, const char**) override {
      if (name == "si") {
        in_item = true;
      } else if (name == "t" && in_item) {
        ++in_text;
      } else if (name == "rPh") {
        ++in_phonetic;
      }
    }
    void End(std::string_view name) override {
      if (name == "si" && in_item) {
        in_item = false;
        // The four bytes of each end count as well, so that a table of empty strings, which adds
        // no text, still meets the limit.
        if ((strings.ends.size() + 1) * sizeof(std::uint32_t) + strings.text.size() >
            kMaxSharedStringBytes) {
          TooManySharedStrings();
        }
        // An empty item gets an end too; otherwise the indexes of all later strings would be off
        // by one.
        strings.ends.push_back(static_cast<std::uint32_t>(strings.text.size()));
      } else if (name == "t" && in_text > 0) {
        --in_text;
      } else if (name == "rPh" && in_phonetic > 0) {
        --in_phonetic;
      }
    }
    void Text(std::string_view text) override {
      if (in_text == 0 || in_phonetic > 0) return;
      // The check comes before the append, so the text never grows past the limit.
      if (strings.text.size() + text.size() + strings.ends.size() * sizeof(std::uint32_t) >
          kMaxSharedStringBytes) {
        TooManySharedStrings();
      }
      strings.text.append(text);
    }
  } handler;
  auto entry = archive.Open(part);
  // Without the part the table is empty, and a cell that refers to it is reported by FinishCell.
  if (entry) XmlStream(*entry, handler).Finish();
  return std::move(handler.strings);
}

// The column (from 1) and row of a reference such as "AB12"; 0 for a part it lacks.
// Beyond the sheet's bounds is given as one more than the bound.
void ParseReference(std::string_view reference, std::int64_t& column, std::int64_t& row) {
  column = 0;
  row = 0;
  std::size_t i = 0;
  for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z'; ++i) {
    // Letters are digits of base 26 from A as 1: "AB" is 1 * 26 + 2 = 28. The cap at each step
    // keeps a long reference from overflowing and leaves it at one past the bound.
    column = std::min(column * 26 + (reference[i] - 'A' + 1), kMaxSheetColumns + 1);
  }
  for (; i < reference.size() && reference[i] >= '0' && reference[i] <= '9'; ++i) {
    row = std::min(row * 10 + (reference[i] - '0'), kMaxSheetRows + 1);
  }
}

// The bytes of an escape in a string item's text ("_x000D_").
constexpr std::size_t kEscapeBytes = 7;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text of a string item with its escapes undone: "_xHHHH_" is the character
// U+HHHH (how a workbook writes a CR or another control character), "_x005F_" a "_".
std::string Unescape(std::string_view text) {
  // Text without "_x" holds no escape and is copied as it is.
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // All seven bytes must lie within the text. A sequence cut short by its end is kept literally.
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      int code = 0;
      bool hex = true;
      for (std::size_t k = 2; k < 6; ++k) {
        const int digit = HexDigit(text[i + k]);
        hex = hex && digit >= 0;
        // A character that is no hex digit adds 0, so code stays non-negative; hex is then false
        // and the code is not used.
        code = code * 16 + std::max(digit, 0);
      }
      if (hex) {
        // The character is written as UTF-8. Four hex digits reach U+FFFF at most, so three bytes
        // are enough: 20AC becomes E2 82 AC.
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
        // With the loop's own step this passes all seven bytes, and the character just made is not
        // looked at again: "_x005F_x000D_" gives the literal text "_x000D_", not a CR.
        i += 6;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The constructor chooses the sheet and loads what its cells refer to; rows are then streamed.
// NextRow steps the XML parser, whose calls to Start, Text and End gather a cell's text,
// FinishCell puts it into row_, and the end of a row moves row_ to queue_, from which NextRow
// takes it.
class OfficeOpenXmlReader final : public WorkbookReader, private XmlHandler {
 public:
  // Faults found here leave as WorkbookFault, without the file's path; only NextRow turns them
  // into a JobError that names it.
  OfficeOpenXmlReader(std::unique_ptr<RandomAccessFile> file, std::unique_ptr<ZipArchive> archive)
      : file_(std::move(file)), archive_(std::move(archive)) {
    kind_ = WorkbookKind::kOfficeOpenXml;
    file_length_ = file_->length();
    // The usual place, kept when the package names no officeDocument.
    std::string workbook_part = "xl/workbook.xml";
    for (const auto& [id, relationship] : ReadRelationships(*archive_, "")) {
      if (EndsWith(relationship.type, "/officeDocument")) workbook_part = relationship.target;
    }
    const Workbook book = ReadWorkbook(*archive_, workbook_part);
    date1904_ = book.date1904;
    const auto relationships = ReadRelationships(*archive_, workbook_part);
    // Gives null for a sheet without a relationship and for one that is no worksheet, such as a
    // chart sheet. The pointer leads into the local relationships and must not outlive the
    // constructor.
    auto worksheet = [&](const SheetEntry& sheet) -> const Relationship* {
      const auto found = relationships.find(sheet.id);
      if (found == relationships.end() || !EndsWith(found->second.type, "/worksheet")) {
        return nullptr;
      }
      return &found->second;
    };
    const SheetEntry* chosen = nullptr;
    // An active tab past the last sheet, or one that is no worksheet, is passed over, and the loop
    // below takes the first visible worksheet.
    if (book.active && *book.active < static_cast<std::int64_t>(book.sheets.size()) &&
        worksheet(book.sheets[static_cast<std::size_t>(*book.active)]) != nullptr) {
      chosen = &book.sheets[static_cast<std::size_t>(*book.active)];
    }
    for (std::size_t i = 0; chosen == nullptr && i < book.sheets.size(); ++i) {
      if (!book.sheets[i].hidden && worksheet(book.sheets[i]) != nullptr) chosen = &book.sheets[i];
    }
    if (chosen == nullptr) throw WorkbookFault("it is a spreadsheet without a visible worksheet");
    sheet_name_ = chosen->name;
    const std::string sheet_part = worksheet(*chosen)->target;
    // Formats and strings are loaded before the sheet is opened for streaming, as its cells refer
    // to both by index from the first row on.
    for (const auto& [id, relationship] : relationships) {
      if (EndsWith(relationship.type, "/styles")) {
        formats_ = ReadCellFormats(*archive_, relationship.target);
      } else if (EndsWith(relationship.type, "/sharedStrings")) {
        strings_ = ReadSharedStrings(*archive_, relationship.target);
      }
    }
    sheet_ = archive_->Open(sheet_part);
    if (!sheet_) throw WorkbookFault("it is a damaged spreadsheet: it has no " + sheet_part);
    // XmlHandler is a private base, so the conversion has to be made here inside the class;
    // std::make_unique could not make it.
    stream_ = std::make_unique<XmlStream>(*sheet_, static_cast<XmlHandler&>(*this));
  }

  bool NextRow(SheetRow& row) override {
    try {
      // The last step may still finish rows that the one before began.
      while (queue_.empty() && stream_) {
        // A step may finish no row or several, so the loop goes on until one is queued. After the
        // last step stream_ is reset, and once the queue is empty each further call returns false.
        if (!stream_->Step()) stream_.reset();
      }
      if (queue_.empty()) return false;
    } catch (const SheetReadCancelled&) {
      // False alone would look like the end of the sheet; cancelled_ tells the two apart.
      cancelled_ = true;
      return false;
    } catch (const WorkbookFault& fault) {
      // The stream is dropped so that a later call does not step a parser that has failed.
      stream_.reset();
      throw JobError("cannot compile '" + file_->path() + "': " + fault.what());
    }
    queue_.Pop(row);
    return true;
  }

  std::int64_t position() const override {
    // The share of the sheet consumed so far is scaled to the length of the whole file, so that it
    // can be set against file_length_. A size of 0 would divide by zero.
    if (!sheet_ || sheet_->size() == 0) return 0;
    return static_cast<std::int64_t>(static_cast<double>(sheet_->consumed()) /
                                     static_cast<double>(sheet_->size()) *
                                     static_cast<double>(file_length_));
  }

 private:
  void Start(std::string_view name, const char** attributes) override {
    if (name == "row") {
      std::int64_t column = 0;
      std::int64_t number = 0;
      if (const char* r = Attribute(attributes, "r")) ParseReference(r, column, number);
      // The r of a row is optional. Without a number in it the row follows the one before: after
      // row 7 it is row 8.
      if (number == 0) number = last_row_ + 1;
      // ParseReference caps a larger number at one past the bound, so this test catches it however
      // many digits it has.
      if (number > kMaxSheetRows) {
        throw WorkbookFault("it is a damaged spreadsheet: it has a row beyond the sheet's last");
      }
      last_row_ = number;
      row_.Start(number);
      column_ = 0;
      in_row_ = true;
    } else if (name == "c" && in_row_) {
      std::int64_t column = 0;
      std::int64_t number = 0;
      if (const char* r = Attribute(attributes, "r")) ParseReference(r, column, number);
      // A cell without a reference stands right of the one before; column_ is 0 at the start of a
      // row, so the first is column 1. The row number in a cell's reference is not used.
      column_ = column != 0 ? column : column_ + 1;
      const char* type = Attribute(attributes, "t");
      // A cell without a type holds a number.
      cell_type_ = type != nullptr ? type : "n";
      cell_format_ = CountAttribute(Attribute(attributes, "s"), 0, 0, INT32_MAX);
      // Besides removing the last cell's text, this gives value_ a known state again after
      // FinishCell has moved from it.
      value_.clear();
      inline_text_.clear();
      in_cell_ = true;
    } else if (in_cell_) {
      if (name == "v") {
        in_value_ = true;
      } else if (name == "is") {
        in_inline_ = true;
      } else if (name == "t" && in_inline_) {
        ++in_text_;
      } else if (name == "rPh") {
        ++in_phonetic_;
      }
    }
  }

  void End(std::string_view name) override {
    if (name == "row" && in_row_) {
      in_row_ = false;
      // A row without text is not handed out, so the numbers of the rows a caller gets may have
      // gaps.
      if (row_.has_text()) queue_.Push(row_.row());
    } else if (name == "c" && in_cell_) {
      in_cell_ = false;
      // The cell is made only at its end, when its type, format and complete text are known.
      FinishCell();
    } else if (name == "v") {
      in_value_ = false;
    } else if (name == "is") {
      in_inline_ = false;
    } else if (name == "t" && in_text_ > 0) {
      --in_text_;
    } else if (name == "rPh" && in_phonetic_ > 0) {
      --in_phonetic_;
    }
  }

  // Text is appended, so an element's content may come in several calls.
  void Text(std::string_view text) override {
    std::string* into = nullptr;
    std::size_t most = kMaxRowTextBytes + 1;
    if (in_value_) into = &value_;
    if (in_text_ > 0 && in_phonetic_ == 0) {
      into = &inline_text_;
      // The text is kept before its escapes are undone, and an escape of seven bytes
      // ("_x000D_") gives one: seven times the most a row keeps still undoes into more,
      // so that a cell cut here always makes its row overlong.
      most = kEscapeBytes * (kMaxRowTextBytes + 1);
    }
    // Text outside a value or an inline string, such as a formula in f, is dropped.
    if (into == nullptr) return;
    // Past the most a row keeps, the rest of a cell only makes the row overlong.
    const std::size_t room = most - std::min(into->size(), most);
    into->append(text.substr(0, room));
  }

  void FinishCell() {
    bool beyond = false;
    std::string text;
    if (cell_type_ == "s") {
      const std::int64_t index = CountAttribute(value_.c_str(), -1, -1, INT64_MAX);
      // An index outside the table is a fault and not an empty cell: the record would otherwise
      // lose a field unnoticed.
      const auto shared = strings_.At(index);
      if (!shared) {
        throw WorkbookFault("it is a damaged spreadsheet: row " + std::to_string(last_row_) +
                            " refers to a shared string that is not there");
      }
      text = Unescape(*shared);
    } else if (cell_type_ == "inlineStr") {
      text = Unescape(inline_text_);
    } else if (cell_type_ == "b") {
      // A cell without a value stays empty and does not become FALSE.
      if (!value_.empty()) text = value_ == "1" || value_ == "true" ? "TRUE" : "FALSE";
    } else if (cell_type_ == "d") {
      // An ISO 8601 date is cut before its time: "2024-03-05T10:30:00" gives "2024-03-05", the
      // same form as a serial date.
      text = value_.substr(0, 10);
    } else if (cell_type_ == "n") {
      if (!value_.empty()) {
        // A format index past the end of the styles is shown as General.
        const NumberFormat format = cell_format_ < static_cast<std::int64_t>(formats_.size())
                                        ? formats_[static_cast<std::size_t>(cell_format_)]
                                        : NumberFormat{};
        text = NumberCellText(value_, format, date1904_);
        // A date is left out because the time of day in its serial often takes more than 15
        // digits, though only the day is shown.
        beyond = format.kind != NumberFormat::Kind::kDate && HasMoreThan15Digits(value_);
      }
    } else {
      // "str" (a formula's text) and "e" (an error value such as #N/A): as written.
      text = std::move(value_);
    }
    row_.Put(column_, text, beyond);
  }

  // Members are destroyed in reverse order, so stream_ goes before sheet_, which it was built on,
  // and sheet_ before archive_, which opened it. Keep that order when adding or moving members.
  std::unique_ptr<RandomAccessFile> file_;
  std::unique_ptr<ZipArchive> archive_;
  std::vector<NumberFormat> formats_;
  SharedStrings strings_;
  bool date1904_ = false;
  std::unique_ptr<ZipEntryReader> sheet_;
  std::unique_ptr<XmlStream> stream_;
  RowQueue queue_;
  RowBuilder row_;
  // The row begun last: the base for a row without a number, and the row named when a shared
  // string is missing.
  std::int64_t last_row_ = 0;
  std::int64_t column_ = 0;
  bool in_row_ = false;
  bool in_cell_ = false;
  bool in_value_ = false;
  bool in_inline_ = false;
  // The counts, here and for phonetic text, go down only when above zero, so an end tag whose
  // start was not counted cannot make them negative.
  int in_text_ = 0;
  int in_phonetic_ = 0;
  std::string cell_type_;
  std::int64_t cell_format_ = 0;
  std::string value_;
  std::string inline_text_;
};

}  // namespace

// Takes over both objects. The sheet is chosen and its strings and formats are read during this
// call, so a damaged workbook can already throw WorkbookFault here, before any row is asked for.
std::unique_ptr<WorkbookReader> OpenOfficeOpenXml(std::unique_ptr<RandomAccessFile> file,
                                                  std::unique_ptr<ZipArchive> archive) {
  return std::make_unique<OfficeOpenXmlReader>(std::move(file), std::move(archive));
}

}  // namespace corvane
