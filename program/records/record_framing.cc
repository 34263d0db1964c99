// The record rule: line ends, the longest line, quoted cells over line ends.
#include "program/records/record_framing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "program/platform/text_bytes.h"
#include "program/records/field_separator.h"
#include "program/records/quoted_fields.h"
#include "program/records/utf8_line.h"

#if defined(__SSE2__) && !defined(CORVANE_NO_SIMD)
#include <emmintrin.h>

#include <bit>
#endif

namespace corvane {

// Lines are short, so the scan must be cheap to start as well as fast per byte: sixteen
// bytes a step where SSE2 is there (every x86-64) and CORVANE_NO_SIMD is not defined,
// eight a step otherwise, the last few bytes one by one.
const char* FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__) && !defined(CORVANE_NO_SIMD)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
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

bool JoinRecordLines(std::string& record, std::string& scratch) {
  if (!SpansLines(record)) return false;
  scratch.clear();
  std::string line;
  bool first = true;
  ForEachLineOf(record, [&](std::string_view part) {
    if (!first) scratch += ' ';
    first = false;
    line.assign(part);
    ConvertUtf8LineToWindows1252(line);
    scratch += line;
  });
  record.swap(scratch);
  return true;
}

bool RecordFraming::StartsLikeRecord(std::string_view line) const {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  std::string_view field;
  std::size_t after = 0;
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) return false;
    field = line.substr(i + 1, close - i - 1);
    after = close + 1;
    while (after < line.size() && line[after] == ' ') ++after;
  } else {
    after = line.find(separator_, i);
    if (after == std::string_view::npos) return false;
    field = line.substr(i, after - i);
  }
  return after < line.size() && line[after] == separator_ && IsNumberField(TrimSpaces(field));
}

std::size_t RecordFraming::NextOpeningQuote(std::string_view text, std::size_t from) const {
  const char* const data = text.data();
  const std::size_t size = text.size();
  for (std::size_t p = from; p < size; ++p) {
    const void* found = std::memchr(data + p, '"', size - p);
    if (found == nullptr) return size;
    p = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    if (p == 0) return p;
    const char before = data[p - 1];
    if (before == separator_ || before == '\r' || before == '\n') return p;
  }
  return size;
}

std::optional<RecordSpan> RecordFraming::RecordFrom(std::string_view text, std::size_t at,
                                                    std::size_t line_end, bool more) const {
  const std::size_t size = text.size();
  // A line's end is told once the byte after a CR is known (an LF makes it CR LF).
  auto end_known = [&](std::size_t end) {
    return !more || (end < size && !(text[end] == '\r' && end + 1 == size));
  };
  if (!end_known(line_end)) return std::nullopt;
  const RecordSpan alone{line_end, NextLineStart(text, line_end)};
  const std::string_view first = text.substr(at, line_end - at);
  // Most lines that hold a '"' open no field with it; they are told before the walk
  // over their fields.
  if (line_end == size || first.size() > limits_.max_line ||
      NextOpeningQuote(first, 0) == first.size() ||
      QuotesAtLineEnd(first, separator_, false) != QuotesAtEnd::kOpen) {
    return alone;
  }
  // The first line ends inside a quoted field: the lines after it are looked at while
  // the field stays open, up to the bounds.
  std::size_t bytes = first.size();
  std::size_t lines = 1;
  OpenLines& open = open_lines_;
  for (std::size_t p = alone.next;;) {
    if (lines == limits_.max_record_lines) return alone;
    if (p == size) return more ? std::nullopt : std::optional<RecordSpan>(alone);
    // Lines known to go on inside the field are taken as far as the bounds let them.
    if (!open.starts.empty() && p >= open.starts.front() && p < open.starts.back()) {
      const auto k = static_cast<std::size_t>(
          std::lower_bound(open.starts.begin(), open.starts.end(), p) - open.starts.begin());
      if (open.starts[k] == p) {
        // The known lines are k .. last - 1 (starts.back() is where the next begins).
        const std::size_t last = open.starts.size() - 1;
        const std::size_t before = k == 0 ? 0 : open.joined[k - 1];
        const std::size_t known = last - k;
        if (lines + known >= limits_.max_record_lines) return alone;
        if (bytes + open.joined[last - 1] - before > limits_.max_line) return alone;
        lines += known;
        bytes += open.joined[last - 1] - before;
        p = open.starts.back();
        continue;
      }
    }
    if (open.starts.empty() || open.starts.back() != p) {
      open.Clear();
      open.starts.push_back(p);
    }
    const auto end =
        static_cast<std::size_t>(FindLineEnd(text.data() + p, text.data() + size) - text.data());
    const std::string_view line = text.substr(p, end - p);
    // Each line end becomes one space.
    bytes += 1 + line.size();
    if (line.size() > limits_.max_line || bytes > limits_.max_line) return alone;
    if (!end_known(end)) return std::nullopt;
    ++lines;
    if (StartsLikeRecord(line)) return alone;
    switch (QuotesAtLineEnd(line, separator_, true)) {
      case QuotesAtEnd::kClosed:
        return RecordSpan{end, NextLineStart(text, end)};
      case QuotesAtEnd::kBadClose:
        return alone;
      case QuotesAtEnd::kOpen:
        break;
    }
    if (end == size) return alone;  // the input ends inside the field
    p = NextLineStart(text, end);
    open.joined.push_back((open.joined.empty() ? 0 : open.joined.back()) + 1 + line.size());
    open.starts.push_back(p);
  }
}

std::size_t RecordFraming::RecordStartNearEnd(std::string_view text) const {
  const char* const data = text.data();
  // The end of the last line whose end is told: an LF, or a CR with a byte after it.
  std::size_t told = text.size();
  while (told > 0 && !(data[told - 1] == '\n' || (data[told - 1] == '\r' && told < text.size()))) {
    --told;
  }
  // The lines before it, from the last, each with its end; a few short ones are
  // looked at, a walk from the text's start being cheaper than a search over long ones.
  constexpr int kMostLines = 16;
  constexpr std::size_t kMostBytes = 4096;
  std::size_t next = told;
  for (int lines = 0; next > 0 && lines < kMostLines && told - next <= kMostBytes; ++lines) {
    std::size_t end = next - 1;
    if (data[end] == '\n' && end > 0 && data[end - 1] == '\r') --end;
    std::size_t start = end;
    while (start > 0 && data[start - 1] != '\r' && data[start - 1] != '\n') --start;
    if (StartsLikeRecord(text.substr(start, end - start))) return start;
    next = start;
  }
  return 0;
}

std::size_t RecordFraming::WholeRecordsEnd(std::string_view text) const {
  Forget();
  const std::size_t size = text.size();
  // A line that starts like a record is no line of the record before it, so the
  // records before it end before it once its own end is told: the walk starts there,
  // near the text's end, where there is such a line. Only a line with a quote that
  // opens a field can go on over its end: the lines before the next such quote are
  // records of one line each, passed over at once.
  for (std::size_t at = RecordStartNearEnd(text);;) {
    const std::size_t open = NextOpeningQuote(text, at);
    if (open == size) {
      // Every line from at is a record: they end after the last line end that is told.
      for (std::size_t end = size; end > at; --end) {
        const char c = text[end - 1];
        if (c == '\n') return end;
        if (c == '\r' && end < size) return end;
      }
      return at;
    }
    std::size_t start = open;
    while (start > at && text[start - 1] != '\r' && text[start - 1] != '\n') --start;
    const std::optional<RecordSpan> span = RecordAt(text, start, true);
    if (!span) return start;
    at = span->next;
    if (at == size) return at;
  }
}

}  // namespace corvane
