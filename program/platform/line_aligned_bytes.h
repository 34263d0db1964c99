// Byte buffers that start on a cache line, for blocks the system copies in or out.
// The system copies a block several times faster where its start sits in its cache
// line as the file's bytes sit in theirs (a page of the system's cache); a buffer a few
// bytes off, as the heap hands them out, can make each read or write of the input or
// the database cost more than the work on its bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace corvane {

inline constexpr std::size_t kCacheLineSize = 64;

struct LineAlignedFree {
  void operator()(char* bytes) const {
    ::operator delete[](bytes, std::align_val_t{kCacheLineSize});
  }
};
using LineAlignedBytes = std::unique_ptr<char[], LineAlignedFree>;

// size bytes, not zeroed, from a cache line's start on.
inline LineAlignedBytes AllocateLineAligned(std::size_t size) {
  return LineAlignedBytes(
      static_cast<char*>(::operator new[](size, std::align_val_t{kCacheLineSize})));
}

}  // namespace corvane
