// One scan of a line, the quick verdict of the first pass, and the records of plain
// lines made straight from the input.
#include "program/records/plain_line.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "program/layout/database_format.h"
#include "program/records/field_cleanup.h"
#include "program/records/normalise_text.h"
#include "program/records/utf8_line.h"
#include "program/records/validate_record.h"

// CORVANE_NO_SIMD builds the byte-by-byte form on any machine, as a processor without
// SSE2 runs it.
#if defined(__SSE2__) && !defined(CORVANE_NO_SIMD)
#define CORVANE_PLAIN_LINE_SSE2 1
#include <emmintrin.h>

#include <bit>
#endif

namespace corvane {
namespace {

// What the normalisation makes of each byte when that is one byte (SingleByteRewrite),
// at hand for the loops below.
const std::array<std::int16_t, 256> kRewrites = [] {
  std::array<std::int16_t, 256> rewrites{};
  for (int b = 0; b < 256; ++b) {
    rewrites[b] = static_cast<std::int16_t>(SingleByteRewrite(static_cast<unsigned char>(b)));
  }
  return rewrites;
}();

// The scan of text from offset on, byte by byte, into scan; scan.separator is
// text.size() until a ';' is found. kFull: pairs and rewrite too.
template <bool kFull>
void ScanBytes(std::string_view text, std::size_t offset, LineScan& scan) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t i = offset;
  for (; i < size; ++i) {
    const char c = data[i];
    if (c == '\r' || c == '\n') break;
    scan.odd |= static_cast<unsigned char>(c) < 0x20 || c == '"';
    scan.high |= static_cast<unsigned char>(c) > 0x7F || c == '[' || c == ']';
    if (c == ';' && scan.separator == size) scan.separator = i;
    if constexpr (kFull) {
      const char next = i + 1 < size ? data[i + 1] : '\0';
      const char after = i + 2 < size ? data[i + 2] : '\0';
      scan.pairs |= (c == ' ' || c == ';') && next == c;
      scan.rewrite |=
          c == '_' || (c == ' ' && next == '-') || ((c == ' ' || c == '-') && after == '/');
    }
  }
  scan.size = i;
}

#if defined(CORVANE_PLAIN_LINE_SSE2)

inline __m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline unsigned Mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
inline __m128i Equal(__m128i v, __m128i c) { return _mm_cmpeq_epi8(v, c); }
inline __m128i Splat(char c) { return _mm_set1_epi8(c); }

// The 16-byte steps of the line before the one where it ends are only gathered; the
// flags are read once, at its end. Each step looks two bytes beyond itself (kFull), for the
// pairs and the slash. kDigits: *digits_only tells whether the bytes before the
// separator are all digits, where the steps showed it; false where the line ran into
// the text's last bytes. Inlined, so that the first pass's loop over a block's lines
// keeps the constants in registers.
template <bool kFull, bool kDigits = false>
[[gnu::always_inline]] inline LineScan ScanSteps(std::string_view text,
                                                 bool* digits_only = nullptr) {
  LineScan scan;
  scan.separator = text.size();
  const __m128i controls = Splat(0x1F);
  const __m128i quote = Splat('"');
  const __m128i open = Splat('[');
  const __m128i close = Splat(']');
  const __m128i semicolon = Splat(';');
  __m128i odd_bytes = _mm_setzero_si128();
  __m128i high_bytes = _mm_setzero_si128();
  __m128i pair_bytes = _mm_setzero_si128();
  __m128i rewrite_bytes = _mm_setzero_si128();
  bool digits = true;
  std::size_t k = 0;
  for (; k + (kFull ? 18 : 16) <= text.size(); k += 16) {
    const char* p = text.data() + k;
    const __m128i v = Load(p);
    // Line ends are control bytes: the exact test waits for a step that holds one.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, controls), v);
    const unsigned controls_here = Mask(control);
    const unsigned ends =
        controls_here == 0 ? 0 : Mask(_mm_or_si128(Equal(v, Splat('\r')), Equal(v, Splat('\n'))));
    const __m128i semicolons = Equal(v, semicolon);
    if (scan.separator == text.size()) {
      // A ';' after the line's end in this step is cut off by the line's size below.
      unsigned found = Mask(semicolons);
      if constexpr (kDigits) {
        // Bytes that are no digit: v - '0' above 9, unsigned; the barcode's bytes in
        // this step: those before the separator, or all of the line's.
        const unsigned line_bytes = ends == 0 ? 0xFFFFu : (ends & (0u - ends)) - 1;
        found &= line_bytes;
        const __m128i offset = _mm_sub_epi8(v, Splat('0'));
        const unsigned others =
            ~Mask(_mm_cmpeq_epi8(_mm_min_epu8(offset, Splat(9)), offset)) & 0xFFFFu;
        const unsigned barcode = found != 0 ? (found & (0u - found)) - 1 : line_bytes;
        digits = digits && (others & barcode) == 0;
      }
      if (found != 0) scan.separator = k + static_cast<std::size_t>(std::countr_zero(found));
    }
    const __m128i odd = _mm_or_si128(control, Equal(v, quote));
    const __m128i high = _mm_or_si128(v, _mm_or_si128(Equal(v, open), Equal(v, close)));
    __m128i pairs = _mm_setzero_si128();
    __m128i rewrites = _mm_setzero_si128();
    if constexpr (kFull) {
      const __m128i next = Load(p + 1);
      const __m128i after = Load(p + 2);
      const __m128i space = Equal(v, Splat(' '));
      pairs = _mm_or_si128(_mm_and_si128(space, Equal(next, Splat(' '))),
                           _mm_and_si128(semicolons, Equal(next, semicolon)));
      rewrites = _mm_or_si128(_mm_or_si128(_mm_and_si128(space, Equal(next, Splat('-'))),
                                           _mm_and_si128(_mm_or_si128(space, Equal(v, Splat('-'))),
                                                         Equal(after, Splat('/')))),
                              Equal(v, Splat('_')));
    }
    if (ends == 0) {
      odd_bytes = _mm_or_si128(odd_bytes, odd);
      high_bytes = _mm_or_si128(high_bytes, high);
      if constexpr (kFull) {
        pair_bytes = _mm_or_si128(pair_bytes, pairs);
        rewrite_bytes = _mm_or_si128(rewrite_bytes, rewrites);
      }
      continue;
    }
    // The positions before the line's end in this step count.
    const unsigned in_line = (ends & (0u - ends)) - 1;
    scan.size = k + static_cast<std::size_t>(std::countr_zero(ends));
    scan.odd = ((Mask(odd) & in_line) | Mask(odd_bytes)) != 0;
    scan.high = ((Mask(high) & in_line) | Mask(high_bytes)) != 0;
    if constexpr (kFull) {
      scan.pairs = ((Mask(pairs) & in_line) | Mask(pair_bytes)) != 0;
      scan.rewrite = ((Mask(rewrites) & in_line) | Mask(rewrite_bytes)) != 0;
    }
    scan.separator = std::min(scan.separator, scan.size);
    if constexpr (kDigits) *digits_only = digits;
    return scan;
  }
  if constexpr (kDigits) *digits_only = false;
  scan.odd = Mask(odd_bytes) != 0;
  scan.high = Mask(high_bytes) != 0;
  scan.pairs = Mask(pair_bytes) != 0;
  scan.rewrite = Mask(rewrite_bytes) != 0;
  ScanBytes<kFull>(text, k, scan);
  scan.separator = std::min(scan.separator, scan.size);
  return scan;
}

#else

template <bool kFull, bool kDigits = false>
LineScan ScanSteps(std::string_view text, bool* digits_only = nullptr) {
  LineScan scan;
  scan.separator = text.size();
  if constexpr (kDigits) *digits_only = false;
  ScanBytes<kFull>(text, 0, scan);
  scan.separator = std::min(scan.separator, scan.size);
  return scan;
}

#endif

// Calls take(i) for each position i of text[0, size) that holds a byte above 0x7F or,
// with brackets, a '[' or ']', in order, until take returns false; returns whether
// none did.
template <bool kBrackets, typename Take>
bool ForEachHighByte(const char* text, std::size_t size, Take take) {
  std::size_t k = 0;
#if defined(CORVANE_PLAIN_LINE_SSE2)
  for (; k + 16 <= size; k += 16) {
    const __m128i v = Load(text + k);
    __m128i marked = v;
    if constexpr (kBrackets) {
      marked = _mm_or_si128(v, _mm_or_si128(Equal(v, Splat('[')), Equal(v, Splat(']'))));
    }
    for (unsigned mask = Mask(marked); mask != 0; mask &= mask - 1) {
      if (!take(k + static_cast<std::size_t>(std::countr_zero(mask)))) return false;
    }
  }
#endif
  for (; k < size; ++k) {
    const auto b = static_cast<unsigned char>(text[k]);
    if ((b > 0x7F || (kBrackets && (b == '[' || b == ']'))) && !take(k)) return false;
  }
  return true;
}

// Whether every byte above 0x7F of text becomes one byte (SingleByteRewrite).
bool AllSingleByteRewrites(std::string_view text) {
  return ForEachHighByte<false>(text.data(), text.size(), [&](std::size_t i) {
    return kRewrites[static_cast<unsigned char>(text[i])] >= 0;
  });
}

}  // namespace

