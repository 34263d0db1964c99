// What the rejected lines of a job have in common: when a job accepts no record at all,
// the user is told the likely reason (a file in another encoding, or fields separated by
// tabs or commas instead of ";").
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

enum class LikelyCause {
  kNone,
  // NUL bytes at every other position: UTF-16 text read as bytes.
  kUtf16,
  // Tabs in lines of text.
  kTabs,
  // Commas, and no ";", in lines of text.
  kCommas,
};

class RejectedLineTally {
 public:
  // Notes one rejected line as it was read. Lines without any byte but NUL are left
  // out: they are what a UTF-16 line end leaves behind when the file is read as bytes.
  void Note(std::string_view line);
  // The cause that more than half of the noted lines show, or kNone.
  LikelyCause Cause() const;
  void Reset() { *this = RejectedLineTally(); }

 private:
  std::int64_t lines_ = 0;
  std::int64_t utf16_ = 0;
  std::int64_t tabs_ = 0;
  std::int64_t commas_ = 0;
};

}  // namespace corvane
