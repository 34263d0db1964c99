// The separator of a file's fields, chosen from its first lines: ";" unless they show
// that the file is one of commas or tabs, as a spreadsheet exports it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// The lines at the start of a file that choose its separator.
inline constexpr std::int64_t kSeparatorSampleLines = 1024;

// The separators a file may be read with; ';' first, the one that wins a tie.
inline constexpr std::array<char, 3> kFieldSeparators = {';', ',', '\t'};

// Whether a first field (its quotes taken off) counts as a number for the choice of
// the separator: one or more decimal digits.
bool IsNumberField(std::string_view field);

// Takes a file's text as it comes, in pieces of any size, and keeps nothing of it but a
// few states, counts and the start of each line's first field: a line of any length
// costs no memory. For each separator it counts the lines among the first
// kSeparatorSampleLines whose first field, with its quotes taken off as UnquoteFields
// takes them off, is a number as spreadsheets write it (SpreadsheetNumberForm: digits,
// grouped digits, scientific notation, spaces around it allowed) followed by that
// separator. A line may count for several: 4,006,381;Tea counts for ';' and for ','.
class SeparatorChoice {
 public:
  // The file's next text (after a UTF-16 input is decoded): lines end at CR LF, at a
  // lone CR or at a lone LF. A UTF-8 byte-order mark at the very start is passed over.
  void Take(std::string_view text);
  // True once the sample's last line has ended: more text changes nothing.
  bool complete() const { return lines_ >= kSeparatorSampleLines; }
  // The separator with the most such lines. On a tie ';' wins, then the tab, then ','
  // (which a number's group or decimal mark may be): a tab export of grouped numbers,
  // whose lines count for the tab and for ',', is read with tabs. A line not ended yet
  // counts as it stands, as the last line of the file does.
  char Separator() const;
  // The lines ended so far, up to kSeparatorSampleLines.
  std::int64_t lines() const { return lines_; }

 private:
  // Where one separator's reading of the current line stands.
  enum class State : std::uint8_t {
    kStart,          // nothing of the line yet
    kField,          // an unquoted first field, kept in fields_ so far
    kQuoted,         // a quoted first field, its text kept in fields_ so far
    kQuotedClosing,  // a quoted first field, then a quote: closing or doubled
    kFieldStart,     // behind a quoted first field of digits: a field starts
    kUnquoted,       // behind it: within an unquoted field
    kInQuotes,       // behind it: within a quoted field
    kQuoteInQuotes,  // behind it: a quote within a quoted field, closing or doubled
    kYes,            // the line counts, whatever follows
    kNo,             // the line does not count, whatever follows
  };
  // The state of separator k after c.
  State Step(std::size_t k, char c);
  // Whether a line that ends in state counts.
  static bool CountsAtEnd(State state);
  void EndLine();

  std::array<State, kFieldSeparators.size()> states_{};
  // Each separator's first field of the current line so far, quotes taken off; never
  // more than kMaxSpreadsheetNumberSize bytes, past which it is no number.
  std::array<std::string, kFieldSeparators.size()> fields_;
  std::array<std::int64_t, kFieldSeparators.size()> counts_{};
  std::int64_t lines_ = 0;
  // The bytes of a UTF-8 byte-order mark at the start, and whether the start was
  // seen to hold the whole mark or something else.
  std::size_t mark_bytes_ = 0;
  bool mark_checked_ = false;
  bool line_started_ = false;
  // The last byte taken was a CR: an LF right after it ends no further line.
  bool after_cr_ = false;
};

}  // namespace corvane
