// Text and help of a console program on POSIX systems: bytes, and the stop signals
// in the help.
#include <string>

#include "program/platform/console.h"

namespace corvane {

const char kStopHelp[] =
    "Ctrl-C, SIGTERM and SIGHUP cancel the job; the previous BARCODES.DAT then stays\n"
    "as it was. Another within two seconds is the same cancel; a later one ends the\n"
    "program at once, removing the job's temporary files. A signal ignored when the\n"
    "program starts (SIGHUP under nohup) stays ignored. A closed output (| head) does\n"
    "not stop the job.\n";

void WriteText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

void RedrawTerminalLine(std::FILE* stream, std::string_view text) {
  std::string line = "\r\033[K";
  line += text;
  WriteText(stream, line);
}

}  // namespace corvane
