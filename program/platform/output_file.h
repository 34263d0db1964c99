// A new file written sequentially through a buffer, over a WritableFile of the
// file-system seam; or one part of such a file, placed at an offset. Every failure
// throws JobError naming the file and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "program/platform/file_system.h"
#include "program/platform/line_aligned_bytes.h"

namespace corvane {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }
  OutputFile& operator=(OutputFile&& other) noexcept;
  // Closes without reporting errors; call Close() to learn of them.
  ~OutputFile();

  // Creates path as a new file through fs.
  static OutputFile Create(FileSystem& fs, const std::string& path,
                           std::size_t buffer_size = 1 << 16);
  // Buffers writes to file.
  OutputFile(std::unique_ptr<WritableFile> file, std::size_t buffer_size);
  // Buffers writes to the part of file that starts at offset, handing them over with
  // WriteAt: several such writers may fill one file, each its own part. The file stays
  // the caller's: Close() only flushes. REQUIRES: file outlives the writer.
  static OutputFile Placed(WritableFile& file, std::int64_t offset, std::size_t buffer_size);

  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  // Bytes written so far (buffered ones included).
  std::int64_t size() const { return written_; }
  // The system's handle of the open file (WritableFile::SystemHandle), or -1.
  std::intptr_t SystemHandle() const { return file_ != nullptr ? file_->SystemHandle() : -1; }

  // Bytes that fit the buffer are only copied there (inline: records are written a
  // few bytes at a time).
  void Write(std::string_view bytes) {
    if (bytes.size() <= allocated_ - used_ && error_.empty()) {
      std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      written_ += static_cast<std::int64_t>(bytes.size());
      return;
    }
    WriteBeyondBuffer(bytes);
  }
  void Write(const char* data, std::size_t size) { Write(std::string_view(data, size)); }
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
  // Flush and close (a placed writer: flush); throws on failure.
  void Close();
  // Close, ignoring every error (clean-up after a failure).
  void Abandon() noexcept;

 private:
  OutputFile(WritableFile& file, std::int64_t offset, std::size_t buffer_size);
  // Write() for bytes that do not fit the buffer, or after a failure.
  void WriteBeyondBuffer(std::string_view bytes);
  // Enlarges the buffer, keeping its bytes, to hold at least size bytes (at most
  // buffer_size_).
  void GrowBuffer(std::size_t size);
  // Hands bytes to the file; a failure is remembered and thrown again by every later
  // write, flush, sync and close, so that lost bytes are never reported as written.
  void Hand(const char* data, std::size_t size);
  [[noreturn]] void ThrowRemembered() const;
  // Counts bytes handed to the system; written behind, starts the write-back now and
  // then.
  void NoteHandedOver(std::int64_t bytes) noexcept;
  // With the buffer empty: places its start in its cache line as the next byte's place
  // in the file lies in one, so that the system copies it at full speed.
  void FollowFilePosition();

  // The file written, and its owner unless the writer is placed.
  std::unique_ptr<WritableFile> owned_file_;
  WritableFile* file_ = nullptr;
  // Placed: where the next byte handed over goes; -1: appended.
  std::int64_t offset_ = -1;
  std::string path_;
  // Not zeroed: only the bytes written are ever read. It starts small and doubles as
  // it fills, up to buffer_size_: a job opens its files with buffers of a MiB that a
  // small input never fills. The bytes are handed to the system only once the full
  // buffer_size_ is used, so the writes the system sees are as with the full buffer.
  // buffer_ lies within storage_, a cache line longer, at its start's place in a
  // cache line (FollowFilePosition).
  LineAlignedBytes storage_;
  char* buffer_ = nullptr;
  std::size_t allocated_ = 0;
  std::size_t buffer_size_ = 0;
  std::size_t used_ = 0;
  std::int64_t written_ = 0;
  // The message of the first failure, or empty.
  std::string error_;
  bool write_behind_ = false;
  // Bytes handed to the system since the write-back was last started.
  std::int64_t not_written_back_ = 0;
};

// Copies remaining bytes from the source's position to output, in chunks of
// kCopyChunkSize through buffer (allocated at the first chunk). A source that ends
// early is a failure.
void CopyByChunks(SequentialFile& source, OutputFile& output, std::int64_t remaining,
                  std::unique_ptr<char[]>& buffer);

}  // namespace corvane
