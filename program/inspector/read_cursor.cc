// The read cursor: a buffer over the bytes from a start offset, read as they are wanted.
#include "program/inspector/read_cursor.h"

#include <algorithm>

#include "program/layout/database_format.h"

namespace corvane {
namespace {

// What a cursor reads first after a jump.
constexpr std::size_t kJumpRead = 4096;

}  // namespace

std::size_t BufferFor(const DatabaseSource& source, std::int64_t start, std::size_t capacity) {
  // A start beyond the end of the file counts as nothing left, so the buffer still gets 8 bytes.
  // With 100 bytes left and a capacity of 4096 it gets 100. The clamp needs a capacity of at least
  // 8.
  const std::int64_t left = std::max<std::int64_t>(source.size() - start, 0);
  return static_cast<std::size_t>(
      std::clamp<std::int64_t>(left, 8, static_cast<std::int64_t>(capacity)));
}

ReadCursor::ReadCursor(DatabaseSource& source, std::int64_t start, std::size_t capacity)
    : source_(&source), buffer_(BufferFor(source, start, capacity)), position_(start) {}

std::string_view ReadCursor::Peek(std::size_t want) {
  if (end_ - begin_ < want) {
    // Moving the unread bytes to the front frees the rest of the buffer for the read, but
    // invalidates views that earlier calls returned.
    if (begin_ != 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    const std::int64_t file_end = source_->size();
    const std::int64_t read_at = position_ + static_cast<std::int64_t>(end_);
    if (read_at < file_end) {
      // After a jump, the next one is likely: a page or what is wanted, not the whole
      // buffer.
      const std::size_t most = jumped_ ? std::max(want, std::min(kJumpRead, buffer_.size() - end_))
                                       : buffer_.size() - end_;
      // Only the first read after a jump is short; later ones fill the buffer again. While the
      // flag is set end_ is 0, so reading want bytes stays within the capacity.
      jumped_ = false;
      const auto room = std::min<std::int64_t>(static_cast<std::int64_t>(most), file_end - read_at);
      // A short read is not retried here: the view then holds fewer than want bytes, and callers
      // must check its size.
      end_ += source_->ReadAt(read_at, buffer_.data() + end_, static_cast<std::size_t>(room));
    }
  }
  return std::string_view(buffer_.data() + begin_, end_ - begin_);
}

void ReadCursor::Seek(std::int64_t offset) {
  // An offset right at the end of the buffered bytes still counts as reading on, so the next read
  // is not cut short.
  if (offset >= position_ && offset - position_ <= static_cast<std::int64_t>(end_ - begin_)) {
    Advance(static_cast<std::size_t>(offset - position_));
    return;
  }
  begin_ = end_ = 0;
  position_ = offset;
  jumped_ = true;
}

void ReadCursor::Grow(std::size_t capacity) {
  // Resizing may move the buffer, so views from Peek must be taken again afterwards.
  if (capacity > buffer_.size()) buffer_.resize(capacity);
}

std::int32_t ReadCursor::TakeInt32Slowly() {
  const std::string_view bytes = Peek(4);
  if (bytes.size() < 4) {
    throw DatabaseReadError("cannot read '" + source_->name() + "': it changed while it was read");
  }
  const std::int32_t value = DecodeInt32(bytes.data());
  Advance(4);
  return value;
}

std::uint64_t ReadCursor::TakeUint64Slowly() {
  const std::string_view bytes = Peek(8);
  if (bytes.size() < 8) {
    throw DatabaseReadError("cannot read '" + source_->name() + "': it changed while it was read");
  }
  std::uint64_t value = 0;
  // The highest byte goes in first: bytes 2C 01 followed by six zeros give 300 on a machine of
  // either byte order.
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  Advance(8);
  return value;
}

}  // namespace corvane
