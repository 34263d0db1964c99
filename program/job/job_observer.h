// What a compile job tells whoever runs it while it runs: its status text, its
// progress, its check points and its milestones. The job reads nothing from its
// observer; the window, the console and the tests each implement this interface.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// Every call happens on the job's thread.
class JobObserver {
 public:
  virtual ~JobObserver() = default;

  // The status line (lblProgressMsg).
  virtual void SetStatusText(const std::string& text) = 0;
  // 0: the input's size is unknown (a pipe); the values then count on past it.
  virtual void SetProgressMaximum(std::int64_t maximum) = 0;
  virtual void SetProgressValue(std::int64_t value) = 0;
  // The lines counted so far, told before each progress value of a batch's end; a view
  // of an input whose size is unknown shows them instead of a share.
  virtual void SetProgressRecords(std::int64_t /*records*/) {}
  // The job's check point: a window dispatches its queued events (a Cancel click among
  // them, which reaches the job through CompileJob::Cancel) and returns.
  virtual void ProcessPendingEvents() = 0;
  // The job has changed what a window shows and asks that it be drawn now; a view may
  // draw less often.
  virtual void Repaint() = 0;
  // The job has shown "Processing: finalizing files." and starts the last step; a view
  // that treats that status apart learns it here, not by comparing texts.
  virtual void FinishingStarted() {}
  // A line about how the input is read (its fields separated by commas, say) or how the
  // folder is locked, once a job, before its first batch. The console shows it; a
  // window need not.
  virtual void ShowInputNote(const std::string& /*text*/) {}
  // The job has found another one compiling in its folder and waits for it (the
  // waiting status shows). A window that may stand where that job's window stands
  // steps aside here.
  virtual void WaitingStarted() {}
  // The job's log, at path, is written and closed with its ending. Not called for a job
  // that made no log (one cancelled while it waited, or whose input was refused).
  virtual void LogWritten(const std::string& /*path*/) {}
};

}  // namespace corvane
