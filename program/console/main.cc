// corvane-cli: compiles a barcode database from the command line: the path and the
// switches of the window program, each as one argument.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>

#include "program/console/console_view.h"
#include "program/job/command_line.h"
#include "program/job/main_form.h"
#include "program/platform/locale_format.h"
#include "program/platform/program_environment.h"
#include "program/platform/program_version.h"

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
    "Ctrl-C, SIGTERM and SIGHUP cancel the job; the previous BARCODES.DAT then stays\n"
    "as it was. A second one ends the program at once.\n"
    "\n"
    "Exit status: 0 completed, 1 failed, 2 not completed (cancelled, or no record\n"
    "accepted: the file is empty or every line was rejected), 64 usage error.\n";

volatile std::sig_atomic_t stop_signals = 0;

// Ctrl-C, and SIGTERM or SIGHUP (a timeout, a service stop, a closed terminal), click
// Cancel: the job stops at its next yield, logs the cancel and cleans up, and the
// previous database stays. A second signal ends the program at once; leftovers of the
// job are removed by the next one.
extern "C" void OnStopSignal(int signal_number) {
  stop_signals = stop_signals + 1;
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
#ifdef SIGHUP
  std::signal(SIGHUP, SIG_DFL);
#endif
  // Another signal that came in before the defaults were back.
  if (stop_signals > 1) {
    std::raise(signal_number);
    return;
  }
  corvane::ConsoleView::RequestCancel();
}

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
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
#ifdef SIGHUP
  std::signal(SIGHUP, OnStopSignal);
#endif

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
