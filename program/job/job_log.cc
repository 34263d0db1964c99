// Writes ERRORS.LOG block by block.
#include "program/job/job_log.h"

namespace corvane {
namespace {
constexpr std::string_view kEol = "\r\n";
}  // namespace

void JobLog::Create(FileSystem& fs, const std::string& path) {
  fs.DeleteIfPresent(path);
  file_ = OutputFile::Create(fs, path);
}

void JobLog::WriteHeader(const std::string& job_path, bool version3, bool encrypt) {
  std::string text = "File: " + job_path + "\r\n\r\n";
  text += "Compiled for version ";
  text += version3 ? "3" : "1";
  text += " database ";
  text += encrypt ? "with" : "without";
  text += " encryption.\r\n\r\n";
  text += "Job started at " + locale_.TimeStamp() + ".\r\n\r\n\r\n\r\n";
  file_.Write(text);
}

void JobLog::WriteRejection(std::int64_t record_number, std::string_view message,
                            std::string_view record_line) {
  file_.Write("Record ");
  file_.Write(FormatRecordNumber(record_number, locale_.ThousandsSeparator()));
  file_.Write(": ");
  file_.Write(message);
  file_.Write("\r\n\"");
  file_.Write(record_line);
  file_.Write("\"\r\n\r\n");
}

void JobLog::WriteCancel() {
  // A job cancelled before its log was opened (while it waited) has nothing to add.
  if (!is_open()) return;
  file_.Write("\r\n\r\nJob canceled at " + locale_.TimeStamp() + ".\r\n");
}

void JobLog::WriteCompletion(std::int64_t records_processed, std::int64_t records_omitted) {
  std::string text = "\r\n\r\nJob completed at " + locale_.TimeStamp() + ".\r\n\r\n";
  text += FormatCount(records_processed, locale_.ThousandsSeparator());
  text += " records processed; ";
  text += std::to_string(records_omitted);
  text += " records omitted due to errors.";
  text += kEol;
  file_.Write(text);
}

void JobLog::Close() { file_.Close(); }

}  // namespace corvane
