// A FormView for tests: records what the job shows and runs scripted actions at the
// job's yields (a Cancel click at the n-th yield, for instance).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "program/job/form_view.h"
#include "tests/support/quiet_form_view.h"

namespace corvane::test_support {

// Stands in for the job's window: calls that show something are stored in public fields, and
// questions are answered from fields the test sets beforehand or changes in on_yield. Lists keep
// call order, while scalars such as status and busy hold just the latest value. What is not
// overridden here, such as EncryptOption, keeps the quiet answer of the base.
class ScriptedWindow : public QuietFormView {
 public:
  void SetStatusText(const std::string& text) override {
    status = text;
    statuses.push_back(text);
  }
  void SetProgressMaximum(std::int64_t value) override {
    maximum = value;
    // Maximum and value share one list, so their relative order can be checked: a maximum of 200,
    // then a value of 50, gives "max 200", "value 50".
    progress.push_back("max " + std::to_string(value));
  }
  void SetProgressValue(std::int64_t value) override {
    // The parameter hides the field, so without this-> the field would keep its old value.
    this->value = value;
    progress.push_back("value " + std::to_string(value));
  }
  void ProcessPendingEvents() override {
    // Counted before the call, so the action sees the same number in yields as in its argument; an
    // empty on_yield would throw if called.
    ++yields;
    if (on_yield) on_yield(yields);
  }
  void Repaint() override { ++repaints; }
  bool Version3Option() const override { return version3; }
  void ShowMessage(const std::string& text, MessageIcon icon) override {
    messages.push_back(text);
    icons.push_back(icon);
  }
  void ShowInputNote(const std::string& text) override { notes.push_back(text); }

  void SetProcessCaption(const std::string& text) override { captions.push_back(text); }
  // Writes the field that Version3Option reads; the base's own copy is private and stays unused,
  // so override both or neither.
  void SetVersion3Option(bool checked) override { version3 = checked; }
  void SetJobControlsEnabled(bool enabled) override { controls_enabled = enabled; }
  void SetBusyPointer(bool busy) override { this->busy = busy; }
  std::string SelectDatabaseFile() override { return dialog_answer; }
  bool StartLogViewer(const std::string& path) override {
    viewed.push_back(path);
    return viewer_starts;
  }
  void ShowClosingMessage(const std::string& text) override { closing_messages.push_back(text); }
  void AnnounceStatus() override { announced.push_back(status); }
  void FocusProcessButton() override {
    // back() on an empty vector is undefined, so a focus before any caption records "".
    focused_captions.push_back(captions.empty() ? "" : captions.back());
  }

  bool version3 = true;
  // This initial text is not in statuses, but an announcement before the first SetStatusText
  // records it.
  std::string status = "Status";
  std::vector<std::string> statuses;
  std::vector<std::string> progress;
  std::vector<std::string> captions;
  std::vector<std::string> messages;
  std::vector<std::string> closing_messages;
  // The status at each announcement, and the Process button's caption at each focus.
  std::vector<std::string> announced;
  std::vector<std::string> focused_captions;
  std::vector<std::string> notes;
  std::vector<MessageIcon> icons;
  std::vector<std::string> viewed;
  std::int64_t maximum = 0;
  std::int64_t value = 0;
  int yields = 0;
  int repaints = 0;
  bool controls_enabled = true;
  bool busy = false;
  // When false, StartLogViewer reports failure but still records the path in viewed.
  bool viewer_starts = true;
  std::string dialog_answer;
  // Called with the 1-based number of the yield.
  std::function<void(int)> on_yield;
};

}  // namespace corvane::test_support