void RewriteSingleBytes(char* text, std::size_t size) {
  ForEachHighByte<true>(text, size, [&](std::size_t i) {
    text[i] = static_cast<char>(kRewrites[static_cast<unsigned char>(text[i])]);
    return true;
  });
}

LineScan ScanLine(std::string_view text) { return ScanSteps<true>(text); }

LineScan ScanLineForRules(std::string_view text) { return ScanSteps<false>(text); }

namespace {

// QuickCheckLine, inlined into the first pass's loop over a block's lines.
[[gnu::always_inline]] inline QuickVerdict QuickCheckScanned(std::string_view line,
                                                             const LineScan& scan, bool version3) {
  // A line longer than the most is rejected as read; a version 3 one that may grow
  // beyond the limit must be finished to be measured.
  if (line.size() > kMaxLineLength) return QuickVerdict::kRejected;
  if (version3 && MayBecomeTooLong(line.size())) return QuickVerdict::kUnknown;
  // Quoted fields and UTF-8 change the line before its checks; a control byte, rare,
  // is left to the full check too.
  if (scan.odd || (scan.high && IsMultiByteUtf8(line))) return QuickVerdict::kUnknown;
  // The record rules after the control bytes: only whether one rejects matters here.
  return CheckFields(line, scan.separator, version3) == RejectionRule::kAccepted
             ? QuickVerdict::kAccepted
             : QuickVerdict::kRejected;
}

}  // namespace

