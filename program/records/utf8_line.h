// Input lines typed in UTF-8: recognised and turned into the Windows-1252 bytes the
// rest of the record pipeline works on.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// True when line is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF) and holds at least one multi-byte sequence.
bool IsMultiByteUtf8(std::string_view line);

// Converts a line for which IsMultiByteUtf8 holds to Windows-1252 in place: U+FEFF
// (byte-order mark) and characters without a Windows-1252 form are dropped. Any other
// line is Windows-1252 already and stays as it is. Returns whether the line was
// converted. Never allocates: the result is never longer than the line.
bool ConvertUtf8LineToWindows1252(std::string& line);

// UTF-8 text (a path as Windows gives it to the program) in Windows-1252: a character
// that Windows-1252 lacks becomes "?", as does a byte that starts no well-formed
// sequence (with the continuation bytes behind it).
std::string Windows1252Text(std::string_view text);

}  // namespace corvane
