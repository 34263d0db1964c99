// Fast scans of a record line for the few byte patterns the pipeline tests before it
// does any work: 16 bytes at a time where SSE2 is there, byte by byte elsewhere.
#pragma once

#include <cstddef>
#include <string_view>

// CORVANE_NO_SIMD builds the byte-by-byte form on any machine (a processor without
// SSE2); the suite runs in that form too (ci/no-simd.sh).
#if defined(__SSE2__) && !defined(CORVANE_NO_SIMD)
#define CORVANE_BYTE_SCAN_SSE2 1
#include <emmintrin.h>

#include <bit>
#endif

namespace corvane {

namespace byte_scan_internal {

#if defined(CORVANE_BYTE_SCAN_SSE2)
inline __m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Calls test(p) for 16-byte blocks covering text[0, size) in order; the last block
// ends at size and may overlap the one before. Stops at the first block for which test
// returns a non-zero mask and gives the position of that mask's first bit, or size.
// REQUIRES: size >= 16.
template <typename Test>
std::size_t FirstInBlocks(const char* text, std::size_t size, Test test) {
  std::size_t k = 0;
  for (; k + 16 <= size; k += 16) {
    if (const unsigned mask = test(text + k); mask != 0) return k + std::countr_zero(mask);
  }
  if (k < size) {
    const std::size_t last = size - 16;
    // Bytes before k were tested already and found clear.
    if (const unsigned mask = test(text + last); mask != 0) {
      return last + std::countr_zero(mask);
    }
  }
  return size;
}
#endif

}  // namespace byte_scan_internal

// Position of the first byte below 0x20 (a control character), or text.size().
inline std::size_t FindControlByte(std::string_view text) {
#if defined(CORVANE_BYTE_SCAN_SSE2)
  if (text.size() >= 16) {
    using byte_scan_internal::Load;
    const __m128i limit = _mm_set1_epi8(0x1F);
    return byte_scan_internal::FirstInBlocks(text.data(), text.size(), [&](const char* p) {
      const __m128i v = Load(p);
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v)));
    });
  }
#endif
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (static_cast<unsigned char>(text[k]) < 0x20) return k;
  }
  return text.size();
}

// Position of the first byte above 0x7F, or text.size().
inline std::size_t FindHighByte(std::string_view text) {
#if defined(CORVANE_BYTE_SCAN_SSE2)
  if (text.size() >= 16) {
    using byte_scan_internal::Load;
    return byte_scan_internal::FirstInBlocks(text.data(), text.size(), [](const char* p) {
      return static_cast<unsigned>(_mm_movemask_epi8(Load(p)));
    });
  }
#endif
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (static_cast<unsigned char>(text[k]) > 0x7F) return k;
  }
  return text.size();
}

// Position of the first byte c, or text.size(). Inline, unlike memchr: a short line
// is scanned in the time a call would take to start.
inline std::size_t FindByte(std::string_view text, char c) {
#if defined(CORVANE_BYTE_SCAN_SSE2)
  if (text.size() >= 16) {
    using byte_scan_internal::Load;
    const __m128i wanted = _mm_set1_epi8(c);
    return byte_scan_internal::FirstInBlocks(text.data(), text.size(), [&](const char* p) {
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load(p), wanted)));
    });
  }
#endif
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == c) return k;
  }
  return text.size();
}

// Which of a byte above 0x7F and the byte c text holds, found in one scan that costs
// what FindHighByte costs.
struct HeldBytes {
  bool high = false;
  bool c = false;
};
inline HeldBytes FindHighBytesAnd(std::string_view text, char c) {
#if defined(CORVANE_BYTE_SCAN_SSE2)
  if (text.size() >= 16) {
    using byte_scan_internal::Load;
    const __m128i wanted = _mm_set1_epi8(c);
    __m128i high = _mm_setzero_si128();
    __m128i hits = _mm_setzero_si128();
    const auto take = [&](const char* p) {
      const __m128i v = Load(p);
      high = _mm_or_si128(high, v);
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, wanted));
    };
    std::size_t k = 0;
    for (; k + 16 <= text.size(); k += 16) take(text.data() + k);
    if (k < text.size()) take(text.data() + text.size() - 16);
    return {_mm_movemask_epi8(high) != 0, _mm_movemask_epi8(hits) != 0};
  }
#endif
  HeldBytes held;
  for (const char b : text) {
    held.high = held.high || static_cast<unsigned char>(b) > 0x7F;
    held.c = held.c || b == c;
  }
  return held;
}

// Position of the first of two equal bytes c c in text at or after from, or
// text.size().
inline std::size_t FindPair(std::string_view text, std::size_t from, char c) {
  if (from >= text.size()) return text.size();
  const std::string_view rest = text.substr(from);
#if defined(CORVANE_BYTE_SCAN_SSE2)
  if (rest.size() >= 17) {
    using byte_scan_internal::Load;
    const __m128i wanted = _mm_set1_epi8(c);
    // Blocks of 16 pair starts over the first size - 1 positions; the second byte of
    // each pair is read 1 further on.
    const std::size_t pair =
        byte_scan_internal::FirstInBlocks(rest.data(), rest.size() - 1, [&](const char* p) {
          const __m128i first = _mm_cmpeq_epi8(Load(p), wanted);
          const __m128i second = _mm_cmpeq_epi8(Load(p + 1), wanted);
          return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, second)));
        });
    return pair == rest.size() - 1 ? text.size() : from + pair;
  }
#endif
  for (std::size_t k = 0; k + 1 < rest.size(); ++k) {
    if (rest[k] == c && rest[k + 1] == c) return from + k;
  }
  return text.size();
}

// Position of the first of two equal bytes c c or d d in text at or after from, or
// text.size(): FindPair for two bytes in one scan.
inline std::size_t FindPair(std::string_view text, std::size_t from, char c, char d) {
  if (from >= text.size()) return text.size();
  const std::string_view rest = text.substr(from);
#if defined(CORVANE_BYTE_SCAN_SSE2)
  if (rest.size() >= 17) {
    using byte_scan_internal::Load;
    const __m128i first_wanted = _mm_set1_epi8(c);
    const __m128i second_wanted = _mm_set1_epi8(d);
    const std::size_t pair =
        byte_scan_internal::FirstInBlocks(rest.data(), rest.size() - 1, [&](const char* p) {
          const __m128i here = Load(p);
          const __m128i next = Load(p + 1);
          const __m128i pairs_c =
              _mm_and_si128(_mm_cmpeq_epi8(here, first_wanted), _mm_cmpeq_epi8(next, first_wanted));
          const __m128i pairs_d = _mm_and_si128(_mm_cmpeq_epi8(here, second_wanted),
                                                _mm_cmpeq_epi8(next, second_wanted));
          return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(pairs_c, pairs_d)));
        });
    return pair == rest.size() - 1 ? text.size() : from + pair;
  }
#endif
  for (std::size_t k = 0; k + 1 < rest.size(); ++k) {
    if ((rest[k] == c || rest[k] == d) && rest[k + 1] == rest[k]) return from + k;
  }
  return text.size();
}

}  // namespace corvane
