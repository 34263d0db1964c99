// The in-place radix sort of the indexes of diff.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>

namespace corvane {

// In-place most-significant-digit radix sort (American flag sort) of [first, last) by
// a key of byte digits, digit(entry, level) for level from top down to 0: each level
// deals the entries into 256 buckets by swapping them into place, with no memory but
// the counts; a level where all entries share their digit is skipped, and short runs
// go to std::sort with less, which orders by the same key.
template <typename Entry, typename Digit, typename Less>
void RadixSort(Entry* first, Entry* last, int level, const Digit& digit, const Less& less) {
  constexpr std::ptrdiff_t kSmall = 64;
  while (last - first > kSmall && level >= 0) {
    std::size_t counts[256] = {};
    for (const Entry* e = first; e != last; ++e) ++counts[digit(*e, level)];
    if (counts[digit(*first, level)] == static_cast<std::size_t>(last - first)) {
      --level;
      continue;
    }
    std::size_t next[256];
    std::size_t ends[256];
    std::size_t sum = 0;
    for (int b = 0; b < 256; ++b) {
      next[b] = sum;
      sum += counts[b];
      ends[b] = sum;
    }
    for (int b = 0; b < 256; ++b) {
      while (next[b] < ends[b]) {
        Entry entry = first[next[b]];
        for (unsigned d = digit(entry, level); d != static_cast<unsigned>(b);
             d = digit(entry, level)) {
          std::swap(entry, first[next[d]++]);
        }
        first[next[b]++] = entry;
      }
    }
    if (level > 0) {
      std::size_t begin = 0;
      for (int b = 0; b < 256; ++b) {
        if (ends[b] - begin > 1) RadixSort(first + begin, first + ends[b], level - 1, digit, less);
        begin = ends[b];
      }
    }
    return;
  }
  if (last - first > 1) std::sort(first, last, less);
}

}  // namespace corvane
