// The main window's logic without its widgets: the job state, the Process button
// (start and cancel), View Log, and the compile job driver. The Qt window and the
// console program are two views of this object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "program/database/record_writer.h"
#include "program/job/files.h"
#include "program/job/job_log.h"
#include "program/job/job_state.h"
#include "program/job/locale_format.h"
#include "program/records/process_batch.h"
#include "program/records/rejected_lines.h"
#include "program/records/utf16_input.h"
#include "program/window/window_operations.h"

namespace corvane {

inline constexpr char kApplicationTitle[] = "Corvane";
inline constexpr char kProcessCaption[] = "&Process Database...";
inline constexpr char kCancelCaption[] = "&Cancel";
inline constexpr char kLogNotFoundMessage[] = "Log file not found.  ";
// The status text of a version 3 job's assembly.
inline constexpr char kFinalizingStatus[] = "Processing: finalizing files.";
// Followed by the log's path.
inline constexpr char kNoViewerMessage[] = "No program could be started to show the log file ";

// The folder part of path, up to and including its last separator, or empty.
std::string WorkFolderOf(const std::string& path);

// How the last job ended. kNoRecordAccepted: every line was rejected, or there was
// none; the previous database stays, as after a cancel.
enum class JobOutcome { kNone, kCompleted, kCancelled, kNoRecordAccepted, kFailed };

// The status text of a job that accepted no record, beginning "No record was accepted"
// and naming the likely cause where the rejected lines show one.
std::string NoRecordAcceptedText(std::int64_t lines, std::int64_t errors, LikelyCause cause,
                                 const std::string& separator);

class MainForm {
 public:
  // REQUIRES: view and locale outlive the form.
  MainForm(FormView& view, const Locale& locale);
  ~MainForm();

  JobState& state() { return state_; }
  const JobState& state() const { return state_; }

  // The command-line steps of the window's load: sets CommandFile and the version
  // option from command_text. Returns true when the Process action is due (the text
  // was not blank); the caller then runs cmdProcess_Click. The window then ends with
  // the job, so a failure's message box carries the exclamation icon.
  bool TakeCommandLine(std::string_view command_text);

  // Starts a job when none runs, cancels the running one otherwise. A click that
  // arrives after a cancel, while the cancelled job is still finishing, is ignored.
  void cmdProcess_Click();
  // Opens ERRORS.LOG of the work folder; program_folder (with its trailing separator)
  // is used when no job has set a work folder yet.
  void cmdViewLog_Click(const std::string& program_folder);

  // Runs one job over path; true when it completed.
  bool RunCompileJob(const std::string& path);
  void DeleteTempFiles();
  // REQUIRES: state().Options holds the job's options.
  void OpenJobFiles(const std::string& path);

  // True while RunCompileJob is on the stack (also after a cancel, until it returns).
  bool job_active() const { return job_active_; }
  JobOutcome last_outcome() const { return last_outcome_; }
  // The description of the last failure (without "Error: ").
  const std::string& last_error() const { return last_error_; }
  // The status text of the last job when it accepted no record; empty otherwise.
  const std::string& no_record_text() const { return no_record_text_; }

 private:
  void CommonEnding();
  void CleanUp() noexcept;
  void RunJobSteps(const std::string& path, bool& completed);
  // Fills BatchLines from first_slot on; cuts it back at the end of the input.
  void FillBatch(int first_slot);
  void ReadLine(std::string& line);
  bool Refill();
  // Fills read_buffer_ with the next block of text for the line reading: the input's
  // bytes as they are or, for a UTF-16 input, their UTF-8 form. Returns the block's
  // size and sets input_bytes to the input bytes it took; both are 0 at the end of the
  // input, and a block may be empty before it.
  std::size_t ReadTextBlock(std::int64_t& input_bytes);
  // True when every input byte has been consumed.
  bool AtEnd();
  // Input bytes consumed so far, for the progress; within a decoded block, in
  // proportion to the text consumed.
  std::int64_t InputPosition() const;

  FormView& view_;
  const Locale& locale_;
  JobState state_;
  JobLog log_;
  InputFile input_;
  std::unique_ptr<DatabaseBuilder> database_;
  BatchProcessor batch_processor_;
  // Input read-ahead buffer: text from read_begin_ to read_end_ is still to be read.
  // It came from the block_input_size_ input bytes that follow the first
  // block_input_start_.
  std::string read_buffer_;
  std::size_t read_begin_ = 0;
  std::size_t read_end_ = 0;
  std::int64_t block_input_start_ = 0;
  std::int64_t block_input_size_ = 0;
  bool input_at_eof_ = false;
  // Set once the input's first bytes have been looked at for a byte-order mark.
  bool encoding_known_ = false;
  // Reads of a UTF-16 input go to raw_buffer_ and through the decoder.
  std::optional<Utf16Decoder> utf16_;
  std::string raw_buffer_;

  bool job_active_ = false;
  bool command_line_job_ = false;
  JobOutcome last_outcome_ = JobOutcome::kNone;
  std::string last_error_;
  std::string no_record_text_;
};

}  // namespace corvane
