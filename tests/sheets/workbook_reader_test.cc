/*
 * Hands whole workbooks, as bytes in an in-memory file system, to WorkbookReader and compares the
 * sheet name, the rows or the error text that come back. The bytes are fixture files or archives
 * built from XlsxEntries or OdsEntries, whose entries a test edits before MakeZip packs them.
 * ReadAll opens a workbook and reads it to the end, turning rows into strings with Describe, and
 * ErrorOf runs ReadAll for the message of the JobError it throws. Tests that cancel, or that look
 * at a row's own flags and cells, drive the reader themselves: Open first, then NextRow until it
 * returns false.
 */
#include "program/sheets/workbook_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/platform/job_error.h"
#include "program/platform/memory_file_system.h"
#include "program/sheets/zip_archive.h"
#include "tests/sheets/zip_writer.h"

namespace corvane {
namespace {

using testing::MakeZip;
using testing::OdsEntries;
using testing::XlsxEntries;
using testing::ZipEntry;

// A file that cannot be opened gives an empty string and no error, so a caller that needs the
// fixture has to check for that. Binary mode keeps the archive's bytes from being changed as line
// ends.
std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(CORVANE_SHEET_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A row as "<number>: <line>", with "!" before the line when a cell is flagged.
std::string Describe(const SheetRow& row) {
  std::string line;
  // AppendRowLine adds to what the string already holds, so line has to start empty here.
  AppendRowLine(row, line);
  bool flagged = false;
  for (const SheetCell& cell : row.cells) flagged = flagged || cell.beyond_15_digits;
  return std::to_string(row.number) + ": " + (flagged ? "!" : "") + line;
}

// The outcome of one full read, with the rows in Describe's form, so that a failed comparison
// prints readable lines.
struct Read {
  std::string sheet;
  std::vector<std::string> rows;
};

// Errors from Open and from NextRow pass through to the caller, which ErrorOf relies on.
// keep_going must not refuse while the workbook is being opened: Open then returns null, and the
// reader is used here without a check.
Read ReadAll(const std::string& bytes, std::function<bool()> keep_going = {}) {
  MemoryFileSystem fs;
  fs.SetFile("book", bytes);
  auto reader = WorkbookReader::Open(fs, "book", std::move(keep_going));
  Read read;
  read.sheet = reader->sheet_name();
  // One SheetRow serves the whole read, so NextRow has to replace the cells and flags of the row
  // before; anything left over would show up in the next line.
  SheetRow row;
  while (reader->NextRow(row)) read.rows.push_back(Describe(row));
  // After the last row the position must have reached the end of the file, although the sheet is
  // only one of the archive's entries.
  EXPECT_EQ(reader->position(), reader->file_length());
  return read;
}

// What the open or the rows give: the error's text, or "".
std::string ErrorOf(const std::string& bytes) {
  // Only JobError is caught; another exception type fails the test. An error that comes up only
  // while rows are read counts the same as one from Open.
  try {
    ReadAll(bytes);
  } catch (const JobError& error) {
    return error.what();
  }
  return "";
}

TEST(WorkbookReaderTest, FixturesOfRealProgramsGiveTheSameRows) {
  // What the four writers must agree on. The numbers jump from 5 to 7 because an empty row is not
  // returned but is still counted. Cells after the last one with text are dropped, so some rows
  // have three cells and others four. The barcode in row 4 keeps its leading zeros, and the
  // seventeen digits of row 7 come out rounded to fifteen and flagged.
  const std::vector<std::string> expected = {
      R"(1: "Barcode";"Description";"Price";"Added")",
      R"(2: "4006381333931";"Green tea; loose";"2.50";"2024-03-05")",
      R"(3: "5012345678900";"Frame 5""x7""";"1234.50";"TRUE")",
      R"(4: "0012345678905";"Milk whole 1 l";"0.99")",
      R"(5: "0000000000017";"Bread";"1.98")",
      R"(7: !"12345678901234600";"Seventeen digits";"10.00")",
  };
  for (const char* name : {"products-xlsxwriter.xlsx", "products-libreoffice.xlsx",
                           "products-libreoffice.ods", "products-gnumeric.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string bytes = FixtureBytes(name);
    // Tells a fixture that could not be loaded from one that is read wrongly.
    ASSERT_FALSE(bytes.empty());
    const Read read = ReadAll(bytes);
    EXPECT_EQ(read.sheet, "Products");
    EXPECT_EQ(read.rows, expected);
  }
}

// A row has to stay on one line, so each line break becomes a space, with "\r\n" counting as one
// break. Quotes are doubled, and an empty cell still gives "" so that the cells after it keep
// their column.
TEST(WorkbookReaderTest, RowLinesQuoteEveryCellAndJoinLineBreaks) {
  SheetRow row;
  row.cells = {{"a\"b"}, {""}, {"x\r\ny\rz\nw"}, {"1;2"}};
  // The text already in the string shows that the row is appended and does not replace it.
  std::string line = "kept:";
  AppendRowLine(row, line);
  EXPECT_EQ(line, R"(kept:"a""b";"";"x y z w";"1;2")");
}

// A sheet named as active is read even when it is hidden. Without an active sheet, or with one
// that does not exist (the name "Gone", the tab 7), the choice falls to the first visible sheet,
// without an error.
TEST(WorkbookReaderTest, TheActiveSheetElseTheFirstVisibleIsRead) {
  // In an .ods a table is not hidden by an attribute of its own but by the style it names, here
  // "hide" with table:display="false". The reader has to look that style up to know that the first
  // table does not count as visible.
  const std::string hidden_style =
      "<office:automatic-styles><style:style style:name=\"hide\" style:family=\"table\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\"><style:table-properties "
      "table:display=\"false\"/></style:style></office:automatic-styles>";
  auto ods = [&](const std::string& active) {
    auto entries = OdsEntries(
        "<table:table table:name=\"Hidden\" table:style-name=\"hide\"><table:table-row>"
        "<table:table-cell><text:p>h</text:p></table:table-cell></table:table-row></table:table>"
        "<table:table table:name=\"First\"><table:table-row><table:table-cell><text:p>f</text:p>"
        "</table:table-cell></table:table-row></table:table>",
        active);
    // A reference, so that the insertion changes the entry itself; it has to be made before
    // MakeZip packs the entries.
    std::string& content = entries[1].data;
    content.insert(content.find("<office:body>"), hidden_style);
    return MakeZip(entries);
  };
  EXPECT_EQ(ReadAll(ods("")).sheet, "First");
  EXPECT_EQ(ReadAll(ods("Hidden")).sheet, "Hidden");
  EXPECT_EQ(ReadAll(ods("Hidden")).rows, std::vector<std::string>{R"(1: "h")"});
  EXPECT_EQ(ReadAll(ods("Gone")).sheet, "First");

  // The same two sheets in an .xlsx, with the workbook view as written (or none).
  auto xlsx = [](const std::string& view) {
    // Neither the row nor the cell carries a reference, so their places come from counting: row 1,
    // first column.
    const std::string cell = "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>";
    auto entries = XlsxEntries(cell + "h</t></is></c></row></sheetData></worksheet>");
    std::string& workbook = entries[1].data;
    // Replaces everything from <sheets> up to, but not including, </sheets>. The view thus lands
    // in front of the list, and the closing tag that was there ends the new one.
    workbook.replace(
        workbook.find("<sheets>"), workbook.find("</sheets>") - workbook.find("<sheets>"),
        view +
            "<sheets><sheet name=\"Hidden\" sheetId=\"1\" state=\"hidden\" r:id=\"rId1\"/>"
            "<sheet name=\"First\" sheetId=\"2\" r:id=\"rId3\"/>");
    // A sheet is found through its relationship: r:id "rId3" leads to this target, which is
    // relative to xl/ and so names the entry added below. Both have to be there for the second
    // sheet to be readable.
    std::string& relationships = entries[2].data;
    relationships.insert(relationships.find("</Relationships>"),
                         "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/"
                         "officeDocument/2006/relationships/worksheet\" "
                         "Target=\"worksheets/sheet2.xml\"/>");
    entries.push_back(
        {"xl/worksheets/sheet2.xml", cell + "f</t></is></c></row></sheetData></worksheet>"});
    return MakeZip(entries);
  };
  EXPECT_EQ(ReadAll(xlsx("")).sheet, "First");
  // A view without activeTab is not taken as tab 0, which would pick the hidden sheet.
  EXPECT_EQ(ReadAll(xlsx("<bookViews><workbookView/></bookViews>")).sheet, "First");
  EXPECT_EQ(ReadAll(xlsx("<bookViews><workbookView activeTab=\"1\"/></bookViews>")).rows,
            std::vector<std::string>{R"(1: "f")"});
  // Tabs count from zero in the order of the list, hidden sheets included, so 0 is the hidden one
  // and 1 is "First".
  EXPECT_EQ(ReadAll(xlsx("<bookViews><workbookView activeTab=\"0\"/></bookViews>")).rows,
            std::vector<std::string>{R"(1: "h")"});
  EXPECT_EQ(ReadAll(xlsx("<bookViews><workbookView activeTab=\"7\"/></bookViews>")).sheet, "First");
}

// The data styles as LibreOffice writes them, with the cells that LibreOffice writes
// when it converts an .xlsx: a currency (its positive part in a style of its own), and
// truth values as numbers with a boolean style, or with none after the first.
TEST(WorkbookReaderTest, OdsNumbersShowAsTheirDataStylesShowThem) {
  // A cell names a cell style, which names a data style, which may hand over to another one by a
  // condition. For 12.5 that path is usd, N123 and, as the value is at least 0, N123P0: two
  // decimals, without the parentheses that N123 itself has.
  const std::string styles =
      "<office:automatic-styles><number:currency-style style:name=\"N123P0\" "
      "style:volatile=\"true\"><number:currency-symbol/><number:number "
      "number:decimal-places=\"2\" number:min-decimal-places=\"2\" "
      "number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:currency-style>"
      "<number:currency-style style:name=\"N123\"><number:text>(</number:text>"
      "<number:currency-symbol/><number:number number:decimal-places=\"2\" "
      "number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" "
      "number:grouping=\"true\"/><number:text>)</number:text><style:map "
      "style:condition=\"value()&gt;=0\" style:apply-style-name=\"N123P0\"/>"
      "</number:currency-style><number:currency-style style:name=\"N144\">"
      "<number:currency-symbol number:language=\"de\" number:country=\"DE\">€"
      "</number:currency-symbol><number:text> </number:text><number:number "
      "number:decimal-places=\"2\" number:min-decimal-places=\"2\" "
      "number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:currency-style>"
      "<number:boolean-style style:name=\"N99\"><number:boolean/></number:boolean-style>"
      // 000-000: text within the digits is no zero padding.
      "<number:number-style style:name=\"N200\"><number:number number:decimal-places=\"0\" "
      "number:min-decimal-places=\"0\" number:min-integer-digits=\"6\"><number:embedded-text "
      "number:position=\"3\">-</number:embedded-text></number:number></number:number-style>"
      "<style:style style:name=\"usd\" style:family=\"table-cell\" "
      "style:data-style-name=\"N123\"/><style:style style:name=\"eur\" "
      "style:family=\"table-cell\" style:data-style-name=\"N144\"/><style:style "
      "style:name=\"truth\" style:family=\"table-cell\" style:data-style-name=\"N99\"/>"
      "<style:style style:name=\"dashed\" style:family=\"table-cell\" "
      "style:data-style-name=\"N200\"/>"
      "<style:style style:name=\"bold\" style:family=\"table-cell\"/>"
      "</office:automatic-styles>";
  // The shown text differs from the expected one on purpose: numbers must come from office:value,
  // not from text written for some locale, such as "€ 1.234,57".
  auto cell = [](const std::string& attributes, const std::string& shown) {
    return "<table:table-cell " + attributes + "><text:p>" + shown + "</text:p></table:table-cell>";
  };
  const std::string tables =
      "<table:table table:name=\"S\"><table:table-row>" +
      cell("table:style-name=\"usd\" office:value-type=\"currency\" office:value=\"12.5\"",
           "$12.50 ") +
      cell(
          "table:style-name=\"eur\" office:value-type=\"currency\" office:currency=\"EUR\" "
          "office:value=\"12.5\"",
          "€ 12.50") +
      cell("table:style-name=\"eur\" office:value-type=\"float\" office:value=\"1234.5678\"",
           "€ 1.234,57") +
      cell("table:style-name=\"dashed\" office:value-type=\"float\" office:value=\"1234.5678\"",
           "001-235") +
      "</table:table-row><table:table-row>" +
      cell("table:style-name=\"truth\" office:value-type=\"float\" office:value=\"1\"", "TRUE") +
      cell("table:formula=\"of:=1=1\" office:value-type=\"float\" office:value=\"1\"", "TRUE") +
      cell(
          "table:style-name=\"bold\" table:formula=\"of:=A1=B1\" office:value-type=\"float\" "
          "office:value=\"0\"",
          "FALSCH") +
      cell("table:formula=\"of:=2-1\" office:value-type=\"float\" office:value=\"1\"", "1") +
      cell("table:formula=\"of:=2&gt;1\" office:value-type=\"float\" office:value=\"0\"", "0") +
      cell(
          "table:style-name=\"usd\" table:formula=\"of:=1-1\" office:value-type=\"currency\" "
          "office:value=\"0\"",
          "$0.00 ") +
      "</table:table-row></table:table>";
  auto entries = OdsEntries(tables);
  std::string& content = entries[1].data;
  content.insert(content.find("<office:body>"), styles);
  // In the second row, formula cells without a data style are told apart by their shown text: with
  // "TRUE" or "FALSCH" the values 1 and 0 are truth values, given in English whatever the
  // language, while with "1" or "0" they stay numbers. The last cell also holds 0, but its
  // currency style makes it 0.00. In the first row the dashed format counts as no padding, so
  // 1234.5678 stays as stored.
  EXPECT_EQ(ReadAll(MakeZip(entries)).rows,
            (std::vector<std::string>{R"(1: "12.50";"12.50";"1234.57";"1234.5678")",
                                      R"(2: "TRUE";"TRUE";"FALSE";"1";"0";"0.00")"}));
}

TEST(WorkbookReaderTest, RepeatedOdsRowsAndColumnsCostNothingUntilTheyHoldText) {
  // The repeats fill the sheet exactly: 2 + 3 + 1 + 16378 cells make 16384 columns, and 2 +
  // 1048573 + 1 rows make 1048576. A reader that built each repeated cell or row would have to go
  // through billions of empty cells.
  const std::string tables =
      "<table:table table:name=\"S\"><table:table-column table:number-columns-repeated=\"16384\"/>"
      "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
      "table:number-columns-repeated=\"2\"><text:p>ab</text:p></table:table-cell>"
      "<table:table-cell table:number-columns-repeated=\"3\"/><table:table-cell "
      "office:value-type=\"float\" office:value=\"7\"><text:p>7,00</text:p></table:table-cell>"
      "<table:table-cell table:number-columns-repeated=\"16378\"/></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1048573\"><table:table-cell "
      "table:number-columns-repeated=\"16384\"/></table:table-row>"
      "<table:table-row><table:table-cell><text:p>last</text:p><office:annotation><text:p>"
      "note</text:p></office:annotation></table:table-cell></table:table-row></table:table>";
  const Read read = ReadAll(MakeZip(OdsEntries(tables)));
  // Empty cells between texts are filled in, those at the end of a row are dropped, and the blank
  // rows only move the number on, so the last row is 1048576. The note on the last cell is not
  // part of its text.
  EXPECT_EQ(read.rows,
            (std::vector<std::string>{R"(1: "ab";"ab";"";"";"";"7")",
                                      R"(2: "ab";"ab";"";"";"";"7")", R"(1048576: "last")"}));
}

TEST(WorkbookReaderTest, XlsxCellsOfEveryKind) {
  // The row begins at B3, so an empty cell has to be put in for column A. A formula is never
  // shown: F3 gives its cached value and D3 its error text.
  const std::string sheet =
      "<worksheet><sheetData><row r=\"3\"><c r=\"B3\" t=\"s\"><v>1</v></c>"
      "<c r=\"C3\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
      "<c r=\"D3\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"E3\" t=\"b\"><v>0</v></c>"
      "<c r=\"F3\" t=\"str\"><f>A1</f><v>cached</v></c><c r=\"G3\"><v>1.5</v></c></row>"
      "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
  // The first string is empty but still takes index 0; if it were skipped, the index 1 in B3 would
  // point past the end. The runs of a rich text are joined, and the phonetic reading is left out.
  const std::string strings =
      "<sst><si><t/></si><si><r><t>rich </t></r><r><t>text</t></r><rPh><t>phonetic</t></rPh>"
      "</si></sst>";
  // Row 4 holds nothing but the empty shared string, so it is not returned at all.
  EXPECT_EQ(
      ReadAll(MakeZip(XlsxEntries(sheet, strings))).rows,
      std::vector<std::string>{R"(3: "";"rich text";"inline";"#DIV/0!";"FALSE";"cached";"1.5")"});
}

// Names are matched by their local part, whatever prefix the writer chose; a namespace
// declaration is no attribute, even one whose prefix is an attribute's name.
TEST(WorkbookReaderTest, XlsxNamesWithPrefixesAndNamespaceDeclarations) {
  // If xmlns:r were read as r, the first cell's reference would be "urn:other" and its place lost.
  // The second cell has no reference of its own and goes into the column after C; its xmlns:s must
  // not be taken for a style.
  const std::string sheet =
      "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<x:sheetData><x:row r=\"2\"><x:c xmlns:r=\"urn:other\" xmlns:t=\"urn:other\" "
      "r=\"C2\" t=\"inlineStr\"><x:is><x:t>prefixed</x:t></x:is></x:c>"
      "<x:c xmlns:r=\"urn:other\" xmlns:s=\"urn:other\"><x:v>7</x:v></x:c></x:row>"
      "</x:sheetData></x:worksheet>";
  EXPECT_EQ(ReadAll(MakeZip(XlsxEntries(sheet, ""))).rows,
            std::vector<std::string>{R"(2: "";"";"prefixed";"7")"});
}

// A cancel between rows makes NextRow return false, just as the end of the sheet does, and only
// cancelled() tells the two apart. A cancel during Open gives a null pointer and no reader.
TEST(WorkbookReaderTest, CancelStopsTheRead) {
  std::string sheet = "<worksheet><sheetData>";
  for (int i = 1; i <= 20000; ++i) {
    sheet += "<row r=\"" + std::to_string(i) + "\"><c t=\"inlineStr\"><is><t>row " +
             std::to_string(i) + "</t></is></c></row>";
  }
  sheet += "</sheetData></worksheet>";
  MemoryFileSystem fs;
  fs.SetFile("book", MakeZip(XlsxEntries(sheet)));
  // Both variables are captured by reference, as the reader keeps the callback: setting stop later
  // changes what the next question is answered. They have to outlive the reader.
  int asked = 0;
  bool stop = false;
  auto reader = WorkbookReader::Open(fs, "book", [&] {
    ++asked;
    return !stop;
  });
  SheetRow row;
  ASSERT_TRUE(reader->NextRow(row));
  stop = true;
  int more = 0;
  while (reader->NextRow(row)) ++more;
  EXPECT_TRUE(reader->cancelled());
  EXPECT_LT(more, 20000);
  EXPECT_GT(asked, 0);
  // A cancel while the workbook is opened.
  EXPECT_EQ(WorkbookReader::Open(fs, "book", [] { return false; }), nullptr);
}

// Blanks are allowed between XML tags and inside attribute values, and they pack to almost
// nothing, so a small archive can hold many megabytes of them.
std::string Filler(std::size_t bytes) { return std::string(bytes, ' '); }

TEST(WorkbookReaderTest, BrokenAndHostileWorkbooksGiveClearErrors) {
  const std::string good = FixtureBytes("products-xlsxwriter.xlsx");
  std::string damaged = good;
  // Inside the packed data of the sheet (after its name in its local header).
  const std::size_t sheet_data = good.find("xl/worksheets/sheet2.xml") + 40;
  // XOR with a constant other than zero changes each of the 80 bytes but not the length, so the
  // sizes and offsets in the archive's directory still hold and the damage shows only on
  // unpacking.
  for (std::size_t i = sheet_data; i < sheet_data + 80; ++i) {
    damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  }
  std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  compound.resize(4096, '\0');
  // Both compound files begin with the same eight bytes, so the signature alone cannot tell an old
  // .xls from an encrypted workbook; the stream name EncryptedPackage does. It is stored as
  // UTF-16, 16 characters in 32 bytes, and the length is passed because a C string would end at
  // the first NUL, after the "E".
  std::string encrypted = compound;
  encrypted.append(std::string("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32));
  auto zip_entries = XlsxEntries("<worksheet/>");
  // Entry 3 is the sheet; bit 0 of a ZIP entry's flags marks it as encrypted. An .ods says so in
  // its manifest instead, hence the separate case below.
  zip_entries[3].flags = 1;
  auto ods_encrypted = OdsEntries("");
  ods_encrypted.push_back({"META-INF/manifest.xml",
                           "<manifest><file-entry><encryption-data/></file-entry></manifest>"});
  auto lying = XlsxEntries("<worksheet><sheetData/></worksheet>");
  // The sheet is longer than the 10 bytes stated here, so the size in the archive cannot be relied
  // on while unpacking.
  lying[3].stated_size = 10;
  // Expanded, &lol2; would give only ten times "lol", 30 characters. The refusal is therefore for
  // the declaration itself, not for the size it leads to.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
      "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]><worksheet><sheetData><row>"
      "<c t=\"inlineStr\"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>";
  // Held once in the file, but repeated over 1,000,000 rows it would give about 100 GB of text.
  // The archive's packing ratio does not show that, so the repeats have to be counted as well.
  std::string long_row(100000, 'x');
  auto long_tag = XlsxEntries("<worksheet a=\"" + Filler(40 << 20) + "\"/>");
  // Stored, because 40 MiB of blanks would pack so tightly that the ZIP bomb check could answer
  // before the limit on a tag is reached.
  long_tag[3].deflate = false;
  // The limits are tried just past their edge: XFE is the column after XFD, the 16384th and last,
  // and row 1048577 follows the last row. In an .ods the same row is reached by repeating, as 1 +
  // 1048576 after a first row or as 1048577 at once. The repeat of 99999999999 does not fit 32
  // bits and must still be reported as too many columns, not wrap to a small count.
  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"a text file", "12;Tea\r\n", "not an .xlsx, .xlsm or .ods spreadsheet"},
      {"a truncated archive", good.substr(0, good.size() / 2), "damaged spreadsheet"},
      {"damaged packed data", damaged, "damaged spreadsheet"},
      {"an .xls", compound, "Excel 97-2003"},
      {"an encrypted .xlsx", encrypted, "password-protected"},
      {"an encrypted entry", MakeZip(zip_entries), "password-protected"},
      {"an encrypted .ods", MakeZip(ods_encrypted), "password-protected"},
      {"a plain ZIP", MakeZip({{"a.txt", "text"}}), "ZIP archive, not"},
      {"another OpenDocument",
       MakeZip({{"mimetype", "application/vnd.oasis.opendocument.text", false}}),
       "ZIP archive, not"},
      {"a ZIP bomb", MakeZip(XlsxEntries("<worksheet>" + Filler(32 << 20) + "</worksheet>")),
       "ZIP bomb"},
      {"a size that lies", MakeZip(lying), "damaged spreadsheet"},
      {"entities", MakeZip(XlsxEntries(laughs)), "declares a document type or entities"},
      {"a document type",
       MakeZip(XlsxEntries("<!DOCTYPE worksheet SYSTEM \"http://x/y.dtd\"><worksheet/>")),
       "declares a document type or entities"},
      {"an XML tag of 40 MiB", MakeZip(long_tag), "XML tag of more than 32 MiB"},
      {"XML that is not well-formed", MakeZip(XlsxEntries("<worksheet><sheetData></worksheet>")),
       "is not well-formed XML"},
      {"a shared string that is not there",
       MakeZip(XlsxEntries("<worksheet><sheetData><row><c t=\"s\"><v>5</v></c></row></sheetData>"
                           "</worksheet>",
                           "<sst><si><t>only</t></si></sst>")),
       "shared string that is not there"},
      {"a cell beyond the last column",
       MakeZip(XlsxEntries("<worksheet><sheetData><row><c r=\"XFE1\" t=\"inlineStr\"><is><t>x</t>"
                           "</is></c></row></sheetData></worksheet>")),
       "beyond the sheet's last column"},
      {"a row beyond the last",
       MakeZip(XlsxEntries("<worksheet><sheetData><row r=\"1048577\"/></sheetData></worksheet>")),
       "row beyond the sheet's last"},
      {"an .ods row repeated beyond the last",
       MakeZip(OdsEntries("<table:table table:name=\"S\"><table:table-row><table:table-cell/>"
                          "</table:table-row><table:table-row table:number-rows-repeated="
                          "\"1048576\"><table:table-cell><text:p>x</text:p></table:table-cell>"
                          "</table:table-row></table:table>")),
       "row beyond the sheet's last"},
      {"an .ods first row repeated beyond the last",
       MakeZip(OdsEntries("<table:table table:name=\"S\"><table:table-row "
                          "table:number-rows-repeated=\"1048577\"><table:table-cell><text:p>x"
                          "</text:p></table:table-cell></table:table-row></table:table>")),
       "row beyond the sheet's last"},
      {"an .ods cell repeated beyond the last column",
       MakeZip(OdsEntries("<table:table table:name=\"S\"><table:table-row><table:table-cell "
                          "table:number-columns-repeated=\"99999999999\"><text:p>x</text:p>"
                          "</table:table-cell></table:table-row></table:table>")),
       "beyond the sheet's last column"},
      {"a long .ods row repeated a million times",
       MakeZip(OdsEntries("<table:table table:name=\"S\"><table:table-row "
                          "table:number-rows-repeated=\"1000000\"><table:table-cell><text:p>" +
                          long_row +
                          "</text:p></table:table-cell></table:table-row>"
                          "</table:table>")),
       "ZIP bomb"},
      {"an .ods without sheets", MakeZip(OdsEntries("")), "without a visible sheet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A workbook that is accepted gives an empty string here and so fails the check of the common
    // beginning, which holds for errors from the open and from the rows alike.
    const std::string error = ErrorOf(c.bytes);
    EXPECT_TRUE(error.starts_with("cannot compile 'book': ")) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(WorkbookReaderTest, AnOverlongRowIsCutAndMarked) {
  // Letters that pack no tighter than text does.
  std::string letters;
  unsigned seed = 1;
  // The start value is fixed, so the text is the same in each run. Unsigned arithmetic wraps by
  // definition, and the letter is taken from the upper bits because the low bits of such a
  // generator repeat after a few steps.
  for (int i = 0; i < 400000; ++i) {
    seed = seed * 1103515245 + 12345;
    letters += static_cast<char>('a' + (seed >> 16) % 26);
  }
  const std::string cell = "<c t=\"inlineStr\"><is><t>" + letters + "</t></is></c>";
  // Three cells of 400,000 letters make 1,200,000 in one row, more than a row may hold; the short
  // row behind it shows that reading goes on.
  const std::string sheet = "<worksheet><sheetData><row>" + cell + cell + cell +
                            "</row><row><c t=\"inlineStr\"><is>"
                            "<t>next</t></is></c></row></sheetData></worksheet>";
  MemoryFileSystem fs;
  fs.SetFile("book", MakeZip(XlsxEntries(sheet)));
  auto reader = WorkbookReader::Open(fs, "book");
  SheetRow row;
  ASSERT_TRUE(reader->NextRow(row));
  EXPECT_TRUE(row.overlong);
  std::string line;
  AppendRowLine(row, line);
  // The limit holds for the finished line, with its quotes and separators, not just for the text
  // of the cells.
  EXPECT_LE(line.size(), kMaxRowTextBytes);
  // The same row object is used again, so the flag has to be cleared, and the reader must have
  // passed over the rest of the cut row to arrive at row 2.
  ASSERT_TRUE(reader->NextRow(row));
  EXPECT_FALSE(row.overlong);
  EXPECT_EQ(row.number, 2);
}

// A cell's escapes are undone before its row is measured: a long cell of escapes is
// read whole when its text fits a row, and makes its row overlong when it does not.
TEST(WorkbookReaderTest, ACellOfEscapesIsMeasuredByTheTextTheyGive) {
  // Each "_x000D_" is seven bytes in the file and one carriage return in the cell. The first case
  // is 1,120,000 bytes as written but only 160,003 as text, and must come out whole; the second
  // still has 1,200,003 bytes once its escapes are undone, so its row is cut.
  const struct {
    std::size_t escapes;
    bool overlong;
  } cases[] = {{160000, false}, {1200000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escapes);
    std::string text;
    for (std::size_t i = 0; i < c.escapes; ++i) text += "_x000D_";
    auto entries = XlsxEntries("<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>" + text +
                               "end</t></is></c></row></sheetData></worksheet>");
    // Stored, since so repetitive a sheet packs as tightly as a ZIP bomb.
    entries[3].deflate = false;
    MemoryFileSystem fs;
    fs.SetFile("book", MakeZip(entries));
    auto reader = WorkbookReader::Open(fs, "book");
    SheetRow row;
    ASSERT_TRUE(reader->NextRow(row));
    EXPECT_EQ(row.overlong, c.overlong);
    // An overlong row keeps its cell too, and the checks below index into it.
    ASSERT_EQ(row.cells.size(), 1u);
    if (!c.overlong) {
      // Compared whole but not printed whole.
      EXPECT_EQ(row.cells[0].text.size(), c.escapes + 3);
      // The cell itself keeps its carriage returns; they become spaces only when AppendRowLine
      // writes the row.
      EXPECT_TRUE(row.cells[0].text == std::string(c.escapes, '\r') + "end");
    }
  }
}

}  // namespace
}  // namespace corvane
