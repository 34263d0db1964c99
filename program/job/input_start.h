// The start of a job's input, looked at before the job touches any file: a spreadsheet
// file picked by mistake for its text export, and the separator that the first lines
// of a text file show.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "program/platform/file_system.h"

namespace corvane {

// Why a job refuses a spreadsheet file, after "cannot compile '<path>': ".
inline constexpr char kSpreadsheetReason[] =
    "it is a spreadsheet file, not text; save it as CSV or as Unicode text";

// Of an input that cannot be read twice (a pipe), what is read to look at its first
// lines is held to be read again, up to about this many bytes: its separator is chosen
// from the lines that lie within them.
inline constexpr std::size_t kInputLookAheadBytes = std::size_t{1} << 20;

struct InputStart {
  // An OpenDocument or Office Open XML file (a ZIP archive) or an Excel 97-2003 file.
  bool spreadsheet = false;
  // The separator of the fields (SeparatorChoice over the first lines): ';', ',' or
  // '\t'. Not looked for in a spreadsheet file.
  char separator = ';';
};

// True when start, the first bytes of a file (eight, or all of a shorter one), are
// those of a ZIP archive ("PK\3\4") or of an OLE2 compound file (D0 CF 11 E0 A1 B1 1A
// E1), as spreadsheet files are.
bool IsSpreadsheetStart(std::string_view start);

// Reads the start of input, opened from path through fs, and leaves in input the file
// to read the job from, at its first byte: the same file, with what was read held and
// handed out again, or, for a regular file whose first lines were longer than
// kInputLookAheadBytes, the file opened again.
InputStart LookAtInputStart(FileSystem& fs, const std::string& path,
                            std::unique_ptr<SequentialFile>& input);

// What the console says of an input read with separator (',' or '\t').
std::string SeparatorNote(char separator);

}  // namespace corvane
