// Quoted fields and other separators turned into a record line.
#include "program/records/quoted_fields.h"

#include <cstddef>

namespace corvane {
namespace {

// The line as it is, its separators made ';'.
void TakeAsItIs(std::string_view line, char separator, std::string& out) {
  out.assign(line);
  if (separator == kRecordSeparator) return;
  for (char& c : out) {
    if (c == separator) c = kRecordSeparator;
  }
}

// Appends text, a field's text or part of it, to out, each ';' in it made
// kCellSemicolon.
void AppendCellText(std::string_view text, std::string& out) {
  const std::size_t from = out.size();
  out.append(text);
  for (std::size_t i = from; i < out.size(); ++i) {
    if (out[i] == kRecordSeparator) out[i] = kCellSemicolon;
  }
}

}  // namespace

void UnquoteFields(std::string_view line, char separator, std::string& out) {
  out.clear();
  const std::size_t size = line.size();
  // i is always where a field starts.
  std::size_t i = 0;
  while (i < size) {
    if (line[i] != '"') {
      // An unquoted field, up to and including its separator.
      std::size_t end = line.find(separator, i);
      if (end == std::string_view::npos) end = size;
      // In a ';' file the field's ';' would have ended it.
      AppendCellText(line.substr(i, end - i), out);
      if (end == size) break;
      out += kRecordSeparator;
      i = end + 1;
      continue;
    }
    // A quoted field: its text runs to the next quote that is not doubled.
    std::size_t from = i + 1;
    for (;;) {
      const std::size_t quote = line.find('"', from);
      if (quote == std::string_view::npos) return TakeAsItIs(line, separator, out);
      AppendCellText(line.substr(from, quote - from), out);
      if (quote + 1 < size && line[quote + 1] == '"') {
        out += '"';
        from = quote + 2;
        continue;
      }
      i = quote + 1;
      break;
    }
    if (i == size) break;
    if (line[i] != separator) return TakeAsItIs(line, separator, out);
    out += kRecordSeparator;
    ++i;
  }
}

QuotesAtEnd QuotesAtLineEnd(std::string_view line, char separator, bool in_quotes) {
  const std::size_t size = line.size();
  // i is always where a field starts, or (in_quotes) where a quoted field's text goes on.
  std::size_t i = 0;
  while (i < size || in_quotes) {
    if (!in_quotes) {
      if (line[i] != '"') {
        const std::size_t end = line.find(separator, i);
        if (end == std::string_view::npos) return QuotesAtEnd::kClosed;
        i = end + 1;
        continue;
      }
      ++i;
    }
    in_quotes = false;
    // Within a quoted field: its text runs to the next quote that is not doubled.
    for (;;) {
      const std::size_t quote = line.find('"', i);
      if (quote == std::string_view::npos) return QuotesAtEnd::kOpen;
      if (quote + 1 < size && line[quote + 1] == '"') {
        i = quote + 2;
        continue;
      }
      i = quote + 1;
      break;
    }
    if (i == size) return QuotesAtEnd::kClosed;
    if (line[i] != separator) return QuotesAtEnd::kBadClose;
    ++i;
  }
  return QuotesAtEnd::kClosed;
}

}  // namespace corvane
