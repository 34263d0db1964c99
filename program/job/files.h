// Thin file layer of the job: sequential input and output files, and the few
// whole-file operations the job needs. Every failure throws JobError naming the file
// and the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A file read from start to end in large blocks.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  // Opens an existing regular file for reading as bytes.
  static InputFile Open(const std::string& path);

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Length of the file at open time.
  std::int64_t length() const { return length_; }
  // Reads up to size bytes; returns 0 only at the end of the file.
  std::size_t Read(char* buffer, std::size_t size);
  void Close();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::int64_t length_ = 0;
};

// A file written sequentially through a buffer. Created empty (truncated).
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  // Closes without reporting errors; call Close() to learn of them.
  ~OutputFile();

  static OutputFile Create(const std::string& path, std::size_t buffer_size = 1 << 16);

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Bytes written so far (buffered ones included).
  std::int64_t size() const { return written_; }

  // Bytes that fit the buffer are only copied there (inline: records are written a
  // few bytes at a time).
  void Write(std::string_view bytes) {
    if (bytes.size() <= buffer_.size() - used_ && error_ == 0) {
      std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      written_ += static_cast<std::int64_t>(bytes.size());
      return;
    }
    WriteBeyondBuffer(bytes);
  }
  void Write(const char* data, std::size_t size) { Write(std::string_view(data, size)); }
  void WriteInt32(std::int32_t value);    // little-endian
  void WriteUint64(std::uint64_t value);  // little-endian
  // Hands buffered bytes to the system.
  void Flush();
  // From now on, every few MiB handed to the system, the system is also asked to
  // start writing the file's data to the disk at once, so that the disk works while
  // the job does and a final Sync() finds little left to wait for. Only a hint: where
  // the system has no such request, nothing changes.
  void set_write_behind(bool on) { write_behind_ = on; }
  // Has the system start writing the file's data that is not on the disk yet, without
  // waiting for it (bytes handed over by other means included). Never fails: Sync()
  // reports what could not be written.
  void StartWriteBack() noexcept;
  // Flush, then wait until the file's data is on the disk.
  void Sync();
  // Flush and close; throws on failure.
  void Close();
  // Close, ignoring every error (clean-up after a failure).
  void Abandon() noexcept;
  int fd() const { return fd_; }

 private:
  // Write() for bytes that do not fit the buffer, or after a failure.
  void WriteBeyondBuffer(std::string_view bytes);
  // Counts bytes handed to the system; written behind, starts the write-back now and
  // then.
  void NoteHandedOver(std::int64_t bytes) noexcept;

  int fd_ = -1;
  std::string path_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::int64_t written_ = 0;
  // errno of the first failed write; every later write, flush or close fails with it,
  // so that lost bytes are never reported as written.
  int error_ = 0;
  bool write_behind_ = false;
  // Bytes handed to the system since the write-back was last started.
  std::int64_t not_written_back_ = 0;
};

bool FileExists(const std::string& path);
// Length of an existing file.
std::int64_t FileLength(const std::string& path);
// Deletes a file; throws when it exists but cannot be deleted.
void DeleteFileIfPresent(const std::string& path);
// Renames from over to in one step, replacing an existing file at to.
void ReplaceFile(const std::string& from, const std::string& to);

}  // namespace corvane
