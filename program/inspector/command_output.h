// Where the commands of corvane-db write their lines: a sink, and the writer that
// gathers the lines and hands them to it in large pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// Where the commands write their lines.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Collects the output in memory.
class StringSink final : public OutputSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// Lines gathered and handed to the sink in large pieces.
class LineWriter {
 public:
  explicit LineWriter(OutputSink& sink) : sink_(sink) {}
  // The lines before an exception are written too.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Where the lines are appended.
  std::string& buffer() { return buffer_; }
  // Hands the lines to the sink once they make a large piece.
  void MaybeFlush() {
    if (buffer_.size() >= kFlushSize) Flush();
  }
  // Hands every line to the sink.
  void Flush();

 private:
  static constexpr std::size_t kFlushSize = std::size_t{64} << 10;

  OutputSink& sink_;
  std::string buffer_;
};

}  // namespace corvane
