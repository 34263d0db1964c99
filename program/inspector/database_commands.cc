// verify, dump and get: each one reading of the database, its records handed on as
// they stream by.
#include "program/inspector/database_commands.h"

#include "program/inspector/dump_line.h"
#include "program/layout/database_format.h"

namespace corvane {

// Runs a DatabaseReader over the source and either counts its records or turns them into lines. A
// reader stops at a fault instead of throwing, so the fault is looked at after the loop:
// verification returns it in its result, while the dump and the lookup throw it once their lines
// are written.
VerifyResult VerifyDatabase(DatabaseSource& source) {
  DatabaseReader::Options options;
  options.version1_keys = false;
  DatabaseReader reader(source, options);
  VerifyResult result;
  result.layout = reader.layout();
  reader.ReadToEnd();
  result.records = reader.records_read();
  result.fault = reader.fault();
  return result;
}

std::string VerifyLine(const std::string& name, const VerifyResult& result) {
  if (result.fault) return FaultLine(name, *result.fault);
  return name + ": " + LayoutName(result.layout) + ", " + std::to_string(result.records) +
         (result.records == 1 ? " record" : " records") + ", valid";
}

void DumpDatabase(DatabaseSource& source, bool text_mode, OutputSink& out) {
  DatabaseReader::Options options;
  options.version1_keys = false;
  DatabaseReader reader(source, options);
  LineWriter writer(out);
  DatabaseRecord record;
  while (reader.Next(record)) {
    AppendDumpLine(reader.layout(), record.key, record.text, text_mode, writer.buffer());
    writer.MaybeFlush();
  }
  // Flushed before the fault is thrown, so the lines of the records ahead of it come first. An
  // error of the sink also gets out here, whereas the destructor of LineWriter would swallow it.
  writer.Flush();
  if (reader.fault()) ThrowFault(reader);
}

GetResult GetRecords(DatabaseSource& source, std::string_view barcode, OutputSink& out) {
  GetResult result;
  std::uint64_t key = 0;
  DatabaseReader::Options options;
  options.version1_keys = false;  // barcodes are compared as text
  // A first reader finds the layout, because the options of the second depend on it.
  result.layout = DatabaseReader(source).layout();
  std::string_view wanted;
  if (result.layout == DatabaseLayout::kVersion3) {
    result.barcode_possible = ParseBarcodeKey(barcode, &key);
    options.only_key = key;
  } else {
    wanted = Version1Barcode(barcode);
  }
  DatabaseReader reader(source, options);
  LineWriter writer(out);
  DatabaseRecord record;
  while (reader.Next(record)) {
    // The key counts only if the barcode could be parsed; otherwise a record whose key happened to
    // equal the leftover value would match. The loop goes on after a match, so duplicates are all
    // written and counted.
    const bool match = reader.layout() == DatabaseLayout::kVersion3
                           ? result.barcode_possible && record.key == key
                           : Version1Barcode(record.text) == wanted;
    if (!match) continue;
    ++result.matches;
    AppendDumpLine(reader.layout(), record.key, record.text, false, writer.buffer());
    writer.MaybeFlush();
  }
  writer.Flush();
  if (reader.fault()) ThrowFault(reader);
  return result;
}

}  // namespace corvane
