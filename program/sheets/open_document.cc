// The reader of OpenDocument spreadsheets (.ods): the settings name the active sheet,
// the styles give each cell's number format and each sheet's visibility, and the
// content holds the sheets, whose equal rows and cells are written once with a count.
#include <algorithm>
#include <cstdint>
#include <map>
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

// Of all the rows an .ods repeats, this many bytes of text at most: a real sheet
// repeats few rows with text, a hostile one a long row a million times.
constexpr std::int64_t kMaxRepeatedRowBytes = std::int64_t{1} << 30;

// More cell styles than a spreadsheet program lets a workbook have.
constexpr std::size_t kMaxCellStyles = std::size_t{1} << 20;

// A string_view built from a null pointer is undefined behaviour, so an absent attribute becomes
// empty text here, and callers treat absent and empty alike.
std::string_view OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Looks through the manifest for an encryption-data element and throws WorkbookFault if there is
// one. An archive without a manifest passes as unencrypted. The constructor calls this before it
// parses any other part, so the user reads about the password and not about broken XML.
void RefuseIfEncrypted(ZipArchive& archive) {
  struct Handler : XmlHandler {
    bool encrypted = false;
    void Start(std::string_view name, const char**) override {
      if (name == "encryption-data") encrypted = true;
    }
    void End(std::string_view) override {}
    void Text(std::string_view) override {}
  } handler;
  std::string text;
  const std::string part = "META-INF/manifest.xml";
  if (archive.ReadWhole(part, kMaxSmallPartBytes, text)) ParseXmlText(part, text, handler);
  if (handler.encrypted) {
    throw WorkbookFault(
        "it is a password-protected spreadsheet; save it without a password and compile "
        "again");
  }
}

// Returns the text of the first config-item named ActiveTable, or empty text when the settings or
// the item are missing. The constructor takes empty text to mean that no sheet is asked for by
// name.
std::string ReadActiveTable(ZipArchive& archive) {
  struct Handler : XmlHandler {
    std::string active;
    bool found = false;
    bool in_item = false;
    void Start(std::string_view name, const char** attributes) override {
      in_item = !found && name == "config-item" &&
                OrEmpty(Attribute(attributes, "name")) == "ActiveTable";
    }
    void End(std::string_view name) override {
      if (name == "config-item" && in_item) {
        in_item = false;
        found = true;
      }
    }
    void Text(std::string_view text) override {
      // The text may arrive in several pieces, so it is appended. The size is tested before each
      // piece, which stops the growth but does not cut the name at exactly 4096 bytes.
      if (in_item && active.size() < 4096) active.append(text);
    }
  } handler;
  std::string text;
  const std::string part = "settings.xml";
  if (archive.ReadWhole(part, kMaxSmallPartBytes, text)) ParseXmlText(part, text, handler);
  return handler.active;
}

// The styles that matter here: the data style of each cell style, the number format of
// each data style, and the sheets' styles that hide them. Read from styles.xml and from
// the automatic styles at the start of content.xml.
class Styles {
 public:
  void Start(std::string_view name, const char** attributes) {
    if (name == "number-style" || name == "currency-style" || name == "percentage-style" ||
        name == "date-style" || name == "time-style" || name == "boolean-style" ||
        name == "text-style") {
      data_style_ = OrEmpty(Attribute(attributes, "name"));
      data_kind_ = name;
      number_seen_ = false;
      format_ = NumberFormat{};
      // A currency style shows its number as a number style does, beside the symbol.
      general_ = name != "number-style" && name != "currency-style";
    } else if (!data_style_.empty() && name == "number") {
      if (number_seen_) general_ = true;
      number_seen_ = true;
      const std::int64_t decimals =
          CountAttribute(Attribute(attributes, "decimal-places"), -1, 0, 30);
      const std::int64_t min_decimals =
          CountAttribute(Attribute(attributes, "min-decimal-places"), decimals, 0, 30);
      const std::int64_t integers =
          CountAttribute(Attribute(attributes, "min-integer-digits"), 1, 0, 255);
      if (decimals != min_decimals) {
        general_ = true;
      } else if (decimals > 0) {
        format_ = {NumberFormat::Kind::kFixed, static_cast<int>(decimals)};
      } else if (integers > 1) {
        format_ = {NumberFormat::Kind::kZeroPadded, static_cast<int>(integers)};
      } else if (decimals == 0) {
        format_ = {NumberFormat::Kind::kFixed, 0};
      } else {
        general_ = true;
      }
    } else if (!data_style_.empty() &&
               (name == "scientific-number" || name == "fraction" || name == "embedded-text")) {
      // Text among the digits (000-000) is neither padding nor plain decimals.
      general_ = true;
    } else if (name == "style") {
      style_ = OrEmpty(Attribute(attributes, "name"));
      const std::string_view family = OrEmpty(Attribute(attributes, "family"));
      if (family == "table-cell") {
        if (cells_.size() >= kMaxCellStyles && !cells_.contains(style_)) {
          throw WorkbookFault("it is not a spreadsheet this program reads: it has more than " +
                              std::to_string(kMaxCellStyles) + " cell styles");
        }
        CellStyle& cell = cells_[style_];
        cell.data_style = OrEmpty(Attribute(attributes, "data-style-name"));
        cell.parent = OrEmpty(Attribute(attributes, "parent-style-name"));
      }
      table_style_ = family == "table";
    } else if (name == "table-properties" && table_style_) {
      if (OrEmpty(Attribute(attributes, "display")) == "false") hidden_tables_[style_] = true;
    }
  }

