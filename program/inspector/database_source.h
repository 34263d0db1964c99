// The bytes of a database, from a file or from memory, and the error of a database that
// cannot be read or that changed while it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "program/platform/file_system.h"

namespace corvane {

// A database that cannot be opened or read, or that is neither layout. what() names
// the file and the reason.
class DatabaseReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a database: a file, or memory (tests, fuzzing).
class DatabaseSource {
 public:
  virtual ~DatabaseSource() = default;
  // The name that messages give the database (its path).
  virtual const std::string& name() const = 0;
  // Size in bytes, taken when the source was opened.
  virtual std::int64_t size() const = 0;
  // Reads up to size bytes at offset; fewer only where the source ends. Throws
  // DatabaseReadError when the system fails to read.
  virtual std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) = 0;
};

// An existing file, opened for reading as bytes through a file system (the system's
// own unless one is given).
class FileDatabaseSource final : public DatabaseSource {
 public:
  // Throws DatabaseReadError naming path and the system's reason.
  explicit FileDatabaseSource(const std::string& path, FileSystem& fs = SystemFileSystem());

  const std::string& name() const override { return file_->path(); }
  std::int64_t size() const override { return file_->length(); }
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) override;

 private:
  std::unique_ptr<RandomAccessFile> file_;
};

// Throws the DatabaseReadError of a source that changed while it was read.
[[noreturn]] void ThrowChanged(const DatabaseSource& source);

// Bytes in memory; they must outlive the source.
class MemoryDatabaseSource final : public DatabaseSource {
 public:
  MemoryDatabaseSource(std::string name, std::string_view bytes)
      : name_(std::move(name)), bytes_(bytes) {}

  const std::string& name() const override { return name_; }
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) override;

 private:
  std::string name_;
  std::string_view bytes_;
};

}  // namespace corvane
