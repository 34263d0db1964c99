// Where each record of the input ends: the one definition of line ends (CR, LF, CR LF),
// of the longest line, and of a quoted cell that goes on over line ends. The line
// reader, the blocks handed to the workers, both passes and the workers take every
// record end from here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/records/validate_record.h"

namespace corvane {

// The sizes the framing works with. Tests set them to a few bytes, so that records end
// at every place of a read and of a block.
struct FramingLimits {
  // The bytes the reader asks the system for at a time, once the input has proved that
  // long (the first read is smaller).
  std::size_t read_size = std::size_t{1} << 20;
  // A block: about this many bytes of input, cut after its last whole record, are
  // handed to a worker at once.
  std::size_t block_size = std::size_t{256} << 10;
  // The longest line, and the longest record, in bytes without its end. A longer line
  // is held only up to max_line + 1 bytes, which the rules reject as too long.
  std::size_t max_line = kMaxLineLength;
  // The most lines one record spans.
  std::size_t max_record_lines = 256;
};

// The first CR or LF in [p, end), or end.
const char* FindLineEnd(const char* p, const char* end);

// The start of the line after the one whose end (its CR LF, CR or LF) is at
// text[end], or text.size() where the text ends there.
inline std::size_t NextLineStart(std::string_view text, std::size_t end) {
  if (end == text.size()) return end;
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
  return end + 1;
}

// Calls take(line) for each line of a record's text, split at its line ends.
template <typename Take>
void ForEachLineOf(std::string_view record, Take take) {
  for (std::size_t at = 0;;) {
    const auto end = static_cast<std::size_t>(
        FindLineEnd(record.data() + at, record.data() + record.size()) - record.data());
    take(record.substr(at, end - at));
    if (end == record.size()) return;
    at = NextLineStart(record, end);
  }
}

// Whether a record's text spans more than one line.
inline bool SpansLines(std::string_view record) {
  return FindLineEnd(record.data(), record.data() + record.size()) != record.data() + record.size();
}

// The text the rules read of a record over several lines, in place: each line converted
// from UTF-8 on its own (ConvertUtf8LineToWindows1252), each line end one space. False,
// leaving record as it is, for a record of one line. scratch is a working buffer.
bool JoinRecordLines(std::string& record, std::string& scratch);

// One record within a text: its bytes are [start, end) (the line ends between its
// lines included, its own end not), and the next record starts at next.
struct RecordSpan {
  std::size_t end = 0;
  std::size_t next = 0;
};

// The record rule of a file read with one separator. A record is one line, unless the
// line ends inside a quoted field (UnquoteFields): the record then goes on over the
// line end until its quoted fields close at the end of a later line, within
// max_record_lines lines and max_line bytes (each line end counted as the one space
// it becomes), no following line starting like a record (StartsLikeRecord) or being
// longer than max_line. Otherwise (a bound, the end of the input, or a closing quote
// followed by other text) the first line alone is the record.
class RecordFraming {
 public:
  RecordFraming(char separator, const FramingLimits& limits)
      : separator_(separator), limits_(limits) {}

  char separator() const { return separator_; }
  const FramingLimits& limits() const { return limits_; }

  // The record that starts at text[at], whose first line ends at text[line_end]
  // (FindLineEnd). more: text may go on after its end; where the record is not told
  // by what text holds, empty. Without more, the text ends with the input.
  std::optional<RecordSpan> RecordFrom(std::string_view text, std::size_t at, std::size_t line_end,
                                       bool more) const;
  // RecordFrom, the first line's end found here.
  std::optional<RecordSpan> RecordAt(std::string_view text, std::size_t at, bool more) const {
    const char* const data = text.data();
    return RecordFrom(text, at,
                      static_cast<std::size_t>(FindLineEnd(data + at, data + text.size()) - data),
                      more);
  }
  // Drops what was learnt of the lines of a text: due before RecordFrom is given a text
  // whose bytes differ from the one before (ForEachRecord and WholeRecordsEnd do it).
  void Forget() const { open_lines_.Clear(); }
  // The end of the records at the start of text (which starts a record) that text
  // tells whatever follows it; 0 where it tells none. Splitting text[0, end) with
  // ForEachRecord then gives those records, as the whole input would.
  std::size_t WholeRecordsEnd(std::string_view text) const;
  // Calls take(record, next) for each record of text, which ends with the input or with
  // the end of a record (WholeRecordsEnd); next is where the record after it starts.
  template <typename Take>
  void ForEachRecord(std::string_view text, Take take) const {
    Forget();
    // A line that ends before the next quote that opens a field is a record alone.
    std::size_t open = NextOpeningQuote(text, 0);
    for (std::size_t at = 0; at < text.size();) {
      if (open < at) open = NextOpeningQuote(text, at);
      const auto line_end = static_cast<std::size_t>(
          FindLineEnd(text.data() + at, text.data() + text.size()) - text.data());
      const RecordSpan span = line_end < open ? RecordSpan{line_end, NextLineStart(text, line_end)}
                                              : *RecordFrom(text, at, line_end, false);
      take(text.substr(at, span.end - at), span.next);
      at = span.next;
    }
  }

  // Whether line starts like a record: its first field, quotes taken off and spaces
  // trimmed, a number as the separator choice counts one, followed by the separator.
  bool StartsLikeRecord(std::string_view line) const;

 private:
  // The first '"' of text at or after from that opens a field: at a line's start or
  // right after a separator; text.size() where there is none. A line without one is a
  // record of its own.
  std::size_t NextOpeningQuote(std::string_view text, std::size_t from) const;
  // The start of one of the last lines of text whose end is told, where that line
  // starts like a record and so starts one whatever the lines before it; 0 where none
  // of the few lines looked at does.
  std::size_t RecordStartNearEnd(std::string_view text) const;

  // Consecutive lines of the text at work found to go on inside a quoted field, none
  // starting like a record nor longer than the most. Each record whose first line ends
  // inside a quoted field looks at the lines after it; where many lines each open a
  // field again, this keeps each line from being read again for every record before
  // it, so that a look-ahead costs a search, not 256 lines.
  struct OpenLines {
    // Line k starts at starts[k] and the next after it at starts[k + 1]; joined[k] is
    // the bytes of lines 0..k, each with the space its line end becomes.
    std::vector<std::size_t> starts;
    std::vector<std::size_t> joined;
    void Clear() {
      starts.clear();
      joined.clear();
    }
  };

  char separator_;
  FramingLimits limits_;
  mutable OpenLines open_lines_;
};

}  // namespace corvane
