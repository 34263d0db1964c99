// ERRORS.LOG: the report of one job. Windows-1252 text, CR LF line ends; the only
// place that knows its layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "program/platform/file_system.h"
#include "program/platform/last_resort_removal.h"
#include "program/platform/locale_format.h"
#include "program/platform/output_file.h"

namespace corvane {

inline constexpr char kLogFileName[] = "ERRORS.LOG";
// What a program ended by force (a stop signal long after the first) appends to the
// log of its job, from the signal handler: fixed, with no time stamp.
inline constexpr char kForcedEndText[] = "\r\n\r\nJob ended by a second signal.\r\n";

class JobLog {
 public:
  // REQUIRES: locale outlives the log.
  explicit JobLog(const Locale& locale) : locale_(locale) {}

  // Creates the log at path empty, through fs, in place of an existing one, which
  // stays where the new one cannot be created and the system allows; through a link
  // at path, the file it points to, with its permissions (FileSystem::CreateReplacing).
  void Create(FileSystem& fs, const std::string& path);
  bool is_open() const { return file_.is_open(); }
  // True once Create has made the log: the file at the path is this job's.
  bool created() const { return created_; }

  // The header is handed to the system at once, so that a program ended by force
  // leaves it; from then until the job's ending is written, such an end appends
  // kForcedEndText (LastResortNote).
  // sheet: the name of the spreadsheet's sheet read, under the path; empty for text.
  void WriteHeader(const std::string& job_path, bool version3, bool encrypt,
                   std::string_view sheet = {});
  // The entry of a rejected line: record_line, then tail, between the quotes.
  void WriteRejection(std::int64_t record_number, std::string_view message,
                      std::string_view record_line, std::string_view tail = {});
  // The end of a cancelled job: time_stamp is when the cancel was asked for. It ends the
  // log however the job wound down, so no entry follows it.
  void WriteCancel(const std::string& time_stamp);
  void WriteCompletion(std::int64_t records_processed, std::int64_t records_omitted);
  // The end of a job that accepted no record: status is the text that says so.
  void WriteEnd(std::string_view status);
  // The end of a failed job: reason is the failure's text without "Error: ".
  void WriteFailure(std::string_view reason);

  void Close();
  void Abandon() noexcept {
    forced_end_note_.reset();
    file_.Abandon();
  }

 private:
  // Writes the job's ending: nothing comes after it, not even the forced end's text.
  void WriteEnding(const std::string& text);

  const Locale& locale_;
  OutputFile file_;
  bool created_ = false;
  std::optional<LastResortNote> forced_end_note_;
};

}  // namespace corvane
