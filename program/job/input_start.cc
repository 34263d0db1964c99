// The look at a job's input before the job starts.
#include "program/job/input_start.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "program/job/line_reader.h"
#include "program/records/field_separator.h"

namespace corvane {
namespace {

// The bytes that the job reads again after the look: held as they are read, handed
// out again after a Rewind, then the rest of the file.
class HeldStartFile final : public SequentialFile {
 public:
  // Of a file that can be read again, at most limit bytes are held; past them the
  // file is opened again instead (overflowed()).
  HeldStartFile(std::unique_ptr<SequentialFile> file, std::size_t limit)
      : SequentialFile(file->path()), file_(std::move(file)), limit_(limit) {}

  std::int64_t length() const override { return file_->length(); }
  FileStamp Stamp() override { return file_->Stamp(); }
  bool CanReadAgain() const override { return file_->CanReadAgain(); }

  // A read that the held bytes cannot fill takes the rest from the file, so that the
  // job's reads end where they would end in the file itself.
  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t n = 0;
    if (next_ < held_.size()) {
      n = std::min(size, held_.size() - next_);
      std::memcpy(buffer, held_.data() + next_, n);
      next_ += n;
      if (!holding_ && next_ == held_.size()) {
        // Handed out again in full: the memory goes.
        std::string().swap(held_);
        next_ = 0;
      }
      if (n == size) return n;
    }
    const std::size_t more = file_->Read(buffer + n, size - n);
    if (holding_) {
      if (file_->CanReadAgain() && held_.size() + more > limit_) {
        holding_ = false;
        overflowed_ = true;
        std::string().swap(held_);
        next_ = 0;
      } else {
        held_.append(buffer + n, more);
        next_ = held_.size();
      }
    }
    return n + more;
  }

  // Reads from the first byte again. REQUIRES: !overflowed().
  void Rewind() { next_ = 0; }
  // Holds nothing more; what is held is handed out once more.
  void StopHolding() { holding_ = false; }
  bool overflowed() const { return overflowed_; }
  std::size_t held() const { return held_.size(); }

 private:
  std::unique_ptr<SequentialFile> file_;
  std::size_t limit_;
  std::string held_;
  // The next byte of held_ to hand out; held_.size() once it is all handed out.
  std::size_t next_ = 0;
  bool holding_ = true;
  bool overflowed_ = false;
};

constexpr std::string_view kZipStart("PK\x03\x04", 4);
constexpr std::string_view kOle2Start("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

}  // namespace

bool IsSpreadsheetStart(std::string_view start) {
  return start.starts_with(kZipStart) || start.starts_with(kOle2Start);
}

InputStart LookAtInputStart(FileSystem& fs, const std::string& path,
                            std::unique_ptr<SequentialFile>& input) {
  auto held = std::make_unique<HeldStartFile>(std::move(input), kInputLookAheadBytes);
  InputStart start;
  char magic[kOle2Start.size()];
  std::size_t got = 0;
  while (got < sizeof magic) {
    const std::size_t n = held->Read(magic + got, sizeof magic - got);
    if (n == 0) break;
    got += n;
  }
  start.spreadsheet = IsSpreadsheetStart(std::string_view(magic, got));
  if (!start.spreadsheet) {
    held->Rewind();
    // The lines as the job reads them, UTF-16 decoded, a piece at a time: only the
    // choice's few states are kept of them.
    LineReader reader;
    reader.Start(*held);
    SeparatorChoice choice;
    std::string text;
    const bool once = !held->CanReadAgain();
    while (!choice.complete() && !(once && held->held() >= kInputLookAheadBytes)) {
      text.clear();
      if (!reader.TakeText(text, std::size_t{64} << 10)) break;
      choice.Take(text);
    }
    start.separator = choice.Separator();
  }
  if (held->overflowed()) {
    input = fs.OpenInput(path);
  } else {
    held->Rewind();
    held->StopHolding();
    input = std::move(held);
  }
  return start;
}

std::string SeparatorNote(char separator) {
  return separator == '\t' ? "Reading fields separated by tabs."
                           : "Reading fields separated by commas.";
}

}  // namespace corvane
