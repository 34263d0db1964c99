// The buffered writer over the seam's files, and the buffered concatenation that
// every file system can use.
#include "program/platform/output_file.h"

#include <algorithm>
#include <utility>

#include "program/platform/job_error.h"

namespace corvane {
namespace {

// Written behind: the system is asked to start writing after this many new bytes.
constexpr std::int64_t kWriteBehindStep = std::int64_t{1} << 20;
// The output's own buffer of a concatenation only ever holds one chunk handed over.
constexpr std::size_t kConcatenationBufferSize = std::size_t{64} << 10;
// The first allocation of a buffer; small files never need more.
constexpr std::size_t kInitialBufferSize = std::size_t{4} << 10;

}  // namespace

// The delegated constructor stores a plain pointer to the file; the ownership taken afterwards
// does not move the object, so that pointer stays good. The offset of -1 selects appending.
OutputFile::OutputFile(std::unique_ptr<WritableFile> file, std::size_t buffer_size)
    : OutputFile(*file, -1, buffer_size) {
  owned_file_ = std::move(file);
}

OutputFile::OutputFile(WritableFile& file, std::int64_t offset, std::size_t buffer_size)
    : file_(&file),
      offset_(offset),
      path_(file.path()),
      allocated_(std::min(kInitialBufferSize, buffer_size == 0 ? 1 : buffer_size)),
      buffer_size_(buffer_size == 0 ? 1 : buffer_size) {
  // A cache line more than allocated_, because the buffer may start anywhere within the first
  // line. A buffer_size of 0 counts as 1.
  storage_ = AllocateLineAligned(allocated_ + kCacheLineSize);
  FollowFilePosition();
}

void OutputFile::FollowFilePosition() {
  // When appending, written_ is the file position only while the buffer is empty, since it counts
  // buffered bytes too. If a line were 64 bytes, position 100 would start the buffer 36 bytes into
  // the storage.
  const std::int64_t position = offset_ >= 0 ? offset_ : written_;
  buffer_ = storage_.get() + static_cast<std::size_t>(position) % kCacheLineSize;
}

OutputFile OutputFile::Placed(WritableFile& file, std::int64_t offset, std::size_t buffer_size) {
  return OutputFile(file, offset, buffer_size);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // Bytes still buffered in the target are dropped, not flushed.
    Abandon();
    owned_file_ = std::move(other.owned_file_);
    file_ = std::exchange(other.file_, nullptr);
    offset_ = std::exchange(other.offset_, -1);
    path_ = std::move(other.path_);
    storage_ = std::move(other.storage_);
    buffer_ = std::exchange(other.buffer_, nullptr);
    allocated_ = std::exchange(other.allocated_, 0);
    buffer_size_ = std::exchange(other.buffer_size_, 0);
    used_ = std::exchange(other.used_, 0);
    written_ = std::exchange(other.written_, 0);
    error_ = std::move(other.error_);
    write_behind_ = std::exchange(other.write_behind_, false);
    not_written_back_ = std::exchange(other.not_written_back_, 0);
  }
  return *this;
}

OutputFile::~OutputFile() { Abandon(); }

OutputFile OutputFile::Create(FileSystem& fs, const std::string& path, std::size_t buffer_size) {
  return OutputFile(fs.CreateOutput(path), buffer_size);
}

void OutputFile::ThrowRemembered() const { throw JobError(error_); }

void OutputFile::Hand(const char* data, std::size_t size) {
  try {
    if (offset_ < 0) {
      file_->Append(data, size);
    } else {
      file_->WriteAt(offset_, data, size);
      offset_ += static_cast<std::int64_t>(size);
    }
  } catch (const JobError& error) {
    error_ = error.what();
    throw;
  }
}

void OutputFile::GrowBuffer(std::size_t size) {
  // Doubles, then caps: from 4096, a size of 9000 gives 16384, or 10000 where that is
  // buffer_size_. Both callers ask for at most buffer_size_, so the cap never falls below size.
  std::size_t allocated = std::max<std::size_t>(allocated_, 1);
  while (allocated < size) allocated *= 2;
  allocated = std::min(allocated, buffer_size_);
  LineAlignedBytes storage = AllocateLineAligned(allocated + kCacheLineSize);
  // The same distance into the new storage as in the old, which keeps the buffer's place in its
  // cache line.
  char* buffer = storage.get() + (buffer_ - storage_.get());
  std::memcpy(buffer, buffer_, used_);
  storage_ = std::move(storage);
  buffer_ = buffer;
  allocated_ = allocated;
}