  // Inner elements end here too, so the name must match the kind that was opened. A style that is
  // general or had no number element is stored as the default format. From 65536 stored formats
  // on, further ones are dropped without an error, and their cells get the default format.
  void End(std::string_view name) {
    if (name == data_kind_ && !data_style_.empty()) {
      if (data_formats_.size() < 65536) {
        data_formats_[data_style_] = general_ || !number_seen_ ? NumberFormat{} : format_;
        if (data_kind_ == "boolean-style") truth_styles_[data_style_] = true;
      }
      data_style_.clear();
    } else if (name == "style") {
      table_style_ = false;
    }
  }

  NumberFormat FormatOf(const std::string& cell_style) const {
    const std::string data_style = DataStyleOf(cell_style);
    const auto data = data_formats_.find(data_style);
    return data != data_formats_.end() ? data->second : NumberFormat{};
  }

  // Whether the cell style shows numbers as TRUE and FALSE.
  bool ShowsTruth(const std::string& cell_style) const {
    return truth_styles_.contains(DataStyleOf(cell_style));
  }

  bool HasDataStyle(const std::string& cell_style) const {
    return !DataStyleOf(cell_style).empty();
  }

  bool HidesTable(const std::string& table_style) const {
    return hidden_tables_.contains(table_style);
  }

 private:
  // The limit of 8 counts the cell's own style, so up to seven ancestors are tried, and it also
  // ends a chain of parents that loops. Empty text comes back when nothing is found; it matches no
  // stored data style, because nameless ones are never stored.
  std::string DataStyleOf(const std::string& cell_style) const {
    std::string name = cell_style;
    // A style without a data style takes its parent's; a few steps at most.
    for (int depth = 0; depth < 8 && !name.empty(); ++depth) {
      const auto cell = cells_.find(name);
      if (cell == cells_.end()) break;
      if (!cell->second.data_style.empty()) return cell->second.data_style;
      name = cell->second.parent;
    }
    return {};
  }

  struct CellStyle {
    std::string data_style;
    std::string parent;
  };
  std::map<std::string, CellStyle> cells_;
  std::map<std::string, NumberFormat> data_formats_;
  std::map<std::string, bool> hidden_tables_;
  std::map<std::string, bool> truth_styles_;
  std::string data_style_;
  std::string data_kind_;
  bool number_seen_ = false;
  bool general_ = false;
  NumberFormat format_;
  std::string style_;
  bool table_style_ = false;
};

// A run of columns with their default cell style.
struct ColumnRun {
  // Columns count from 1. A run without a style is not stored, so there may be gaps between one
  // run and the next.
  std::int64_t first = 0;
  std::int64_t count = 0;
  std::string style;
};

