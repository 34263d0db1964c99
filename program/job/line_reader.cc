// The line reader of the job's input.
#include "program/job/line_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace corvane {

// Turns a file's bytes into text and hands that out as pieces, as blocks of whole records or
// record by record. ReadText fills a buffer and decodes UTF-16, Refill makes it the current text,
// and TakeText and the skipping methods move begin_ through it. TakeRecords gathers pieces until a
// record is complete and carries the remainder to its next call; AtEnd and AppendRecord walk
// through such blocks. Start must come first, and text taken directly with TakeText is not counted
// in the blocks' input positions.
LineReader::LineReader(const FramingLimits& limits) : framing_(kRecordSeparator, limits) {}

// Only the limits outlast a new start. The file is kept by pointer, so it must live as long as the
// reading goes on.
void LineReader::Start(SequentialFile& file, char separator) {
  framing_ = RecordFraming(separator, framing_.limits());
  file_ = &file;
  decoded_.clear();
  text_ = nullptr;
  begin_ = end_ = 0;
  read_input_start_ = read_input_size_ = 0;
  at_eof_ = false;
  stopped_ = false;
  encoding_known_ = false;
  utf16_.reset();
  next_read_size_ = std::min(kFirstReadSize, framing_.limits().read_size);
  carried_.clear();
  handed_ = 0;
  block_text_.clear();
  block_ = RecordBlock();
  block_at_ = 0;
}

bool LineReader::Refill() {
  if (stopped_) return false;
  read_input_start_ += read_input_size_;
  read_input_size_ = 0;
  begin_ = end_ = 0;
  // Input may decode to no text, as when a file holds only a UTF-16 mark, so an empty result is
  // not the end; only a read of no bytes is.
  while (end_ == 0 && !at_eof_) {
    std::int64_t input_bytes = 0;
    end_ = ReadText(input_bytes);
    read_input_size_ += input_bytes;
    if (input_bytes == 0) at_eof_ = true;
  }
  return end_ > 0;
}

bool LineReader::RefillWhileSkipping() {
  // Once set, stopped_ makes each later Refill fail until the next Start, so a cancelled skip
  // looks like the end of the input to the callers.
  if (while_skipping_ && !while_skipping_()) stopped_ = true;
  return Refill();
}

std::size_t LineReader::ReadText(std::int64_t& input_bytes) {
  const std::size_t block_size = std::max<std::size_t>(next_read_size_, 1);
  next_read_size_ = std::min(2 * next_read_size_, framing_.limits().read_size);
  if (utf16_) {
    raw_.resize(block_size);
    raw_.resize(file_->Read(raw_.data(), raw_.size()));
    input_bytes = static_cast<std::int64_t>(raw_.size());
    if (raw_.empty()) {
      utf16_->Finish();
      return 0;
    }
  } else {
    // Three bytes tell a byte-order mark, so the first read takes at least three.
    const std::size_t size =
        encoding_known_ ? block_size : std::max(block_size, kUtf8ByteOrderMark.size());
    if (bytes_size_ < size) {
      bytes_ = AllocateLineAligned(size);
      bytes_size_ = size;
    }
    char* bytes = bytes_.get();
    text_ = bytes;
    std::size_t got = file_->Read(bytes, size);
    std::size_t mark = 0;
    if (!encoding_known_) {
      encoding_known_ = true;
      // A pipe may hand over a byte at a time: a start that may be a mark is read whole.
      auto may_be_mark = [&] {
        return got == 1 || (got < kUtf8ByteOrderMark.size() &&
                            kUtf8ByteOrderMark.starts_with(std::string_view(bytes, got)));
      };
      while (got > 0 && got < size && may_be_mark()) {
        const std::size_t more = file_->Read(bytes + got, size - got);
        if (more == 0) break;
        got += more;
      }
      const InputEncoding encoding = DetectInputEncoding(std::string_view(bytes, got));
      if (encoding != InputEncoding::kBytes) {
        utf16_.emplace(encoding == InputEncoding::kUtf16BigEndian);
        raw_.assign(bytes + 2, got - 2);  // the mark is dropped
      } else if (std::string_view(bytes, got).starts_with(kUtf8ByteOrderMark)) {
        // Dropped whatever the first line holds (a mark alone is an empty input); the
        // text's input positions start after it.
        mark = kUtf8ByteOrderMark.size();
        text_ = bytes + mark;
        handed_ = static_cast<std::int64_t>(mark);
      }
    }
    input_bytes = static_cast<std::int64_t>(got);
    if (!utf16_) return got - mark;
  }
  decoded_.clear();
  utf16_->Decode(raw_, decoded_);
  text_ = decoded_.data();
  return decoded_.size();
}

bool LineReader::TakeText(std::string& out, std::size_t most) {
  if (begin_ == end_ && !Refill()) return false;
  // At least one byte is taken even when most is 0, so a true result means progress and the
  // callers' loops end.
  const std::size_t size = std::min(end_ - begin_, std::max<std::size_t>(most, 1));
  out.append(text_ + begin_, size);
  begin_ += size;
  return true;
}

std::int64_t LineReader::consumed() const {
  if (end_ == 0) return read_input_start_ + read_input_size_;
  // Within a buffer the position is in proportion: if 100 input bytes became 50 bytes of text and
  // 25 are taken, 50 input bytes count as consumed. For undecoded bytes the result is exact.
  return read_input_start_ +
         static_cast<std::int64_t>(begin_) * read_input_size_ / static_cast<std::int64_t>(end_);
}

