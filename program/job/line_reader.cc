// The line reader of the job's input.
#include "program/job/line_reader.h"

#include <cstring>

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
  // zero_bytes(x) is non-zero exactly when x holds a zero byte; the byte loop below
  // then finds which one.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  auto zero_bytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((zero_bytes(word ^ (kOnes * '\r')) | zero_bytes(word ^ (kOnes * '\n'))) != 0) break;
    p += 8;
  }
#endif
  while (p != end && *p != '\r' && *p != '\n') ++p;
  return p;
}

void LineReader::Start(SequentialFile& file) {
  file_ = &file;
  buffer_.resize(block_size_);
  begin_ = end_ = 0;
  position_ = 0;
  at_eof_ = false;
}

bool LineReader::Refill() {
  if (at_eof_) return false;
  begin_ = 0;
  end_ = file_->Read(buffer_.data(), buffer_.size());
  if (end_ == 0) at_eof_ = true;
  return end_ > 0;
}

bool LineReader::AtEnd() { return begin_ == end_ && !Refill(); }

void LineReader::ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    if (begin_ == end_ && !Refill()) return;
    const char* begin = buffer_.data() + begin_;
    const char* end = buffer_.data() + end_;
    const char* p = FindLineEnd(begin, end);
    line.append(begin, p);
    position_ += p - begin;
    begin_ += static_cast<std::size_t>(p - begin);
    if (p == end) continue;
    const char terminator = *p;
    ++begin_;
    ++position_;
    if (terminator == '\r') {
      if (begin_ == end_) Refill();
      if (begin_ != end_ && buffer_[begin_] == '\n') {
        ++begin_;
        ++position_;
      }
    }
    return;
  }
}

}  // namespace corvane
