// The job's input as records: a read-ahead over the input file, cut into blocks of whole
// records and split into records by the record framing. An input that starts with a
// UTF-16 byte-order mark is turned into UTF-8 ahead of the framing, so that its records
// go the way of UTF-8 ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "program/platform/file_system.h"
#include "program/platform/line_aligned_bytes.h"
#include "program/records/quoted_fields.h"
#include "program/records/record_framing.h"
#include "program/records/utf16_input.h"

namespace corvane {

// Where a block of records lies in the input.
struct RecordBlock {
  // The input position of the block's first byte, and the one after its last record.
  std::int64_t input_start = 0;
  std::int64_t input_end = 0;
  // The block's bytes of text.
  std::size_t size = 0;
  // The block's text is the input's bytes as they are: an offset in it is one in the
  // input. Otherwise (decoded UTF-16, or a line held in part) positions within it are
  // in proportion.
  bool exact = true;
  // The input ends with the block.
  bool last = false;
  // The input position of the block's text offset offset.
  std::int64_t Position(std::size_t offset) const {
    if (offset >= size) return input_end;
    if (exact) return input_start + static_cast<std::int64_t>(offset);
    return input_start + (input_end - input_start) * static_cast<std::int64_t>(offset) /
                             static_cast<std::int64_t>(size);
  }
};

class LineReader {
 public:
  // The first read takes kFirstReadSize, and each further read twice the one before, up
  // to FramingLimits::read_size, so that a small input never gets a large buffer.
  static constexpr std::size_t kFirstReadSize = std::size_t{16} << 10;

  explicit LineReader(const FramingLimits& limits = FramingLimits());

  // Starts reading file from its beginning, its records framed by the rule of a file read
  // with separator. REQUIRES: file stays open while it is read.
  void Start(SequentialFile& file, char separator = kRecordSeparator);
  // Called before every read while the rest of an overlong line is dropped (an endless
  // line may take its time): false stops the reading as if the input had ended there.
  void set_while_skipping(std::function<bool()> go_on) { while_skipping_ = std::move(go_on); }
  // True when every record has been read.
  bool AtEnd();
  // Reads the next record into record: its text without its end, the line ends between
  // its lines as the input has them. Of a line longer than FramingLimits::max_line,
  // only the first max_line + 1 bytes are held. At the end of the input, record is
  // empty.
  void ReadRecord(std::string& record);
  // ReadRecord, appending the record to out instead.
  void AppendRecord(std::string& out);
  // The next block of whole records, into out (its contents replaced): the records not
  // read yet, about FramingLimits::block_size bytes of them, with their ends as the
  // input has them, so that RecordFraming::ForEachRecord splits them. A line too long to
  // hold is the block alone, held in part and given a line end of its own. False at the
  // end of the input. Not to be mixed with ReadRecord.
  bool TakeRecords(std::string& out, RecordBlock& block);
  // Appends the text not read yet of the current read (or its first most bytes) to out,
  // whole records or not, and moves on; false, leaving out as it is, at the end of the
  // input. For a look at the input's start, not for its records.
  bool TakeText(std::string& out, std::size_t most = std::string::npos);
  // True once while_skipping_ stopped the reading.
  bool stopped() const { return stopped_; }
  // True once the first read showed a UTF-16 input, whose records are decoded text.
  bool decodes_utf16() const { return utf16_.has_value(); }
  // The input position after the records read so far (ReadRecord).
  std::int64_t position() const { return block_.Position(block_at_); }
  const RecordFraming& framing() const { return framing_; }

 private:
  // The start of the first line of text longer than FramingLimits::max_line, or npos.
  std::size_t LongLineStart(std::string_view text) const;
  // Drops the rest of the current line and its end; returns the input text dropped.
  std::int64_t SkipLine();
  // Drops an LF that comes next (the second half of a CR LF whose CR has been taken);
  // returns the bytes dropped (0 or 1).
  std::int64_t SkipLineFeed();
  // Input bytes consumed so far; within a read of decoded UTF-16, in proportion to the
  // text consumed.
  std::int64_t consumed() const;
  // Reads the next text; false at the end of the file, or once stopped.
  bool Refill();
  // Refill while an overlong line is dropped: asks while_skipping_ first.
  bool RefillWhileSkipping();
  // Fills the read buffer with the input's next bytes as they are or, for a UTF-16
  // input, their UTF-8 form. Returns the text's size and sets input_bytes to the input
  // bytes it took; both are 0 at the end of the input, and the text may be empty
  // before it.
  std::size_t ReadText(std::int64_t& input_bytes);

  RecordFraming framing_;
  // The size of the next read.
  std::size_t next_read_size_ = 0;
  SequentialFile* file_ = nullptr;
  // The input's bytes are read into bytes_, from a cache line's start on, as the input
  // lies in the system's cache. bytes_size_ is its size, grown as the reads grow.
  LineAlignedBytes bytes_;
  std::size_t bytes_size_ = 0;
  // The text of the current read: in bytes_ as read or, for a UTF-16 input, in
  // decoded_. Text from begin_ to end_ is still to be taken. It came from the
  // read_input_size_ input bytes that follow the first read_input_start_.
  const char* text_ = nullptr;
  std::string decoded_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::int64_t read_input_start_ = 0;
  std::int64_t read_input_size_ = 0;
  bool at_eof_ = false;
  // Set when while_skipping_ said to stop: the input counts as ended.
  bool stopped_ = false;
  std::function<bool()> while_skipping_;
  // Set once the input's first bytes have been looked at for a byte-order mark.
  bool encoding_known_ = false;
  // Reads of a UTF-16 input go to raw_ and through the decoder.
  std::optional<Utf16Decoder> utf16_;
  std::string raw_;
  // The text taken after the last whole record of the block before, and the input
  // position where the next block starts.
  std::string carried_;
  std::int64_t handed_ = 0;
  // ReadRecord's block and where it stands in it.
  std::string block_text_;
  RecordBlock block_;
  std::size_t block_at_ = 0;
};

}  // namespace corvane
