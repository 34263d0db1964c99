// The line reader of the job's input.
#include "program/job/line_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "program/platform/text_bytes.h"
#include "program/records/validate_record.h"

#if defined(__SSE2__) && !defined(CORVANE_NO_SIMD)
#include <emmintrin.h>

#include <bit>
#endif

namespace corvane {

// The first CR or LF in [p, end), or end. Lines are short, so the scan must be cheap
// to start as well as fast per byte: sixteen bytes a step where SSE2 is there (every
// x86-64) and CORVANE_NO_SIMD is not defined, eight a step otherwise, the last few bytes one by
// one.
const char* FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__) && !defined(CORVANE_NO_SIMD)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
    if (hits != 0) return p + std::countr_zero(hits);
    p += 16;
  }
#else
  // A word with a CR or LF stops the words; the byte loop below then finds which.
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((ZeroBytes(word ^ (kByteOnes * '\r')) | ZeroBytes(word ^ (kByteOnes * '\n'))) != 0) {
      break;
    }
    p += 8;
  }
#endif
  while (p != end && *p != '\r' && *p != '\n') ++p;
  return p;
}

LineReader::LineReader(std::size_t block_size)
    : block_size_(block_size), max_line_(kMaxLineLength) {}

void LineReader::Start(SequentialFile& file) {
  file_ = &file;
  decoded_.clear();
  text_ = nullptr;
  begin_ = end_ = 0;
  block_input_start_ = block_input_size_ = 0;
  at_eof_ = false;
  stopped_ = false;
  encoding_known_ = false;
  utf16_.reset();
  next_block_size_ = std::min(kFirstBlockSize, block_size_);
}

bool LineReader::Refill() {
  if (stopped_) return false;
  block_input_start_ += block_input_size_;
  block_input_size_ = 0;
  begin_ = end_ = 0;
  while (end_ == 0 && !at_eof_) {
    std::int64_t input_bytes = 0;
    end_ = ReadTextBlock(input_bytes);
    block_input_size_ += input_bytes;
    if (input_bytes == 0) at_eof_ = true;
  }
  return end_ > 0;
}

bool LineReader::RefillWhileSkipping() {
  if (while_skipping_ && !while_skipping_()) stopped_ = true;
  return Refill();
}

std::size_t LineReader::ReadTextBlock(std::int64_t& input_bytes) {
  const std::size_t block_size = next_block_size_;
  next_block_size_ = std::min(2 * next_block_size_, block_size_);
  if (utf16_) {
    raw_.resize(block_size);
    raw_.resize(file_->Read(raw_.data(), raw_.size()));
    input_bytes = static_cast<std::int64_t>(raw_.size());
    if (raw_.empty()) {
      utf16_->Finish();
      return 0;
    }
  } else {
    // Two bytes tell a byte-order mark, so the first read takes at least two.
    const std::size_t size = encoding_known_ ? block_size : std::max<std::size_t>(block_size, 2);
    if (bytes_size_ < size) {
      bytes_ = AllocateLineAligned(size);
      bytes_size_ = size;
    }
    char* bytes = bytes_.get();
    text_ = bytes;
    std::size_t got = file_->Read(bytes, size);
    if (!encoding_known_) {
      encoding_known_ = true;
      // A pipe may hand over one byte at first.
      if (got == 1) got += file_->Read(bytes + 1, size - 1);
      const InputEncoding encoding = DetectInputEncoding(std::string_view(bytes, got));
      if (encoding != InputEncoding::kBytes) {
        utf16_.emplace(encoding == InputEncoding::kUtf16BigEndian);
        raw_.assign(bytes + 2, got - 2);  // the mark is dropped
      }
    }
    input_bytes = static_cast<std::int64_t>(got);
    if (!utf16_) return got;
  }
  decoded_.clear();
  utf16_->Decode(raw_, decoded_);
  text_ = decoded_.data();
  return decoded_.size();
}

bool LineReader::TakeText(std::string& out, std::size_t most) {
  if (begin_ == end_ && !Refill()) return false;
  const std::size_t size = std::min(end_ - begin_, std::max<std::size_t>(most, 1));
  out.append(text_ + begin_, size);
  begin_ += size;
  return true;
}

bool LineReader::AtEnd() { return begin_ == end_ && !Refill(); }

std::int64_t LineReader::position() const {
  if (end_ == 0) return block_input_start_ + block_input_size_;
  return block_input_start_ +
         static_cast<std::int64_t>(begin_) * block_input_size_ / static_cast<std::int64_t>(end_);
}

void LineReader::ReadLine(std::string& line) {
  line.clear();
  AppendLine(line);
}

void LineReader::AppendLine(std::string& line) {
  // Bytes of the line appended so far; beyond the most, the rest is dropped.
  const std::size_t most = max_line_ + 1;
  std::size_t held = 0;
  for (;;) {
    if (begin_ == end_ && !(held < most ? Refill() : RefillWhileSkipping())) return;
    const char* begin = text_ + begin_;
    const char* end = text_ + end_;
    const char* p = FindLineEnd(begin, end);
    const auto size = static_cast<std::size_t>(p - begin);
    const std::size_t kept = std::min(size, most - held);
    line.append(begin, kept);
    held += kept;
    begin_ += size;
    if (p == end) continue;
    const char terminator = *p;
    ++begin_;
    if (terminator == '\r') SkipLineFeed();
    return;
  }
}

std::int64_t LineReader::SkipLine() {
  std::int64_t skipped = 0;
  for (;;) {
    if (begin_ == end_ && !RefillWhileSkipping()) return skipped;
    const char* begin = text_ + begin_;
    const char* end = text_ + end_;
    const char* p = FindLineEnd(begin, end);
    skipped += p - begin;
    begin_ += static_cast<std::size_t>(p - begin);
    if (p == end) continue;
    const char terminator = *p;
    ++begin_;
    ++skipped;
    if (terminator == '\r') skipped += SkipLineFeed();
    return skipped;
  }
}

std::int64_t LineReader::SkipLineFeed() {
  if (begin_ == end_) Refill();
  if (begin_ == end_ || text_[begin_] != '\n') return 0;
  ++begin_;
  return 1;
}

}  // namespace corvane
