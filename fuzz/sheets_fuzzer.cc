// libFuzzer target: the spreadsheet reader over workbooks made from the input. The
// first byte chooses how: the rest as the whole file (the archive's own parsing), or as
// the sheet's XML of a small .xlsx, or as the content of a small .ods (the XML, the
// sheet choice, the cells, repeats and bounds). Every row read must lie within the
// sheet's bounds, with its text within the row's, and every failure must be a JobError
// naming the file.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "program/platform/job_error.h"
#include "program/platform/memory_file_system.h"
#include "program/sheets/workbook_reader.h"
#include "tests/sheets/zip_writer.h"

namespace {

[[noreturn]] void Fail(const char* rule, const std::string& detail) {
  std::fprintf(stderr, "sheet reader rule broken: %s %s\n", rule, detail.c_str());
  std::fflush(stderr);
  abort();
}

#define CHECK_RULE(condition, detail)           \
  do {                                          \
    if (!(condition)) Fail(#condition, detail); \
  } while (0)

std::string Stored(std::vector<corvane::testing::ZipEntry> entries) {
  // Stored, not deflated: the input's bytes reach the XML as they are.
  for (auto& entry : entries) entry.deflate = false;
  return corvane::testing::MakeZip(entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string file;
  switch (data[0] % 3) {
    case 0:
      file = rest;
      break;
    case 1:
      file = Stored(corvane::testing::XlsxEntries(
          rest, "<sst><si><t>one</t></si><si><r><t>two</t></r></si></sst>"));
      break;
    default:
      file = Stored(corvane::testing::OdsEntries(rest, "Sheet2"));
      break;
  }
  corvane::MemoryFileSystem fs;
  fs.SetFile("book.xlsx", file);
  int steps = 0;
  try {
    auto reader = corvane::WorkbookReader::Open(fs, "book.xlsx", [&] { return ++steps < 4096; });
    if (!reader) return 0;
    corvane::SheetRow row;
    std::string line;
    int rows = 0;
    while (rows < 100000 && reader->NextRow(row)) {
      ++rows;
      CHECK_RULE(row.number >= 1 && row.number <= corvane::kMaxSheetRows,
                 std::to_string(row.number));
      CHECK_RULE(row.cells.size() <= static_cast<std::size_t>(corvane::kMaxSheetColumns),
                 std::to_string(row.cells.size()));
      bool text = false;
      for (const auto& cell : row.cells) text = text || !cell.text.empty();
      CHECK_RULE(text, "a row without text");
      line.clear();
      corvane::AppendRowLine(row, line);
      // Quotes doubled at most double the text.
      CHECK_RULE(line.size() <= 2 * corvane::kMaxRowTextBytes + 2, std::to_string(line.size()));
      CHECK_RULE(reader->position() <= reader->file_length(), "position");
    }
  } catch (const corvane::JobError& error) {
    CHECK_RULE(std::string_view(error.what()).find("'book.xlsx'") != std::string_view::npos,
               error.what());
  }
  return 0;
}
