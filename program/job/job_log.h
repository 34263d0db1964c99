// ERRORS.LOG: the report of one job. Windows-1252 text, CR LF line ends; the only
// place that knows its layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "program/platform/file_system.h"
#include "program/platform/locale_format.h"
#include "program/platform/output_file.h"

namespace corvane {

inline constexpr char kLogFileName[] = "ERRORS.LOG";

class JobLog {
 public:
  // REQUIRES: locale outlives the log.
  explicit JobLog(const Locale& locale) : locale_(locale) {}

  // Creates the log at path empty, through fs, in place of an existing one, which
  // stays where the new one cannot be created and the system allows.
  void Create(FileSystem& fs, const std::string& path);
  bool is_open() const { return file_.is_open(); }

  void WriteHeader(const std::string& job_path, bool version3, bool encrypt);
  // The entry of a rejected line: record_line, then tail, between the quotes.
  void WriteRejection(std::int64_t record_number, std::string_view message,
                      std::string_view record_line, std::string_view tail = {});
  void WriteCancel();
  void WriteCompletion(std::int64_t records_processed, std::int64_t records_omitted);
  // The end of a job that accepted no record: status is the text that says so.
  void WriteEnd(std::string_view status);
  // The end of a failed job: reason is the failure's text without "Error: ".
  void WriteFailure(std::string_view reason);

  void Close();
  void Abandon() noexcept { file_.Abandon(); }

 private:
  const Locale& locale_;
  OutputFile file_;
};

}  // namespace corvane
