// corvane-cli: compiles a barcode database from the command line: the path and the
// switches of the window program, each as one argument.
#include <clocale>
#include <cstdio>
#include <string>

#include "program/console/console_view.h"
#include "program/job/command_line.h"
#include "program/job/main_form.h"
#include "program/platform/locale_format.h"
#include "program/platform/program_environment.h"
#include "program/platform/program_version.h"
#include "program/platform/stop_signals.h"

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitNotCompleted = 2;
constexpr int kExitUsage = 64;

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
    "is an error.\n"
    "A job that finds another one compiling in the folder of FILE waits for it.\n"
    "Ctrl-C, SIGTERM and SIGHUP cancel the job; the previous BARCODES.DAT then stays\n"
    "as it was. Another within two seconds is the same cancel; a later one ends the\n"
    "program at once, removing the job's temporary files.\n"
    "\n"
    "Exit status: 0 completed, 1 failed, 2 not completed (cancelled, or no record\n"
    "accepted: the file is empty or every line was rejected), 64 usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  using Action = corvane::ConsoleArguments::Action;
  const corvane::ConsoleArguments arguments = corvane::ParseConsoleArguments(argc, argv);
  switch (arguments.action) {
    case Action::kHelp:
      std::fputs(kUsage, stdout);
      return kExitCompleted;
    case Action::kVersion:
      std::printf("corvane-cli %s\n", corvane::WindowCaption().c_str());
      return kExitCompleted;
    case Action::kUsageError:
      if (!arguments.error.empty())
        std::fprintf(stderr, "corvane-cli: %s\n\n", arguments.error.c_str());
      std::fputs(kUsage, stderr);
      return kExitUsage;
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
  switch (form.last_outcome()) {
    case corvane::JobOutcome::kCompleted:
      std::printf("%s\nDatabase: %s%s\nLog: %s%s\n", status.c_str(), folder.c_str(),
                  corvane::kDatabaseFileName, folder.c_str(), corvane::kLogFileName);
      return kExitCompleted;
    case corvane::JobOutcome::kFailed:
      return kExitFailed;
    default:
      // Cancelled, or no record accepted: the status says which.
      std::fprintf(stderr, "%s %s%s was left as it was.\nLog: %s%s\n", status.c_str(),
                   folder.c_str(), corvane::kDatabaseFileName, folder.c_str(),
                   corvane::kLogFileName);
      return kExitNotCompleted;
  }
}
