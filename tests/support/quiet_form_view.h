// A FormView that does nothing, for tests, benchmarks and the fuzzer: it keeps the
// progress maximum and the version option and answers every question as a quiet window
// would. Doubles derive from it and override only what they record or script.
#pragma once

#include <cstdint>
#include <string>

#include "program/job/window_operations.h"

namespace corvane::test_support {

class QuietFormView : public FormView {
 public:
  void SetStatusText(const std::string&) override {}
  void SetProgressMaximum(std::int64_t maximum) override { progress_maximum_ = maximum; }
  void SetProgressValue(std::int64_t) override {}
  std::int64_t ProgressMaximum() const override { return progress_maximum_; }
  void ProcessPendingEvents() override {}
  void Repaint() override {}
  bool Version3Option() const override { return version3_option_; }
  bool EncryptOption() const override { return false; }
  void ShowMessage(const std::string&, MessageIcon) override {}
  void SetProcessCaption(const std::string&) override {}
  void SetVersion3Option(bool checked) override { version3_option_ = checked; }
  void SetJobControlsEnabled(bool) override {}
  void SetBusyPointer(bool) override {}
  void FocusProcessButton() override {}
  std::string SelectDatabaseFile() override { return std::string(); }
  bool StartLogViewer(const std::string&) override { return false; }
  void ShowClosingMessage(const std::string&) override {}

 private:
  std::int64_t progress_maximum_ = 0;
  bool version3_option_ = true;
};

}  // namespace corvane::test_support
