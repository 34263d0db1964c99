// A FormView that does nothing, for tests, benchmarks and the fuzzer: it keeps the
// version option and answers every question as a quiet window would. Doubles derive from it and
// override only what they record or script.
#pragma once

#include <cstdint>
#include <string>

#include "program/job/form_view.h"

namespace corvane::test_support {

class QuietFormView : public FormView {
 public:
  void SetStatusText(const std::string&) override {}
  void SetProgressMaximum(std::int64_t) override {}
  void SetProgressValue(std::int64_t) override {}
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
  bool version3_option_ = true;
};

}  // namespace corvane::test_support
