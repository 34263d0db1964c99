// The structural clean-up of an accepted record line: empty fields and runs of spaces
// in the fields behind the barcode removed, and the record's final form with its CR.
#pragma once

#include <cstddef>
#include <string>

namespace corvane {

// In place, in this order: every run of semicolons shrinks to one; one trailing
// semicolon is removed; every run of spaces behind the first semicolon (over the whole
// line when none is left) shrinks to one. The barcode field keeps its spaces and no
// field is trimmed. Only ever shortens the line. The line's first semicolon is at
// separator (line.size() when it has none).
void CleanUpFields(std::string& line, std::size_t separator);

// Removes trailing spaces (0x20 only) and appends one CR, unless the line is empty.
void TerminateRecord(std::string& line);

}  // namespace corvane
