// The choice of a file's separator, one byte at a time over its first lines.
#include "program/records/field_separator.h"

#include <cstddef>

#include "program/records/record_framing.h"
#include "program/records/spreadsheet_number.h"
#include "program/records/utf16_input.h"

namespace corvane {

bool IsNumberField(std::string_view field) {
  return SpreadsheetNumberForm(field) != SpreadsheetNumber::kNone;
}

// A line counts for a separator when its first field is a number ended by that
// separator. An unquoted one counts at once. A quoted one counts only if the rest of
// the line is well quoted: otherwise the line is taken as it is, and its first field,
// quotes included, is no number.
SeparatorChoice::State SeparatorChoice::Step(std::size_t k, char c) {
  const char separator = kFieldSeparators[k];
  std::string& field = fields_[k];
  // The first field so far, with c: still possibly a number?
  auto keep = [&field](char byte) {
    if (!MayBeInSpreadsheetNumber(byte) || field.size() == kMaxSpreadsheetNumberSize) return false;
    field += byte;
    return true;
  };
  auto number_ends = [&field](State then) {
    const bool number = IsNumberField(field);
    field.clear();
    return number ? then : State::kNo;
  };
  switch (states_[k]) {
    case State::kStart:
      field.clear();
      if (c == '"') return State::kQuoted;
      if (c == separator) return State::kNo;
      return keep(c) ? State::kField : State::kNo;
    case State::kField:
      if (c == separator) return number_ends(State::kYes);
      return keep(c) ? State::kField : State::kNo;
    case State::kQuoted:
      if (c == '"') return State::kQuotedClosing;
      return keep(c) ? State::kQuoted : State::kNo;
    case State::kQuotedClosing:
      // A doubled quote puts a '"' into the field's text: no number.
      if (c != separator) return State::kNo;
      return number_ends(State::kFieldStart);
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
  return states_[k];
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
    fields_[k].clear();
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
      states_[k] = Step(k, c);
      decided = decided && (states_[k] == State::kYes || states_[k] == State::kNo);
    }
    ++i;
    if (decided) {
      // Nothing more of this line matters.
      i = static_cast<std::size_t>(FindLineEnd(text.data() + i, text.data() + text.size()) -
                                   text.data());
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
  // The order in which tied separators win: ';', the tab, ','.
  constexpr std::array<std::size_t, kFieldSeparators.size()> kTieOrder = {0, 2, 1};
  std::size_t best = kTieOrder[0];
  for (const std::size_t k : kTieOrder) {
    if (counts[k] > counts[best]) best = k;
  }
  return kFieldSeparators[best];
}

}  // namespace corvane