class OpenDocumentReader final : public WorkbookReader, private XmlHandler {
 public:
  OpenDocumentReader(std::unique_ptr<RandomAccessFile> file, std::unique_ptr<ZipArchive> archive)
      : file_(std::move(file)), archive_(std::move(archive)) {
    kind_ = WorkbookKind::kOpenDocument;
    file_length_ = file_->length();
    RefuseIfEncrypted(*archive_);
    active_ = ReadActiveTable(*archive_);
    {
      struct Handler : XmlHandler {
        Styles* styles;
        void Start(std::string_view name, const char** attributes) override {
          styles->Start(name, attributes);
        }
        void End(std::string_view name) override { styles->End(name); }
        void Text(std::string_view) override {}
      } handler;
      handler.styles = &styles_;
      // styles.xml goes before the content, so that an automatic style of the same name in
      // content.xml replaces the cell style or format read here. The part may be absent.
      if (auto entry = archive_->Open("styles.xml")) XmlStream(*entry, handler).Finish();
    }
    // The active sheet by its name; where no sheet has that name, the first visible.
    want_active_ = !active_.empty();
    OpenContent();
    // The parser only moves forward, and the search by name has skipped the visible sheets on its
    // way. The second search therefore has to open the content again from its start.
    if (!FindTable() && want_active_) {
      want_active_ = false;
      OpenContent();
      FindTable();
    }
    if (!table_found_) {
      throw WorkbookFault("it is a spreadsheet without a visible sheet");
    }
  }

  bool NextRow(SheetRow& row) override {
    try {
      // The last step may still finish rows that the one before began.
      while (queue_.empty() && state_ == State::kInTable) {
        if (!stream_->Step()) state_ = State::kDone;
      }
      if (queue_.empty()) {
        // Only the parser is dropped at the end of the sheet. content_ stays, because position()
        // still asks it how much was consumed.
        stream_.reset();
        return false;
      }
    } catch (const SheetReadCancelled&) {
      // A cancelled read returns false just like the end of the sheet; cancelled_ is what tells
      // the two apart.
      cancelled_ = true;
      return false;
    } catch (const WorkbookFault& fault) {
      // With the state at kDone, a later call does not step the parser that was just released. The
      // constructor's faults do not come through here: WorkbookReader::Open adds the path to
      // those.
      stream_.reset();
      state_ = State::kDone;
      throw JobError("cannot compile '" + file_->path() + "': " + fault.what());
    }
    queue_.Pop(row);
    return true;
  }

  // Scales the consumed share of the content to the length of the file: 30 of 120 bytes in a file
  // of 20 gives 5. Empty content returns 0 and so avoids a division by zero.
  std::int64_t position() const override {
    if (!content_ || content_->size() == 0) return 0;
    return static_cast<std::int64_t>(static_cast<double>(content_->consumed()) /
                                     static_cast<double>(content_->size()) *
                                     static_cast<double>(file_length_));
  }

 private:
  enum class State { kLooking, kInTable, kDone };

  void OpenContent() {
    // The parser works on *content_, so it goes before the entry it reads from.
    stream_.reset();
    content_.reset();
    content_ = archive_->Open("content.xml");
    if (!content_) throw WorkbookFault("it is a damaged spreadsheet: it has no content.xml");
    stream_ = std::make_unique<XmlStream>(*content_, static_cast<XmlHandler&>(*this));
    state_ = State::kLooking;
    skip_depth_ = 0;
    in_body_ = false;
  }

  // Parses until the chosen sheet starts; false when the content ends first.
  bool FindTable() {
    while (state_ == State::kLooking && stream_->Step()) {
    }
    // Tests table_found_ and not the state, since the step that enters a sheet might also reach
    // its end and leave the state at kDone.
    return table_found_;
  }

