// The choice of a file's separator, one byte at a time over its first lines.
#include "program/records/field_separator.h"

#include <cstddef>

namespace corvane {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// A line counts for separator when its first field is digits ended by separator. An
// unquoted one counts at once. A quoted one counts only if the rest of the line is
// well quoted: otherwise the line is taken as it is, and its first field, quotes
// included, is no number.
SeparatorChoice::State SeparatorChoice::Step(State state, char c, char separator) {
  switch (state) {
    case State::kStart:
      if (c == '"') return State::kQuoted;
      return IsDigit(c) ? State::kDigits : State::kNo;
    case State::kDigits:
      if (IsDigit(c)) return State::kDigits;
      return c == separator ? State::kYes : State::kNo;
    case State::kQuoted:
    case State::kQuotedDigits:
      if (IsDigit(c)) return State::kQuotedDigits;
      return c == '"' && state == State::kQuotedDigits ? State::kQuotedClosing : State::kNo;
    case State::kQuotedClosing:
      // A doubled quote puts a '"' into the field's text.
      return c == separator ? State::kFieldStart : State::kNo;
    case State::kFieldStart:
      if (c == '"') return State::kInQuotes;
      return c == separator ? State::kFieldStart : State::kUnquoted;
    case State::kUnquoted:
      return c == separator ? State::kFieldStart : State::kUnquoted;
    case State::kInQuotes:
      return c == '"' ? State::kQuoteInQuotes : State::kInQuotes;
    case State::kQuoteInQuotes:
      if (c == '"') return State::kInQuotes;
      return c == separator ? State::kFieldStart : State::kNo;
    case State::kYes:
    case State::kNo:
      break;
  }
  return state;
}

bool SeparatorChoice::CountsAtEnd(State state) {
  switch (state) {
    case State::kYes:
    case State::kFieldStart:
    case State::kUnquoted:
    case State::kQuoteInQuotes:
      return true;
    default:
      return false;
  }
}

void SeparatorChoice::EndLine() {
  for (std::size_t k = 0; k < states_.size(); ++k) {
    if (CountsAtEnd(states_[k])) ++counts_[k];
    states_[k] = State::kStart;
  }
  ++lines_;
  line_started_ = false;
}

void SeparatorChoice::Take(std::string_view text) {
  // The mark may come in pieces. Bytes that begin it but are not the whole of it start
  // the first line with a byte that is neither a digit nor a quote.
  if (!mark_checked_) {
    while (!text.empty() && mark_bytes_ < kUtf8ByteOrderMark.size() &&
           text.front() == kUtf8ByteOrderMark[mark_bytes_]) {
      text.remove_prefix(1);
      ++mark_bytes_;
    }
    if (mark_bytes_ == kUtf8ByteOrderMark.size()) {
      mark_checked_ = true;
    } else if (!text.empty()) {
      mark_checked_ = true;
      if (mark_bytes_ > 0) {
        states_.fill(State::kNo);
        line_started_ = true;
      }
    }
  }
  std::size_t i = 0;
  while (i < text.size() && !complete()) {
    const char c = text[i];
    if (c == '\n' && after_cr_) {
      after_cr_ = false;
      ++i;
      continue;
    }
    after_cr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      EndLine();
      ++i;
      continue;
    }
    line_started_ = true;
    bool decided = true;
    for (std::size_t k = 0; k < states_.size(); ++k) {
      states_[k] = Step(states_[k], c, kFieldSeparators[k]);
      decided = decided && (states_[k] == State::kYes || states_[k] == State::kNo);
    }
    ++i;
    if (decided) {
      // Nothing more of this line matters.
      const std::size_t end = text.find_first_of("\r\n", i);
      i = end == std::string_view::npos ? text.size() : end;
    }
  }
}

char SeparatorChoice::Separator() const {
  std::array<std::int64_t, kFieldSeparators.size()> counts = counts_;
  if (line_started_ && !complete()) {
    for (std::size_t k = 0; k < states_.size(); ++k) {
      if (CountsAtEnd(states_[k])) ++counts[k];
    }
  }
  std::size_t best = 0;
  bool tie = false;
  for (std::size_t k = 1; k < counts.size(); ++k) {
    if (counts[k] > counts[best]) {
      best = k;
      tie = false;
    } else if (counts[k] == counts[best]) {
      tie = true;
    }
  }
  return tie ? kFieldSeparators[0] : kFieldSeparators[best];
}

}  // namespace corvane
