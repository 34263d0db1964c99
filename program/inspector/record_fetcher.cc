// The record fetcher: a window of the file that moves on with the offsets asked for.
#include "program/inspector/record_fetcher.h"

#include <algorithm>
#include <cstring>

#include "program/inspector/read_cursor.h"
#include "program/inspector/record_words.h"
#include "program/layout/database_format.h"

namespace corvane {
namespace {

using record_words::kCr;

// The window of RecordFetcher; version 3 records always fit it.
constexpr std::size_t kFetchWindow = std::size_t{64} << 10;
static_assert(kFetchWindow >= static_cast<std::size_t>(kMaxAlignedRecordSize));
// What RecordFetcher reads for a record away from its window.
constexpr std::size_t kFetchJump = 512;

}  // namespace

RecordFetcher::RecordFetcher(DatabaseSource& source)
    : source_(source), window_(BufferFor(source, 0, kFetchWindow)) {}

std::string_view RecordFetcher::Fetch(std::int64_t offset) {
  const std::int64_t size = source_.size();
  const std::int64_t window_end = window_offset_ + static_cast<std::int64_t>(window_size_);
  if (offset >= window_offset_ && offset < window_end) {
    const auto skip = static_cast<std::size_t>(offset - window_offset_);
    const char* begin = window_.data() + skip;
    const auto* cr = static_cast<const char*>(std::memchr(begin, kCr, window_size_ - skip));
    if (cr != nullptr) return std::string_view(begin, static_cast<std::size_t>(cr - begin) + 1);
  }
  // A new window at offset: a whole one where the fetches go on through the file, a
  // page where they jump about (the lines of diff), more where the record needs it.
  const bool onward =
      offset >= window_offset_ && offset <= window_end + static_cast<std::int64_t>(window_.size());
  std::size_t want = onward ? window_.size() : std::min(kFetchJump, window_.size());
  for (;;) {
    window_offset_ = offset;
    window_size_ = offset < size ? source_.ReadAt(offset, window_.data(), want) : 0;
    const auto* cr = static_cast<const char*>(std::memchr(window_.data(), kCr, window_size_));
    if (cr != nullptr) {
      return std::string_view(window_.data(), static_cast<std::size_t>(cr - window_.data()) + 1);
    }
    // A record the reader has read is never longer than the most.
    if (window_size_ < want || offset + static_cast<std::int64_t>(window_size_) >= size ||
        window_size_ >= static_cast<std::size_t>(kMaxVersion1RecordSize)) {
      throw DatabaseReadError("cannot read '" + source_.name() + "': it changed while it was read");
    }
    if (want == window_.size()) {
      window_.resize(
          std::min(2 * window_.size(), static_cast<std::size_t>(kMaxVersion1RecordSize)));
    }
    want = window_.size();
  }
}

}  // namespace corvane
