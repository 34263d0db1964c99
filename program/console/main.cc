// corvane-cli: compiles a barcode database from the command line: the path and the
// switches of the window program, each as one argument.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "program/console/console_view.h"
#include "program/job/command_line.h"
#include "program/job/main_form.h"
#include "program/platform/console.h"
#include "program/platform/locale_format.h"
#include "program/platform/program_environment.h"
#include "program/platform/program_version.h"
#include "program/platform/stop_signals.h"

namespace {

// The help text, with kStopHelp between its two parts.
constexpr char kUsage[] =
    "Usage: corvane-cli FILE [/3 | -3 | /1 | -1] [/n | -n]\n"
    "       corvane-cli -h | --help | /? | --version\n"
    "\n"
    "Compiles the barcode database FILE (one record a line: barcode;description;...)\n"
    "into BARCODES.DAT in the folder of FILE, and reports every rejected line in\n"
    "ERRORS.LOG there. FILE is one argument, taken as it is given (spaces, quotes and\n"
    "dashes included).\n"
    "\n"
    "  /3, -3   version 3 database (binary; the default)\n"
    "  /1, -1   version 1 database (text); where both are given, the last one wins\n"
    "  /n, -n   no encryption (the default; accepted for compatibility)\n"
    "\n"
    "Switches may be written in either case and run together (-3/n); any other switch\n"
    "is an error. \"--\" ends the switches: the argument after it is FILE, whatever it\n"
    "starts with.\n"
    "A job that finds another one compiling in the folder of FILE waits for it.\n";
constexpr char kUsageEnd[] =
    "\n"
    "Exit status: 0 completed, 1 failed, 2 not completed (cancelled, or no record\n"
    "accepted: the file is empty or every line was rejected), 64 usage error.\n";

std::string Usage() { return std::string(kUsage) + corvane::kStopHelp + kUsageEnd; }

}  // namespace

int main(int argc, char** argv) {
  using Action = corvane::ConsoleArguments::Action;
  using corvane::WriteText;
  // On Windows the arguments come from the wide command line, in UTF-8.
  const std::vector<std::string> words = corvane::ProgramArguments(argc, argv);
  std::vector<const char*> word_pointers = {argc > 0 ? argv[0] : ""};
  for (const std::string& word : words) word_pointers.push_back(word.c_str());
  const corvane::ConsoleArguments arguments =
      corvane::ParseConsoleArguments(static_cast<int>(word_pointers.size()), word_pointers.data());
  switch (arguments.action) {
    case Action::kHelp:
      WriteText(stdout, Usage());
      return 0;
    case Action::kVersion:
      WriteText(stdout, "corvane-cli " + corvane::WindowCaption() + "\n");
      return 0;
    case Action::kUsageError:
      if (!arguments.error.empty()) WriteText(stderr, "corvane-cli: " + arguments.error + "\n\n");
      WriteText(stderr, Usage());
      return corvane::kExitUsage;
    case Action::kCompile:
      break;
  }
  std::setlocale(LC_ALL, "");

  auto locale = corvane::SystemLocale();
  bool interactive = corvane::IsTerminal(stderr);
  corvane::ConsoleView view(stderr, interactive);
  corvane::MainForm form(view, *locale);
  view.set_form(&form);
  // The job stops at its next yield, logs the cancel and cleans up; the previous
  // database stays.
  corvane::InstallStopSignalHandlers(&corvane::ConsoleView::RequestCancel);

  view.SetVersion3Option(arguments.version3);
  form.state().CommandFile = arguments.path;
  form.cmdProcess_Click();
  view.FinishLine();

  std::string folder = form.state().WorkFolder;
  std::string status = view.status();
  while (!status.empty() && status.back() == ' ') status.pop_back();
  const corvane::JobOutcome outcome = form.last_outcome();
  // Only a log this job wrote: one cancelled while it waited (for its folder, for a
  // writer) left the log there, another job's, alone.
  const std::string log_line =
      form.last_job_wrote_log() ? "Log: " + folder + corvane::kLogFileName + "\n" : "";
  // Writes to a closed output fail quietly: the job's outcome alone sets the status.
  switch (outcome) {
    case corvane::JobOutcome::kCompleted:
      WriteText(stdout,
                status + "\nDatabase: " + folder + corvane::kDatabaseFileName + "\n" + log_line);
      break;
    case corvane::JobOutcome::kFailed:
      // The "Error: " line has been written.
      break;
    default:
      // Cancelled, or no record accepted: the status says which.
      WriteText(stderr, status + " " + folder + corvane::kDatabaseFileName +
                            " was left as it was.\n" + log_line);
      break;
  }
  return corvane::ExitStatusOf(outcome);
}
