// Entry of corvane, the desktop program: creates the one window and loads it with the
// command line. A command-line job ends the program when it is over.
#include <QApplication>
#include <cstdio>
#include <string>

#include "program/job/command_line.h"
#include "program/job/main_form.h"
#include "program/platform/program_version.h"
#include "program/window/main_window.h"

int main(int argc, char** argv) {
  // QApplication takes its own options (-platform, -style, ...) out of argv; the rest
  // is the program's command line.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(corvane::kApplicationTitle));
  QApplication::setApplicationVersion(QString::fromLatin1(corvane::kVersion));
  QApplication::setDesktopFileName(QStringLiteral("corvane"));

  // The arguments come one by one, as corvane-cli takes them: the one that is not a
  // switch is the path, whatever it holds.
  using Action = corvane::ConsoleArguments::Action;
  const corvane::ConsoleArguments arguments = corvane::ParseConsoleArguments(argc, argv);
  if (arguments.action == Action::kHelp || arguments.action == Action::kVersion) {
    if (arguments.action == Action::kHelp) {
      std::fputs(corvane::kWindowUsage, stdout);
    } else {
      std::printf("%s\n", corvane::WindowCaption().c_str());
    }
    return 0;
  }
  if (!arguments.error.empty()) {
    std::fprintf(stderr, "corvane: %s\n", arguments.error.c_str());
    return corvane::kExitUsage;
  }

  corvane::MainWindow window;
  if (window.Form_Load(corvane::WindowCommandLine(arguments, argc > 1))) {
    // The command-line job has run and the window is gone: 0 completed, 1 failed, 2 not
    // completed (cancelled, no record accepted), as corvane-cli.
    return corvane::ExitStatusOf(window.form().last_outcome());
  }
  return QApplication::exec();
}
