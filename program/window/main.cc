// Entry of corvane, the desktop program: creates the one window and loads it with the
// command line. A command-line job ends the program when it is over.
#include <QApplication>
#include <string>

#include "program/job/command_line.h"
#include "program/job/main_form.h"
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
    // The command-line job has run and the window is gone: 0 completed, 1 failed, 2 not
    // completed (cancelled, no record accepted), as corvane-cli.
    return corvane::ExitStatusOf(window.form().last_outcome());
  }
  return QApplication::exec();
}
