// Records fetched by their offset, once a database has been read through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "program/inspector/database_source.h"

namespace corvane {

// Fetches records by their offset from a database that has been read through without
// a fault, through a window of the file, so that records fetched in rising order cost
// one read a window.
class RecordFetcher {
 public:
  explicit RecordFetcher(DatabaseSource& source);
  // The record (text record or stored line) that starts at offset, with its CR; valid
  // until the next call. Throws DatabaseReadError when no CR ends it within the file
  // (the file changed since it was read).
  std::string_view Fetch(std::int64_t offset);

 private:
  DatabaseSource& source_;
  std::vector<char> window_;
  std::int64_t window_offset_ = 0;
  std::size_t window_size_ = 0;
};

}  // namespace corvane
