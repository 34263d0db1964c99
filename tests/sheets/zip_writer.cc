/*
 * Builds ZIP archives in memory, byte by byte, so that tests can make workbooks whose headers
 * disagree with their data. XlsxEntries and OdsEntries return plain entry lists, which a test may
 * alter before MakeZip packs them. MakeZip writes a local header and the data for each entry while
 * it gathers the matching central records in a second string, then appends that directory and the
 * end record. Sizes and offsets are 32-bit and the entry count is 16-bit, with no ZIP64 form.
 */
#include "tests/sheets/zip_writer.h"

#include <zlib.h>

namespace corvane::testing {

namespace {

// Low byte first, as ZIP requires; bits above 16 are dropped. Put32 builds on this, so 0x04034b50
// comes out as the bytes 50 4B 03 04, which start with "PK".
void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::string Deflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give raw deflate data without the zlib header and checksum, which is the
  // form a ZIP entry holds.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound depends on the settings of the stream, so it comes after the init. With a buffer
  // of that size, a single deflate call with Z_FINISH can complete.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string MakeZip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string directory;
  for (const ZipEntry& e : entries) {
    const std::string packed = e.deflate ? Deflate(e.data) : e.data;
    // Taken over the real, uncompressed data even when stated_size differs, so the size is then
    // the only thing wrong.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    const std::uint32_t size = e.stated_size.value_or(static_cast<std::uint32_t>(e.data.size()));
    // Taken before the local header is appended, because the central record must point at that
    // header's first byte.
    const auto offset = static_cast<std::uint32_t>(out.size());
    // Writes both kinds of header from the same values, so a false size or flag appears alike in
    // the local and the central one.
    auto header = [&](std::string& to, bool central) {
      Put32(to, central ? 0x02014b50 : 0x04034b50);
      if (central) Put16(to, 20);
      Put16(to, 20);
      Put16(to, e.flags);
      Put16(to, e.deflate ? 8 : 0);
      Put16(to, 0);
      Put16(to, 0x21);
      Put32(to, crc);
      Put32(to, static_cast<std::uint32_t>(packed.size()));
      Put32(to, size);
      Put16(to, static_cast<std::uint32_t>(e.name.size()));
      Put16(to, 0);
      // The central record has further fields before the name: comment length, disk number and
      // attributes, all zero, then the offset of the local header.
      if (central) {
        Put16(to, 0);
        Put16(to, 0);
        Put16(to, 0);
        Put32(to, 0);
        Put32(to, offset);
      }
      to += e.name;
    };
    header(out, false);
    out += packed;
    header(directory, true);
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  // The end record gives the entry count twice, for this disk and in total, and closes with a
  // comment length of zero.
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, directory_offset);
  Put16(out, 0);
  return out;
}

std::vector<ZipEntry> XlsxEntries(const std::string& sheet_xml,
                                  const std::string& shared_strings_xml) {
  const std::string ns = "http://schemas.openxmlformats.org/";
  // The order matters to callers: tests reach the sheet as entry 3.
  std::vector<ZipEntry> entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"" + ns + "package/2006/content-types\"/>"},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\"?><workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" xmlns:r=\"" +
           ns +
           "officeDocument/2006/relationships\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" "
           "r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"" + ns +
           "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + ns +
           "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"" +
           ns +
           "officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
           "</Relationships>"},
      {"xl/worksheets/sheet1.xml", sheet_xml},
  };
  // The relationship to sharedStrings.xml is written in either case, so without shared strings it
  // names an entry that the archive does not have.
  if (!shared_strings_xml.empty()) entries.push_back({"xl/sharedStrings.xml", shared_strings_xml});
  return entries;
}

std::vector<ZipEntry> OdsEntries(const std::string& tables, const std::string& active) {
  // The mimetype comes first and is stored uncompressed, as OpenDocument asks, so its text can be
  // read straight from the archive's first bytes. tables is inserted without escaping and must be
  // XML already.
  std::vector<ZipEntry> entries = {
      {"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
      {"content.xml",
       "<?xml version=\"1.0\"?><office:document-content "
       "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
       "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
       "<office:spreadsheet>" +
           tables + "</office:spreadsheet></office:body></office:document-content>"},
  };
  if (!active.empty()) {
    entries.push_back(
        {"settings.xml",
         "<?xml version=\"1.0\"?><office:document-settings "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\"><office:settings>"
         "<config:config-item config:name=\"ActiveTable\" config:type=\"string\">" +
             active + "</config:config-item></office:settings></office:document-settings>"});
  }
  return entries;
}

}  // namespace corvane::testing
