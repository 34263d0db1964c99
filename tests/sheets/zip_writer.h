// ZIP archives made by the tests: small workbooks with one fault each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

struct ZipEntry {
  ZipEntry(std::string entry_name, std::string entry_data, bool deflated = true)
      : name(std::move(entry_name)), data(std::move(entry_data)), deflate(deflated) {}

  std::string name;
  std::string data;
  bool deflate = true;
  // General purpose flags (bit 0: encrypted).
  std::uint16_t flags = 0;
  // The inflated size the archive states, where it is to lie.
  std::optional<std::uint32_t> stated_size;
};

std::string MakeZip(const std::vector<ZipEntry>& entries);

// The entries of a workbook with one sheet whose XML is sheet_xml (.xlsx), plus extra.
std::vector<ZipEntry> XlsxEntries(const std::string& sheet_xml,
                                  const std::string& shared_strings_xml = "");
// The entries of an .ods whose content.xml holds tables (the table:table elements).
std::vector<ZipEntry> OdsEntries(const std::string& tables, const std::string& active = "");

}  // namespace corvane::testing
