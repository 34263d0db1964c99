// The job's input as lines: a read-ahead over the input file, split at line ends. An
// input that starts with a UTF-16 byte-order mark is turned into UTF-8 ahead of the
// splitting, so that its lines go the way of UTF-8 lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "program/platform/file_system.h"
#include "program/platform/line_aligned_bytes.h"
#include "program/records/utf16_input.h"

namespace corvane {

// The first CR or LF in [p, end), or end.
const char* FindLineEnd(const char* p, const char* end);

class LineReader {
 public:
  // Bytes read from the input at a time, once the input has proved that long: the
  // first read takes kFirstBlockSize, and each further read twice the one before, up
  // to the block size, so that a small input never gets a large buffer.
  static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 20;
  static constexpr std::size_t kFirstBlockSize = std::size_t{16} << 10;

  explicit LineReader(std::size_t block_size = kDefaultBlockSize);

  // Starts reading file from its beginning. REQUIRES: file stays open while it is read.
  void Start(SequentialFile& file);
  // A line longer than max_line bytes is held only up to its first max_line + 1 bytes;
  // the rest of it is read and dropped. kMaxLineLength unless set.
  void set_max_line(std::size_t max_line) { max_line_ = max_line; }
  // Called before every read while the rest of an overlong line is dropped (an endless
  // line may take its time): false stops the reading as if the input had ended there.
  void set_while_skipping(std::function<bool()> go_on) { while_skipping_ = std::move(go_on); }
  // True when every input byte has been consumed.
  bool AtEnd();
  // Reads the next line into line, without its end. A line ends at CR LF, at a lone CR
  // or at a lone LF; the end is consumed. At the end of the input, line is empty. Of a
  // line longer than the most, line holds the first most + 1 bytes (set_max_line).
  void ReadLine(std::string& line);
  // ReadLine, appending the line to out instead.
  void AppendLine(std::string& out);
  // Drops the rest of the current line and its end (as AppendLine would take them);
  // returns the bytes of text dropped.
  std::int64_t SkipLine();
  // Drops an LF that comes next (the second half of a CR LF whose CR has been taken);
  // returns the bytes dropped (0 or 1).
  std::int64_t SkipLineFeed();
  // Appends the text not read yet of the current block (up to the block size), or its
  // first most bytes, to out, whole lines or not, and moves on; false, leaving out as
  // it is, at the end of the input.
  bool TakeText(std::string& out, std::size_t most = std::string::npos);
  // True once while_skipping_ stopped the reading.
  bool stopped() const { return stopped_; }
  // True once the first block showed a UTF-16 input, whose lines are decoded text.
  bool decodes_utf16() const { return utf16_.has_value(); }
  // Input bytes consumed so far; within a block of decoded UTF-16, in proportion to the
  // text consumed.
  std::int64_t position() const;

 private:
  // Reads the next block of text; false at the end of the file, or once stopped.
  bool Refill();
  // Refill while an overlong line is dropped: asks while_skipping_ first.
  bool RefillWhileSkipping();
  // Fills buffer_ with the next block of text: the input's bytes as they are or, for a
  // UTF-16 input, their UTF-8 form. Returns the block's size and sets input_bytes to
  // the input bytes it took; both are 0 at the end of the input, and a block may be
  // empty before it.
  std::size_t ReadTextBlock(std::int64_t& input_bytes);

  std::size_t block_size_;
  // The size of the next read.
  std::size_t next_block_size_ = 0;
  SequentialFile* file_ = nullptr;
  // The input's bytes are read into bytes_, from a cache line's start on, as input
  // blocks lie in the system's cache. bytes_size_ is its size, grown as the reads grow.
  LineAlignedBytes bytes_;
  std::size_t bytes_size_ = 0;
  // The text of the current block: in bytes_ as read or, for a UTF-16 input, in
  // decoded_. Text from begin_ to end_ is still to be read. It came from the
  // block_input_size_ input bytes that follow the first block_input_start_.
  const char* text_ = nullptr;
  std::string decoded_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::int64_t block_input_start_ = 0;
  std::int64_t block_input_size_ = 0;
  bool at_eof_ = false;
  // Set when while_skipping_ said to stop: the input counts as ended.
  bool stopped_ = false;
  std::size_t max_line_;
  std::function<bool()> while_skipping_;
  // Set once the input's first bytes have been looked at for a byte-order mark.
  bool encoding_known_ = false;
  // Reads of a UTF-16 input go to raw_ and through the decoder.
  std::optional<Utf16Decoder> utf16_;
  std::string raw_;
};

}  // namespace corvane
