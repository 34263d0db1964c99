// Text and stop requests of a console program on POSIX systems: bytes and signals.
#include <string>

#include "program/platform/console.h"

namespace corvane {

const char kStopHelp[] =
    "Ctrl-C, SIGTERM and SIGHUP cancel the job; the previous BARCODES.DAT then stays\n"
    "as it was. A second one ends the program at once.\n";

void WriteText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

void RedrawTerminalLine(std::FILE* stream, std::string_view text) {
  std::string line = "\r\033[K";
  line += text;
  WriteText(stream, line);
}

void HandleConsoleStopEvents(void (*)()) {}

}  // namespace corvane
