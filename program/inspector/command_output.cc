// The writer of the commands' lines.
#include "program/inspector/command_output.h"

namespace corvane {

LineWriter::~LineWriter() {
  try {
    Flush();
  } catch (...) {
  }
}

void LineWriter::Flush() {
  if (buffer_.empty()) return;
  // Cleared afterwards however the sink returns, so that no line is written twice;
  // the buffer keeps its capacity.
  struct Clear {
    std::string& buffer;
    ~Clear() { buffer.clear(); }
  } clear{buffer_};
  sink_.Write(buffer_);
}

}  // namespace corvane