  void Start(std::string_view name, const char** attributes) override {
    if (state_ == State::kLooking) {
      if (skip_depth_ > 0) {
        ++skip_depth_;
        return;
      }
      if (name == "spreadsheet") in_body_ = true;
      if (!in_body_) {
        styles_.Start(name, attributes);
        return;
      }
      if (name != "table") return;
      const std::string table_name(OrEmpty(Attribute(attributes, "name")));
      const bool chosen =
          want_active_
              ? table_name == active_
              : !styles_.HidesTable(std::string(OrEmpty(Attribute(attributes, "style-name"))));
      if (!chosen) {
        skip_depth_ = 1;
        return;
      }
      sheet_name_ = table_name;
      table_found_ = true;
      state_ = State::kInTable;
      depth_ = 0;
      return;
    }
    if (state_ != State::kInTable) return;
    ++depth_;
    if (annotation_depth_ > 0) {
      ++annotation_depth_;
      return;
    }
    if (name == "table-column") {
      const std::int64_t count =
          CountAttribute(Attribute(attributes, "number-columns-repeated"), 1, 1, kMaxSheetColumns);
      const std::string style(OrEmpty(Attribute(attributes, "default-cell-style-name")));
      if (next_column_ <= kMaxSheetColumns) {
        if (!style.empty()) columns_.push_back(ColumnRun{next_column_, count, style});
        next_column_ += count;
      }
    } else if (name == "table-row") {
      // One past the sheet's rows, so that a row of text repeated beyond them is told.
      row_repeat_ =
          CountAttribute(Attribute(attributes, "number-rows-repeated"), 1, 1, kMaxSheetRows + 1);
      row_style_ = OrEmpty(Attribute(attributes, "default-cell-style-name"));
      row_.Start(next_row_);
      column_ = 1;
      in_row_ = true;
    } else if ((name == "table-cell" || name == "covered-table-cell") && in_row_) {
      cell_repeat_ =
          CountAttribute(Attribute(attributes, "number-columns-repeated"), 1, 1, INT64_MAX / 2);
      cell_style_ = OrEmpty(Attribute(attributes, "style-name"));
      value_type_ = OrEmpty(Attribute(attributes, "value-type"));
      value_ = OrEmpty(Attribute(attributes, "value"));
      if (value_type_ == "date") value_ = OrEmpty(Attribute(attributes, "date-value"));
      if (value_type_ == "boolean") value_ = OrEmpty(Attribute(attributes, "boolean-value"));
      formula_ = OrEmpty(Attribute(attributes, "formula"));
      text_.clear();
      paragraphs_ = 0;
      in_cell_ = true;
    } else if (in_cell_) {
      if (name == "annotation") {
        annotation_depth_ = 1;
      } else if (name == "p" || name == "h") {
        if (paragraphs_++ > 0) AddText("\n");
      } else if (name == "s") {
        const std::int64_t spaces = CountAttribute(Attribute(attributes, "c"), 1, 1,
                                                   static_cast<std::int64_t>(kMaxRowTextBytes));
        AddText(std::string(
            static_cast<std::size_t>(std::min<std::int64_t>(spaces, RoomForText() + 1)), ' '));
      } else if (name == "tab") {
        AddText("\t");
      } else if (name == "line-break") {
        AddText("\n");
      }
    }
  }

  void End(std::string_view name) override {
    if (state_ == State::kLooking) {
      if (skip_depth_ > 0) {
        --skip_depth_;
        return;
      }
      if (!in_body_) styles_.End(name);
      return;
    }
    if (state_ != State::kInTable) return;
    // Start raised depth_ for each element inside the table, so the two must stay paired, also for
    // elements that are otherwise ignored.
    if (depth_ == 0) {
      // The end of the chosen sheet: nothing after it is read.
      state_ = State::kDone;
      return;
    }
    --depth_;
    if (annotation_depth_ > 0) {
      --annotation_depth_;
      return;
    }
    if ((name == "table-cell" || name == "covered-table-cell") && in_cell_) {
      in_cell_ = false;
      FinishCell();
    } else if (name == "table-row" && in_row_) {
      in_row_ = false;
      FinishRow();
    }
  }

  void Text(std::string_view text) override {
    // Text before the first paragraph, such as the indentation of the XML, is not part of the
    // cell.
    if (state_ == State::kInTable && in_cell_ && paragraphs_ > 0 && annotation_depth_ == 0) {
      AddText(text);
    }
  }

  // Lets text_ grow to one byte more than a row may hold. A cell that was cut here is then certain
  // to exceed the limit in RowBuilder::Put, which marks the row overlong and does not store the
  // cut text.
  std::int64_t RoomForText() const {
    return static_cast<std::int64_t>(kMaxRowTextBytes + 1 -
                                     std::min(text_.size(), kMaxRowTextBytes + 1));
  }
  void AddText(std::string_view text) {
    text_.append(text.substr(0, static_cast<std::size_t>(RoomForText())));
  }

  // The cell's own style wins over the row's default, and that over the column's. The search finds
  // the first run starting after column_, so only the run before it can cover the column. For
  // first 4 and count 2, column 5 gets the style and column 6 none.
  std::string StyleOfCell() const {
    if (!cell_style_.empty()) return cell_style_;
    if (!row_style_.empty()) return row_style_;
    // The runs lie in column order.
    const auto after = std::upper_bound(
        columns_.begin(), columns_.end(), column_,
        [](std::int64_t column, const ColumnRun& run) { return column < run.first; });
    if (after == columns_.begin()) return {};
    const ColumnRun& run = *(after - 1);
    return column_ < run.first + run.count ? run.style : std::string();
  }

