// An existing file opened for reading and rewriting in place at given offsets, for
// the pointer table fix-up. Every failure throws JobError naming the file and reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

class UpdateFile {
 public:
  UpdateFile() = default;
  UpdateFile(const UpdateFile&) = delete;
  UpdateFile& operator=(const UpdateFile&) = delete;
  // Closes without reporting errors; call Close() to learn of them.
  ~UpdateFile();

  // Opens an existing file for reading and writing; nothing is truncated.
  static UpdateFile Open(const std::string& path);

  UpdateFile(UpdateFile&& other) noexcept;
  UpdateFile& operator=(UpdateFile&& other) noexcept;

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Current length of the file.
  std::int64_t Length();
  // Reads exactly size bytes at offset; a file that ends before is a failure.
  void ReadAt(std::int64_t offset, char* buffer, std::size_t size);
  // Writes size bytes at offset, growing the file when they reach beyond its end.
  void WriteAt(std::int64_t offset, const char* data, std::size_t size);
  void Close();

 private:
  void SeekTo(std::int64_t offset);

  int fd_ = -1;
  std::string path_;
};

}  // namespace corvane