std::size_t LineReader::LongLineStart(std::string_view text) const {
  const char* const data = text.data();
  for (std::size_t at = 0; at < text.size();) {
    const auto end = static_cast<std::size_t>(FindLineEnd(data + at, data + text.size()) - data);
    // Each physical line is measured alone, quotes ignored, so a quoted record of many short lines
    // is not long. A line of exactly max_line bytes still passes.
    if (end - at > framing_.limits().max_line) return at;
    at = NextLineStart(text, end);
  }
  return std::string_view::npos;
}

bool LineReader::TakeRecords(std::string& out, RecordBlock& taken) {
  RecordBlock block;
  out.assign(carried_);
  carried_.clear();
  const FramingLimits& limits = framing_.limits();
  block.exact = !utf16_;
  // The input bytes of the text of a line held in part, the rest of it dropped.
  std::int64_t held_line_bytes = -1;
  // The end of the block's records in out.
  std::size_t whole = 0;
  for (;;) {
    if (!TakeText(out, limits.block_size)) {
      block.last = true;
      whole = out.size();
      break;
    }
    whole = framing_.WholeRecordsEnd(out);
    if (whole != 0) break;
    // No record is told yet: the first line has not ended, or a quoted field in it
    // waits for the lines after it. A line longer than the most is cut here.
    const auto end =
        static_cast<std::size_t>(FindLineEnd(out.data(), out.data() + out.size()) - out.data());
    const bool ends_with_cr = end + 1 == out.size() && out[end] == '\r';
    if ((end == out.size() || ends_with_cr) && end > limits.max_line) {
      held_line_bytes =
          static_cast<std::int64_t>(out.size()) + (ends_with_cr ? SkipLineFeed() : SkipLine());
      whole = out.size();
      break;
    }
  }
  // Known once the first read has passed over any byte-order mark.
  block.input_start = handed_;
  // A line longer than the most is a block alone, held in part, wherever it ends.
  if (whole > limits.max_line) {
    const std::size_t start = LongLineStart(std::string_view(out).substr(0, whole));
    if (start == 0) {
      if (held_line_bytes < 0) {
        const auto end =
            static_cast<std::size_t>(FindLineEnd(out.data(), out.data() + whole) - out.data());
        whole = end == whole ? whole : NextLineStart(std::string_view(out).substr(0, whole), end);
        held_line_bytes = static_cast<std::int64_t>(whole);
        if (whole != out.size()) block.last = false;
      }
      carried_.assign(out, whole);
      out.resize(limits.max_line + 1);
      out += '\n';
      block.exact = false;
      whole = out.size();
    } else if (start != std::string_view::npos) {
      whole = start;
      block.last = false;
    }
  }
  if (whole < out.size()) {
    carried_.assign(out, whole);
    out.resize(whole);
  }
  if (out.empty()) return false;
  block.size = out.size();
  if (utf16_) {
    block.input_end = std::max(handed_, consumed());
  } else {
    block.input_end =
        handed_ + (held_line_bytes >= 0 ? held_line_bytes : static_cast<std::int64_t>(out.size()));
  }
  if (block.last) block.input_end = std::max(block.input_end, consumed());
  handed_ = block.input_end;
  taken = block;
  return true;
}

bool LineReader::AtEnd() {
  if (block_at_ < block_text_.size()) return false;
  // A block that a long line grew gives its room back.
  if (block_text_.capacity() > 2 * framing_.limits().block_size + framing_.limits().max_line) {
    std::string().swap(block_text_);
  }
  block_at_ = 0;
  if (TakeRecords(block_text_, block_)) {
    framing_.Forget();
    return false;
  }
  block_text_.clear();
  block_.size = 0;
  // Input without text (a byte-order mark alone) is read all the same.
  block_.input_end = std::max(block_.input_end, handed_);
  return true;
}

void LineReader::ReadRecord(std::string& record) {
  record.clear();
  AppendRecord(record);
}

void LineReader::AppendRecord(std::string& out) {
  if (AtEnd()) return;
  // The span is used unchecked because blocks are cut at record ends. The line end is not copied,
  // so an empty record adds nothing, just as the end of input does; AtEnd tells them apart.
  const RecordSpan span = *framing_.RecordAt(block_text_, block_at_, false);
  out.append(block_text_, block_at_, span.end - block_at_);
  block_at_ = span.next;
}

// Counts the dropped text with its line end: 5 for "abc" and CR LF, even when a read ends between
// the two. A stop or the end of input returns the count so far.
std::int64_t LineReader::SkipLine() {
  std::int64_t skipped = 0;
  for (;;) {
    if (begin_ == end_ && !RefillWhileSkipping()) return skipped;
    const char* begin = text_ + begin_;
    const char* end = text_ + end_;
    const char* p = FindLineEnd(begin, end);
    skipped += p - begin;
    begin_ += static_cast<std::size_t>(p - begin);
    if (p == end) continue;
    const char terminator = *p;
    ++begin_;
    ++skipped;
    if (terminator == '\r') skipped += SkipLineFeed();
    return skipped;
  }
}

std::int64_t LineReader::SkipLineFeed() {
  if (begin_ == end_) Refill();
  if (begin_ == end_ || text_[begin_] != '\n') return 0;
  ++begin_;
  return 1;
}

}  // namespace corvane