  // Whether a number cell is a formula's truth value that the sheet shows as one
  // without a boolean format: converting an .xlsx, LibreOffice writes the results of
  // all but the first of its boolean formulas (=A1=B1) so, with "TRUE" or "FALSE" (or
  // the words of its language) as the cell's text. Without a format of its own, a
  // number 0 or 1 shows as a digit; text without one is the truth value's name.
  bool ShownAsTruth(const std::string& style) const {
    if (formula_.empty() || styles_.HasDataStyle(style) || text_.empty()) return false;
    const std::string number = NumberCellText(value_, NumberFormat{});
    return (number == "0" || number == "1") &&
           text_.find_first_of("0123456789") == std::string::npos;
  }

  void FinishCell() {
    std::string text;
    bool beyond = false;
    const std::string style = StyleOfCell();
    if (value_type_ == "float" && (styles_.ShowsTruth(style) || formula_ == "of:=TRUE()" ||
                                   formula_ == "of:=FALSE()" || ShownAsTruth(style))) {
      // A truth value as a number: a boolean format, or the TRUE() and FALSE() into
      // which an .xlsx's truth values are converted.
      text = NumberCellText(value_, NumberFormat{}) == "0" ? "FALSE" : "TRUE";
    } else if (value_type_ == "float" || value_type_ == "percentage" || value_type_ == "currency") {
      text = NumberCellText(value_, styles_.FormatOf(style));
      beyond = HasMoreThan15Digits(value_);
    } else if (value_type_ == "date") {
      text = value_.substr(0, 10);
    } else if (value_type_ == "boolean") {
      text = value_ == "true" ? "TRUE" : "FALSE";
    } else {
      text = std::move(text_);
    }
    row_.Put(column_, text, beyond, cell_repeat_);
    column_ = std::min(column_ + cell_repeat_, kMaxSheetColumns + 1);
  }

  void FinishRow() {
    if (row_.has_text()) {
      // Compares with the rows still left, next_row_ included. Rows without text never get here,
      // so a long empty run down to the end of the sheet only moves next_row_.
      if (row_repeat_ > kMaxSheetRows - next_row_ + 1) {
        throw WorkbookFault("it is a damaged spreadsheet: it has a row beyond the sheet's last");
      }
      // Only the extra copies count: a row of 1000 bytes written 3 times adds 2000. The sum runs
      // over the whole sheet, so many modest repeats reach the limit too.
      repeated_bytes_ += static_cast<std::int64_t>(row_.bytes()) * (row_repeat_ - 1);
      if (repeated_bytes_ > kMaxRepeatedRowBytes) {
        throw WorkbookFault(
            "it repeats rows of text far beyond what a spreadsheet of its size holds: refused as "
            "a possible ZIP bomb");
      }
      // Push takes its row by value, so the queue gets a copy and row_ can be used again for the
      // next row.
      queue_.Push(row_.row(), row_repeat_);
    }
    next_row_ = std::min(next_row_ + row_repeat_, kMaxSheetRows + 1);
  }

  // Members are destroyed in reverse order: the parser before the entry it reads, the entry before
  // the archive, and the archive before the file it was made from. Keep this order.
  std::unique_ptr<RandomAccessFile> file_;
  std::unique_ptr<ZipArchive> archive_;
  Styles styles_;
  std::string active_;
  bool want_active_ = false;
  std::unique_ptr<ZipEntryReader> content_;
  std::unique_ptr<XmlStream> stream_;
  State state_ = State::kLooking;
  bool table_found_ = false;
  bool in_body_ = false;
  int skip_depth_ = 0;
  // Elements open inside the chosen table.
  int depth_ = 0;
  int annotation_depth_ = 0;
  std::vector<ColumnRun> columns_;
  std::int64_t next_column_ = 1;
  std::int64_t next_row_ = 1;
  std::int64_t row_repeat_ = 1;
  std::string row_style_;
  RowBuilder row_;
  RowQueue queue_;
  bool in_row_ = false;
  bool in_cell_ = false;
  std::int64_t column_ = 1;
  std::int64_t cell_repeat_ = 1;
  std::string cell_style_;
  std::string value_type_;
  std::string value_;
  std::string formula_;
  std::string text_;
  int paragraphs_ = 0;
  std::int64_t repeated_bytes_ = 0;
};

}  // namespace

// The constructor reads up to the chosen sheet, so a WorkbookFault can already leave from here;
// WorkbookReader::Open turns it into a JobError.
std::unique_ptr<WorkbookReader> OpenOpenDocument(std::unique_ptr<RandomAccessFile> file,
                                                 std::unique_ptr<ZipArchive> archive) {
  return std::make_unique<OpenDocumentReader>(std::move(file), std::move(archive));
}

}  // namespace corvane
