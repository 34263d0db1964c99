// corvane-cli: compiles a barcode database from the command line, with the same
// command line as the window program.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "program/console/console_view.h"
#include "program/job/command_line.h"
#include "program/job/main_form.h"
#include "program/platform/locale_format.h"
#include "program/platform/program_environment.h"

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitNotCompleted = 2;
constexpr int kExitUsage = 64;

constexpr char kUsage[] =
    "Usage: corvane-cli FILE [/3 | -3 | /1 | -1] [/n | -n]\n"
    "       corvane-cli --help | --version\n"
    "\n"
    "Compiles the barcode database FILE (one record a line: barcode;description;...)\n"
    "into BARCODES.DAT in the folder of FILE, and reports every rejected line in\n"
    "ERRORS.LOG there.\n"
    "\n"
    "  /3, -3   version 3 database (binary; the default)\n"
    "  /1, -1   version 1 database (text); where both are given, the last one wins\n"
    "  /n, -n   no encryption (the default; accepted for compatibility)\n"
    "\n"
    "Switches may be written in either case and run together (-3/n).\n"
    "Ctrl-C cancels the job; the previous BARCODES.DAT then stays as it was.\n"
    "\n"
    "Exit status: 0 completed, 1 failed, 2 not completed (cancelled, or an empty\n"
    "input for a version 3 database), 64 usage error.\n";

extern "C" void OnInterrupt(int) {
  corvane::ConsoleView::RequestCancel();
  // A second Ctrl-C ends the program at once; the previous database is never touched
  // before a job completes, and leftovers are removed by the next job.
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return kExitCompleted;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("corvane-cli %s\n", corvane::WindowCaption().c_str());
      return kExitCompleted;
    }
  }
  std::setlocale(LC_ALL, "");

  std::string command_text = corvane::JoinArguments(argc, argv);
  corvane::CommandLine command = corvane::ParseCommandLine(command_text);
  if (command.path.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }

  auto locale = corvane::SystemLocale();
  bool interactive = corvane::IsTerminal(stderr);
  corvane::ConsoleView view(stderr, interactive);
  corvane::MainForm form(view, *locale);
  view.set_form(&form);
  std::signal(SIGINT, OnInterrupt);

  form.TakeCommandLine(command_text);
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
    case corvane::JobOutcome::kEmptyInput:
      std::fprintf(stderr, "%s '%s' holds no lines; %s%s was left as it was.\n", status.c_str(),
                   command.path.c_str(), folder.c_str(), corvane::kDatabaseFileName);
      return kExitNotCompleted;
    default:
      std::fprintf(stderr, "%s %s%s was left as it was.\nLog: %s%s\n", status.c_str(),
                   folder.c_str(), corvane::kDatabaseFileName, folder.c_str(),
                   corvane::kLogFileName);
      return kExitNotCompleted;
  }
}
