// Writes ERRORS.LOG block by block.
#include "program/job/job_log.h"

#include "program/platform/program_environment.h"
#include "program/records/utf8_line.h"

namespace corvane {
namespace {
constexpr std::string_view kEol = "\r\n";
// Entries go out in several small writes each, which this 65,536-byte buffer gathers before they
// reach the system.
constexpr std::size_t kLogBufferSize = std::size_t{1} << 16;
}  // namespace

void JobLog::Create(FileSystem& fs, const std::string& path) {
  file_ = OutputFile(fs.CreateReplacing(path), kLogBufferSize);
  // Set only after the file has been created without an exception, and kept through Close, so
  // created() still answers once is_open() no longer does.
  created_ = true;
}

void JobLog::WriteHeader(const std::string& job_path, bool version3, bool encrypt,
                         std::string_view sheet) {
  // The path as the system gave it: on Windows UTF-8, which the log's Windows-1252
  // shows as far as it can; elsewhere bytes, written as they are.
  std::string text = "File: " + (kPathsAreUtf8 ? Windows1252Text(job_path) : job_path) + "\r\n";
  // A sheet's name is UTF-8 on every system.
  if (!sheet.empty()) text += "Sheet: " + Windows1252Text(sheet) + "\r\n";
  text += "\r\n";
  text += "Compiled for version ";
  text += version3 ? "3" : "1";
  text += " database ";
  text += encrypt ? "with" : "without";
  text += " encryption.\r\n\r\n";
  text += "Job started at " + locale_.TimeStamp() + ".\r\n\r\n\r\n\r\n";
  file_.Write(text);
  file_.Flush();
  // The note writes through the system handle, past file_'s buffer, so it is armed only after the
  // flush; earlier, its text could land ahead of the header.
  forced_end_note_.emplace(file_.SystemHandle(), kForcedEndText);
}

void JobLog::WriteRejection(std::int64_t record_number, std::string_view message,
                            std::string_view record_line, std::string_view tail) {
  file_.Write("Record ");
  file_.Write(FormatRecordNumber(record_number, locale_.ThousandsSeparator()));
  file_.Write(": ");
  file_.Write(message);
  file_.Write("\r\n\"");
  // The line goes in byte for byte: quotes inside it are not doubled.
  file_.Write(record_line);
  if (!tail.empty()) file_.Write(tail);
  file_.Write("\"\r\n\r\n");
}

void JobLog::WriteCancel(const std::string& time_stamp) {
  // After a rejection, which ends with one blank line, these two line ends leave three blank lines
  // before the ending.
  WriteEnding("\r\n\r\nJob canceled at " + time_stamp + ".\r\n");
}

void JobLog::WriteCompletion(std::int64_t records_processed, std::int64_t records_omitted) {
  std::string text = "\r\n\r\nJob completed at " + locale_.TimeStamp() + ".\r\n\r\n";
  text += FormatCount(records_processed, locale_.ThousandsSeparator());
  text += " records processed; ";
  // Plain digits, without the thousands separator the processed count is given: 1234 is written as
  // 1234.
  text += std::to_string(records_omitted);
  text += " records omitted due to errors.";
  text += kEol;
  WriteEnding(text);
}

void JobLog::WriteEnd(std::string_view status) {
  std::string text = "\r\n\r\nJob ended at " + locale_.TimeStamp() + ".\r\n\r\n";
  text += status;
  text += kEol;
  WriteEnding(text);
}

void JobLog::WriteFailure(std::string_view reason) {
  std::string text = "\r\n\r\nJob failed at " + locale_.TimeStamp() + ".\r\n\r\n";
  text += reason;
  text += kEol;
  WriteEnding(text);
}

void JobLog::WriteEnding(const std::string& text) {
  // Disarmed before the write, since a forced end during or after it could otherwise add its text
  // behind the ending.
  forced_end_note_.reset();
  file_.Write(text);
}

void JobLog::Close() {
  // The note holds file_'s handle, so it must go before the handle is closed; after a written
  // ending it is already empty and this does nothing.
  forced_end_note_.reset();
  file_.Close();
}

}  // namespace corvane
