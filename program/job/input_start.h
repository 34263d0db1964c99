// The start of a job's input, looked at before the job touches any file: a file that is
// no text list (a spreadsheet picked by mistake for its text export, an archive, a
// compiled database), and the separator that the first lines of a text file show.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "program/platform/file_system.h"

namespace corvane {

// Why a job refuses an input that is no text list, after "cannot compile '<path>': ".
inline constexpr char kSpreadsheetReason[] =
    "it is a spreadsheet in a form that is not read (such as .fods or Gnumeric's); only "
    ".xlsx, .xlsm and .ods spreadsheets are read: save it as one of them, or as CSV or as "
    "Unicode text";
inline constexpr char kOfficeDocumentReason[] =
    "it is an office document, not text; save the list as CSV or as Unicode text";
inline constexpr char kZipReason[] = "it is a ZIP archive: take the text file out of it first";
inline constexpr char kGzipReason[] =
    "it is gzip-compressed data, not text: decompress the file first";
inline constexpr char kCompressedReason[] =
    "it is compressed data, not text: decompress the file first";
inline constexpr char kUtf32Reason[] = "it is UTF-32 text; save it as UTF-8 or UTF-16";
inline constexpr char kCompiledDatabaseReason[] = "it is a compiled database, not a text list";

// The input's first bytes that tell whether it is text: what a refusal goes by is in
// them, and they are read before any file is touched.
inline constexpr std::size_t kInputStartBytes = std::size_t{64} << 10;

// Of an input that cannot be read twice (a pipe), what is read to look at its first
// lines is held to be read again, up to about this many bytes: its separator is chosen
// from the lines that lie within them.
inline constexpr std::size_t kInputLookAheadBytes = std::size_t{1} << 20;

struct InputStart {
  // Why the input is refused (one of the reasons above), or empty for text.
  std::string_view refusal;
  // The separator of the fields (SeparatorChoice over the first lines): ';', ',' or
  // '\t'. Not looked for in a refused input.
  char separator = ';';
  // The input is a spreadsheet workbook (IsWorkbookStart): its sheet's rows are read
  // by the workbook reader, which refuses what it cannot read.
  bool workbook = false;
};

// Whether an input that starts with start (its first kInputStartBytes) is a workbook
// for the workbook reader: a ZIP archive whose entries are those of an OpenDocument
// spreadsheet or an Office Open XML workbook (or of an office file whose parts lie
// beyond start), or an OLE2 compound file (an Excel 97-2003 workbook or a
// password-protected one, which the reader tells apart and refuses).
bool IsWorkbookStart(std::string_view start);

// Why an input that starts with start is refused, or empty (text, or a workbook that
// IsWorkbookStart tells): start is the file's first kInputStartBytes (all of a shorter
// file). By content alone, never by name:
// - a spreadsheet or other office document that is not read: a ZIP archive whose
//   entries are those of another OpenDocument or Office Open XML document, an XML file
//   whose root is an office:document (flat OpenDocument, .fods) or a gnm:Workbook;
// - a Gnumeric file (gzip-compressed XML whose root is a gnm:Workbook);
// - any other ZIP archive; other gzip data, bzip2, xz, zstd, 7z and RAR data;
// - UTF-32 text, by its byte-order mark;
// - a compiled version 3 database, by its header.
std::string_view InputRefusal(std::string_view start);

// Reads the start of input, opened from path through fs, and leaves in input the file
// to read the job from, at its first byte: the same file, with what was read held and
// handed out again, or, for a regular file whose first lines were longer than
// kInputLookAheadBytes, the file opened again. keep_going, where given, is called
// after every kInputLookAheadBytes read (a file without line ends is read to its end;
// a pipe's reads serve the job themselves while they wait); once it returns false the
// look ends by throwing WaitCancelled.
InputStart LookAtInputStart(FileSystem& fs, const std::string& path,
                            std::unique_ptr<SequentialFile>& input,
                            const std::function<bool()>& keep_going = {});

// What the console says of an input read with separator (',' or '\t').
std::string SeparatorNote(char separator);

}  // namespace corvane
