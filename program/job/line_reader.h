// The job's input as lines: a read-ahead over the input file, split at line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "program/platform/file_system.h"

namespace corvane {

// The first CR or LF in [p, end), or end.
const char* FindLineEnd(const char* p, const char* end);

class LineReader {
 public:
  // Bytes read from the input at a time.
  static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 20;

  explicit LineReader(std::size_t block_size = kDefaultBlockSize) : block_size_(block_size) {}

  // Starts reading file from its beginning. REQUIRES: file stays open while it is read.
  void Start(SequentialFile& file);
  // True when every input byte has been consumed.
  bool AtEnd();
  // Reads the next line into line, without its end. A line ends at CR LF, at a lone CR
  // or at a lone LF; the end is consumed. At the end of the input, line is empty.
  void ReadLine(std::string& line);
  // Input bytes consumed so far.
  std::int64_t position() const { return position_; }

 private:
  // Reads the next block; false at the end of the file.
  bool Refill();

  std::size_t block_size_;
  SequentialFile* file_ = nullptr;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::int64_t position_ = 0;
  bool at_eof_ = false;
};

}  // namespace corvane
