// The version 3 assembly: fix-up of the pointer table, header file, concatenation of
// the sections and the one-step replacement of the previous database.
#include "program/builders/database_assembly.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "program/builders/record_writer.h"
#include "program/layout/database_format.h"
#include "program/platform/job_error.h"
#include "program/platform/output_file.h"

namespace corvane {
namespace {

// Pointers handled per read and write of the fix-up (64 KiB).
constexpr std::int64_t kFixUpBatch = 16384;

// Throws unless length is the expected length of the file at path: anything else means
// that the section files no longer hold what the builder wrote.
void CheckLength(const std::string& path, std::int64_t length, std::int64_t expected) {
  // The one length test behind the overloads below: a file that is too long is refused just like
  // one that is too short, and the message gives both sizes.
  if (length != expected) {
    throw JobError("cannot assemble the database from '" + path + "': it holds " +
                   std::to_string(length) + " bytes instead of " + std::to_string(expected));
  }
}

void CheckLength(FileSystem& fs, const std::string& path, std::int64_t expected) {
  CheckLength(path, fs.Length(path), expected);
}

}  // namespace

// The folder is joined to each name without a separator, so work_folder must already end in one,
// as "fuzz/" does. The indexes tie each section to its place in kTempFileNames, so reordering that
// array would change which file holds what.
DatabasePaths::DatabasePaths(const std::string& work_folder)
    : header(work_folder + kTempFileNames[0]),
      keys(work_folder + kTempFileNames[1]),
      pointers(work_folder + kTempFileNames[2]),
      text(work_folder + kTempFileNames[3]),
      assembled(work_folder + kTempFileNames[4]),
      database(work_folder + kDatabaseFileName),
      folder(work_folder) {}

// Swaps the assembled file in for the previous database, then syncs the folder so that the swap
// itself lasts.
void PutDatabaseInPlace(FileSystem& fs, const DatabasePaths& paths) {
  fs.Replace(paths.assembled, paths.database);
  try {
    fs.SyncFolder(paths.folder);
  } catch (const JobError& error) {
    // By now the replacement has succeeded, so the error must not suggest that the old database is
    // still there; the first message is kept and extended.
    throw JobError(std::string(error.what()) + "; the new " + kDatabaseFileName +
                   " is in place, but a power cut may still undo that");
  }
}

// Turns offsets counted from the start of the text section into offsets from the start of the
// database, in place. With 3 records the text section starts at 32 + 24 + 12 + 4 = 72, so a stored
// 8 becomes 80. Run it once per table: a second run over an even count would pass the length check
// and add the base again.
void FixUpPointerTable(FileSystem& fs, const std::string& pointer_path, std::int64_t record_count) {
  const std::int64_t base = TextSectionOffset(record_count);
  std::unique_ptr<UpdatableFile> file = fs.OpenForUpdate(pointer_path);
  const std::int64_t table_size = kPointerEntrySize * record_count;
  CheckLength(pointer_path, file->Length(), table_size);

  std::array<char, kFixUpBatch * kPointerEntrySize> buffer;
  for (std::int64_t first = 0; first < record_count; first += kFixUpBatch) {
    // The last batch may be short: 20000 records go as 16384 and then 3616.
    const std::int64_t count = std::min(kFixUpBatch, record_count - first);
    const std::int64_t offset = first * kPointerEntrySize;
    const auto bytes = static_cast<std::size_t>(count * kPointerEntrySize);
    file->ReadAt(offset, buffer.data(), bytes);
    for (std::size_t at = 0; at < bytes; at += kPointerEntrySize) {
      // The sum is taken in 64 bits, so a pointer too large for the table is caught below instead
      // of wrapping. A result under base means that the stored offset was negative.
      const std::int64_t absolute = base + DecodeInt32(buffer.data() + at);
      if (absolute < base || !DatabaseSizeFits(absolute)) {
        throw JobError("cannot fix up '" + pointer_path + "': pointer " +
                       std::to_string(first + static_cast<std::int64_t>(at) / kPointerEntrySize) +
                       " would be " + std::to_string(absolute) +
                       ", outside the signed 32-bit range of the database");
      }
      EncodeInt32(static_cast<std::int32_t>(absolute), buffer.data() + at);
    }
    file->WriteAt(offset, buffer.data(), bytes);
  }
  // An odd count leaves the table 4 bytes short of a multiple of 8; zeros appended here keep the
  // text section aligned.
  const std::int64_t pad = PointerTablePadSize(record_count);
  if (pad > 0) {
    const std::array<char, kPointerEntrySize> zeros{};
    file->WriteAt(table_size, zeros.data(), static_cast<std::size_t>(pad));
  }
  file->Close();
}

void WriteHeaderFile(FileSystem& fs, const std::string& header_path, std::int64_t record_count) {
  const std::array<char, kHeaderSize> header = EncodeHeader(record_count);
  OutputFile file = OutputFile::Create(fs, header_path, header.size());
  file.Write(header.data(), header.size());
  file.Close();
}

// Works from the counts alone and touches no file, so an oversized database is refused before
// anything is changed.
std::int64_t CheckedDatabaseSize(const DatabasePaths& paths, std::int64_t record_count,
                                 std::int64_t text_section_size) {
  const std::int64_t database_size = Version3DatabaseSize(record_count, text_section_size);
  if (!DatabaseSizeFits(database_size)) {
    throw JobError("cannot assemble '" + paths.database + "': it would take " +
                   std::to_string(database_size) + " bytes, more than the " +
                   std::to_string(kDatabaseSizeLimit - 1) + " a database may hold");
  }
  return database_size;
}

void CheckDatabaseLength(FileSystem& fs, const std::string& path, std::int64_t database_size) {
  CheckLength(fs, path, database_size);
}

// Builds the database from the section files and replaces the previous one last, so a failure in
// an earlier step leaves that one as it was.
void AssembleDatabase(FileSystem& fs, const DatabasePaths& paths, std::int64_t record_count,
                      std::int64_t text_section_size, CopyMethod copy_method) {
  const std::int64_t database_size = CheckedDatabaseSize(paths, record_count, text_section_size);
  // These checks must come before the fix-up, which rewrites the pointers and may lengthen their
  // file by the pad.
  CheckLength(fs, paths.keys, kKeyEntrySize * record_count);
  CheckLength(fs, paths.pointers, kPointerEntrySize * record_count);
  CheckLength(fs, paths.text, text_section_size);

  FixUpPointerTable(fs, paths.pointers, record_count);
  WriteHeaderFile(fs, paths.header, record_count);
  // The order of the list is the order of the sections in the database, on which the fixed-up
  // pointers rely.
  fs.Concatenate(paths.assembled, {paths.header, paths.keys, paths.pointers, paths.text},
                 copy_method);
  CheckLength(fs, paths.assembled, database_size);
  PutDatabaseInPlace(fs, paths);
}

}  // namespace corvane
