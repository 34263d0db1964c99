// The reader's sequential reading of a database's bytes through a buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "program/inspector/database_source.h"

namespace corvane {

// Sequential reading from a start offset through a buffer, with up to its capacity
// of bytes contiguous; the capacity grows only on request.
class ReadCursor {
 public:
  ReadCursor(DatabaseSource& source, std::int64_t start, std::size_t capacity);
  std::int64_t position() const { return position_; }
  // The bytes from position() on: at least min(want, bytes left in the file) of them,
  // more where buffered. REQUIRES: want <= capacity().
  std::string_view Peek(std::size_t want);
  void Advance(std::size_t count) {
    begin_ += count;
    position_ += static_cast<std::int64_t>(count);
  }
  // Moves position() to offset, reading no more of the bytes between.
  void Seek(std::int64_t offset);
  std::size_t capacity() const { return buffer_.size(); }
  void Grow(std::size_t capacity);
  // A little-endian number at position(), which then moves past it. REQUIRES: the
  // file holds its bytes.
  // Inline where the bytes are buffered: the reader takes two numbers a record.
  std::int32_t TakeInt32() {
    if (std::endian::native == std::endian::little && end_ - begin_ >= 4) {
      std::int32_t value;
      std::memcpy(&value, buffer_.data() + begin_, sizeof value);
      Advance(sizeof value);
      return value;
    }
    return TakeInt32Slowly();
  }
  std::uint64_t TakeUint64() {
    if (std::endian::native == std::endian::little && end_ - begin_ >= 8) {
      std::uint64_t value;
      std::memcpy(&value, buffer_.data() + begin_, sizeof value);
      Advance(sizeof value);
      return value;
    }
    return TakeUint64Slowly();
  }

 private:
  std::int32_t TakeInt32Slowly();
  std::uint64_t TakeUint64Slowly();

  DatabaseSource* source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first unread byte in buffer_
  std::size_t end_ = 0;    // end of the buffered bytes
  std::int64_t position_;  // file offset of buffer_[begin_]
  bool jumped_ = false;    // Seek has left the buffered bytes since the last read
};

// A buffer need not be larger than what is left of the file (small files are read by
// the thousand in tests and fuzzing); it never holds less than a number.
std::size_t BufferFor(const DatabaseSource& source, std::int64_t start, std::size_t capacity);

}  // namespace corvane
