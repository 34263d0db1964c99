// Entry of corvane, the desktop program: creates the one window and loads it with the
// command line. A command-line job ends the program when it is over.
#include <QApplication>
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

  corvane::MainWindow window;
  const std::string command_text = corvane::JoinArguments(argc, argv);
  if (window.Form_Load(command_text)) {
    // The command-line job has run and the window is gone. A job that did not complete
    // (failed, cancelled, no record accepted) gives a non-zero exit status for scripts.
    const corvane::JobOutcome outcome = window.form().last_outcome();
    return outcome == corvane::JobOutcome::kCompleted || outcome == corvane::JobOutcome::kNone ? 0
                                                                                               : 1;
  }
  return QApplication::exec();
}
