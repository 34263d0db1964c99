// libFuzzer target: arbitrary command texts through ParseCommandLine. The path never
// keeps a double quote, a blank text gives nothing, and a switch word appended behind
// a text with balanced quotes sets the version without changing the path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "program/job/command_line.h"

namespace {

[[noreturn]] void Fail(const char* rule, std::string_view text) {
  std::fprintf(stderr, "command line rule broken: %s for [%.*s]\n", rule,
               static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::abort();
}

#define CHECK_RULE(condition, text)           \
  do {                                        \
    if (!(condition)) Fail(#condition, text); \
  } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const corvane::CommandLine command = corvane::ParseCommandLine(text);

  CHECK_RULE(command.path.find('"') == std::string::npos, text);
  CHECK_RULE(command.path.size() <= text.size(), text);
  CHECK_RULE(command.given == (text.find_first_not_of(' ') != std::string_view::npos), text);
  if (!command.given) CHECK_RULE(command.path.empty() && command.version3, text);
  if (!command.path.empty()) {
    CHECK_RULE(command.path.front() != ' ' || text.find('"') != std::string_view::npos, text);
  }

  std::size_t quotes = 0;
  for (char c : text) quotes += c == '"';
  if (quotes % 2 == 0) {
    const std::string with_one = std::string(text) + " /1";
    const corvane::CommandLine version1 = corvane::ParseCommandLine(with_one);
    CHECK_RULE(!version1.version3, with_one);
    CHECK_RULE(version1.path == command.path, with_one);
    const std::string with_three = std::string(text) + " -3";
    const corvane::CommandLine version3 = corvane::ParseCommandLine(with_three);
    CHECK_RULE(version3.version3, with_three);
    CHECK_RULE(version3.path == command.path, with_three);
  }
  return 0;
}