void OutputFile::WriteBeyondBuffer(std::string_view bytes) {
  if (!error_.empty()) ThrowRemembered();
  // Grows instead of writing as long as the full-size buffer would hold the bytes. Otherwise the
  // buffered bytes go out first, which keeps the file in order.
  if (allocated_ < buffer_size_ && bytes.size() <= buffer_size_ - used_) {
    GrowBuffer(used_ + bytes.size());
    std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    written_ += static_cast<std::int64_t>(bytes.size());
    return;
  }
  Flush();
  written_ += static_cast<std::int64_t>(bytes.size());
  if (bytes.size() >= buffer_size_) {
    // Large writes go straight to the system.
    Hand(bytes.data(), bytes.size());
    NoteHandedOver(static_cast<std::int64_t>(bytes.size()));
    FollowFilePosition();
    return;
  }
  // Needed when the bytes fit an empty full-size buffer but not the present one. With 4096
  // allocated, 4000 used and buffer_size_ 65536, a write of 63000 exceeds the 61536 left, so the
  // 4000 are flushed and the buffer grows to 65536.
  if (bytes.size() > allocated_) GrowBuffer(bytes.size());
  std::memcpy(buffer_, bytes.data(), bytes.size());
  used_ = bytes.size();
}

void OutputFile::Flush() {
  if (!error_.empty()) ThrowRemembered();
  // Emptied before the hand-over, so that bytes whose writing failed are not handed over a second
  // time.
  const std::size_t used = std::exchange(used_, 0);
  if (used == 0) return;
  Hand(buffer_, used);
  NoteHandedOver(static_cast<std::int64_t>(used));
  FollowFilePosition();
}

void OutputFile::NoteHandedOver(std::int64_t bytes) noexcept {
  if (!write_behind_) return;
  not_written_back_ += bytes;
  // With flushes of 64 KiB, every sixteenth reaches the step of 1 MiB.
  if (not_written_back_ >= kWriteBehindStep) StartWriteBack();
}

void OutputFile::StartWriteBack() noexcept {
  not_written_back_ = 0;
  if (file_) file_->StartWriteBack();
}

void OutputFile::Sync() {
  // Buffered bytes must reach the file first, or the sync would not cover them. A failed sync is
  // remembered as a failed write is, so a later Close() throws too.
  Flush();
  try {
    file_->Sync();
  } catch (const JobError& error) {
    error_ = error.what();
    throw;
  }
}

void OutputFile::Close() {
  if (!file_) return;
  try {
    Flush();
  } catch (...) {
    Abandon();
    throw;
  }
  // The writer lets go before it closes the file, so it counts as closed even if that throws. A
  // placed writer owns nothing and leaves the caller's file open.
  file_ = nullptr;
  std::unique_ptr<WritableFile> file = std::move(owned_file_);
  if (file) file->Close();
}

void OutputFile::Abandon() noexcept {
  owned_file_.reset();
  file_ = nullptr;
  used_ = 0;
}

void CopyByChunks(SequentialFile& source, OutputFile& output, std::int64_t remaining,
                  std::unique_ptr<char[]>& buffer) {
  if (remaining > 0 && buffer == nullptr) buffer = std::make_unique<char[]>(kCopyChunkSize);
  while (remaining > 0) {
    const auto chunk = static_cast<std::size_t>(
        remaining < static_cast<std::int64_t>(kCopyChunkSize) ? remaining : kCopyChunkSize);
    std::size_t filled = 0;
    // A read may return less than asked, so the chunk is filled by repeated calls; only 0 means
    // the source has ended.
    while (filled < chunk) {
      const std::size_t got = source.Read(buffer.get() + filled, chunk - filled);
      if (got == 0) {
        throw JobError("cannot read '" + source.path() + "': the file ended before its " +
                       std::to_string(source.length()) + " bytes");
      }
      filled += got;
    }
    output.Write(buffer.get(), chunk);
    remaining -= static_cast<std::int64_t>(chunk);
  }
}

void ConcatenateByChunks(FileSystem& fs, const std::string& output_path,
                         const std::vector<std::string>& sources) {
  // Created before the first source is opened, so a source that fails leaves the output begun;
  // nothing here deletes it.
  OutputFile output(fs.CreateOutput(output_path), kConcatenationBufferSize);
  // The output is synced at the end; written behind, the disk works during the copy.
  output.set_write_behind(true);
  std::unique_ptr<char[]> buffer;  // allocated at the first chunk only
  for (const std::string& path : sources) {
    std::unique_ptr<SequentialFile> source = fs.OpenInput(path);
    // The length is asked before the copy starts, so bytes added to the source meanwhile are left
    // out.
    CopyByChunks(*source, output, source->length(), buffer);
  }
  output.Sync();
  output.Close();
}

}  // namespace corvane
