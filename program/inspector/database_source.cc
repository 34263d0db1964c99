// The sources of a database's bytes and the error of one that changed.
#include "program/inspector/database_source.h"

#include <algorithm>
#include <cstring>

#include "program/platform/job_error.h"

namespace corvane {

// Serves a database's bytes from a file or from memory. The file source turns each JobError of the
// file system into a DatabaseReadError with the same text, so that readers meet one error type;
// the memory source cuts a read short at its end instead of throwing.
FileDatabaseSource::FileDatabaseSource(const std::string& path, FileSystem& fs) {
  try {
    file_ = fs.OpenForReading(path);
  } catch (const JobError& error) {
    throw DatabaseReadError(error.what());
  }
}

std::size_t FileDatabaseSource::ReadAt(std::int64_t offset, char* buffer, std::size_t size) {
  try {
    return file_->ReadAt(offset, buffer, size);
  } catch (const JobError& error) {
    throw DatabaseReadError(error.what());
  }
}

void ThrowChanged(const DatabaseSource& source) {
  throw DatabaseReadError("cannot read '" + source.name() + "': it changed while it was read");
}

std::size_t MemoryDatabaseSource::ReadAt(std::int64_t offset, char* buffer, std::size_t size) {
  // Must precede the subtraction, which would wrap for an offset past the end. Of 10 bytes, 8
  // asked for at offset 7 give 3, and at offset 10 none.
  if (offset < 0 || offset >= static_cast<std::int64_t>(bytes_.size())) return 0;
  const std::size_t count = std::min(size, bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, bytes_.data() + offset, count);
  return count;
}

}  // namespace corvane
