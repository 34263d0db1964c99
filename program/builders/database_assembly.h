// The last step of a version 3 job: absolute pointers and the pad word, the header,
// the joined database file, and its replacement of BARCODES.DAT in one step.
#pragma once

#include <cstdint>
#include <string>

#include "program/platform/file_system.h"

namespace corvane {

// The files of a job's database, each the work folder joined with its name.
struct DatabasePaths {
  explicit DatabasePaths(const std::string& work_folder);

  std::string header;     // $$$0.tmp
  std::string keys;       // $$$1.tmp
  std::string pointers;   // $$$2.tmp
  std::string text;       // $$$3.tmp
  std::string assembled;  // $$$4.tmp
  std::string database;   // BARCODES.DAT
  std::string folder;     // the work folder itself
};

// Renames paths.assembled (complete and on the disk) over paths.database in one step,
// then syncs the folder, so that the new database survives a power cut from here on.
void PutDatabaseInPlace(FileSystem& fs, const DatabasePaths& paths);

// Rewrites, in place, the record_count pointers of pointer_path (relative to the text
// section) as offsets in the finished database, then appends the pad word when the
// count is odd. Streams the table through a small buffer.
// REQUIRES: the file holds exactly record_count 4-byte pointers.
void FixUpPointerTable(FileSystem& fs, const std::string& pointer_path, std::int64_t record_count);

// Creates header_path (a new file) holding the 32-byte header for record_count records.
void WriteHeaderFile(FileSystem& fs, const std::string& header_path, std::int64_t record_count);

// The size of a database of record_count records and a text section of
// text_section_size bytes; throws JobError naming paths.database when a database may
// not be that large.
std::int64_t CheckedDatabaseSize(const DatabasePaths& paths, std::int64_t record_count,
                                 std::int64_t text_section_size);

// Throws JobError unless the file at path holds exactly database_size bytes: anything
// else means that it no longer holds what the builder wrote.
void CheckDatabaseLength(FileSystem& fs, const std::string& path, std::int64_t database_size);

// Assembles the closed section files of record_count records and a text section of
// text_section_size bytes into paths.assembled, flushes it to the disk and puts it in
// place (PutDatabaseInPlace). Until the rename the previous database is untouched: a
// failure before it throws JobError and leaves it so.
void AssembleDatabase(FileSystem& fs, const DatabasePaths& paths, std::int64_t record_count,
                      std::int64_t text_section_size, CopyMethod copy_method = CopyMethod::kAuto);

}  // namespace corvane