QuickVerdict QuickCheckLine(std::string_view line, const LineScan& scan, bool version3) {
  return QuickCheckScanned(line, scan, version3);
}

namespace {

// QuickCheckLine, where the scan also said whether the barcode (the bytes before the
// separator) is digits only.
inline QuickVerdict QuickCheck(std::string_view line, const LineScan& scan, bool version3,
                               bool digits_only) {
  if (version3 && digits_only && !scan.odd && !scan.high && scan.separator > 0 &&
      scan.separator <= 19 && scan.separator + 1 < line.size() && line[scan.separator + 1] != ';' &&
      !MayBecomeTooLong(line.size())) {
    // Up to 19 digits always make a key below 2^64.
    return QuickVerdict::kAccepted;
  }
  return QuickCheckScanned(line, scan, version3);
}

}  // namespace

std::int64_t CountQuickVerdicts(std::string_view text, bool version3, const RecordFraming& framing,
                                std::vector<std::string_view>& unknown,
                                std::vector<std::string_view>& over_lines) {
  std::int64_t accepted = 0;
  const auto take = [&](std::string_view line, const LineScan& scan, bool digits_only) {
    switch (QuickCheck(line, scan, version3, digits_only)) {
      case QuickVerdict::kAccepted:
        ++accepted;
        break;
      case QuickVerdict::kRejected:
        break;
      case QuickVerdict::kUnknown:
        unknown.push_back(line);
        break;
    }
  };
  for (std::size_t at = 0; at < text.size();) {
    bool digits_only = false;
    const LineScan scan = ScanSteps<false, true>(text.substr(at), &digits_only);
    if (scan.odd) {
      // A '"' may open a quoted field that goes on over the line's end.
      const RecordSpan span = *framing.RecordFrom(text, at, at + scan.size, false);
      if (span.end != at + scan.size) {
        over_lines.push_back(text.substr(at, span.end - at));
        at = span.next;
        continue;
      }
    }
    take(text.substr(at, scan.size), scan, digits_only);
    at = NextLineStart(text, at + scan.size);
  }
  return accepted;
}

ScannedLine PrepareScannedLine(std::string_view line, const LineScan& scan, bool version3,
                               std::string& record, std::string& scratch, RecordLayout* layout) {
  if (scan.odd || MayBecomeTooLong(line.size())) return ScannedLine::kFull;
  // Bytes above 0x7F: a UTF-8 line is converted first.
  if (scan.high && IsMultiByteUtf8(line)) return ScannedLine::kFull;
  if (CheckFields(line, scan.separator, version3, layout) != RejectionRule::kAccepted) {
    return ScannedLine::kFull;
  }
  const std::size_t separator = scan.separator;
  // Replaced byte by byte where no byte is deleted or expanded.
  const bool by_bytes = !scan.rewrite && (!scan.high || AllSingleByteRewrites(line));
  const bool clean_up = scan.pairs || line.back() == ';';
  if (by_bytes && !clean_up) {
    // Nothing to trim at the end either: the line and a CR are the record.
    const auto last = static_cast<unsigned char>(line.back());
    if (last != ' ' && kRewrites[last] != ' ') return ScannedLine::kPlain;
  }
  record.assign(line);
  if (clean_up) CleanUpFields(record, separator);
  if (by_bytes) {
    if (scan.high) RewriteSingleBytes(record.data(), record.size());
  } else {
    NormaliseRecordText(record, scratch);
  }
  TerminateRecord(record);
  return ScannedLine::kPrepared;
}

}  // namespace corvane
