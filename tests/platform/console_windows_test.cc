// Text for a person written to a file or a pipe on Windows: in the code page that the
// console's own commands (type, more, for /f) read it in.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "program/platform/console.h"
#include "program/platform/utf16_text.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::TempFolder;

// What WriteText puts into a file for text.
std::string WrittenToAFile(const TempFolder& folder, const std::string& text) {
  const std::string path = folder / "redirected.txt";
  std::FILE* file = ::_wfopen(WideFromUtf8(path).c_str(), L"wb");
  if (file == nullptr) return "(no file)";
  WriteText(file, text);
  std::fclose(file);
  return test_support::ReadFile(path);
}

// Output redirected to a file: UTF-8 without a console and in a console whose output
// code page is UTF-8; the console's code page in any other, with "?" for what that
// page lacks. The test has a console of its own for the while (and gives back the one
// it was started with).
TEST(ConsoleWindowsTest, RedirectedTextIsInTheConsolesOutputCodePage) {
  TempFolder folder;
  const std::string text = "Database: C:\\Łódź\\Склад\\BARCODES.DAT\n";
  const bool had_console = ::GetConsoleWindow() != nullptr || ::GetConsoleOutputCP() != 0;
  ::FreeConsole();
  EXPECT_EQ(WrittenToAFile(folder, text), text) << "without a console";
  ASSERT_TRUE(::AllocConsole());
  struct {
    UINT page;
    std::string bytes;
  } const cases[] = {
      {CP_UTF8, text},
      {1252,
       "Database: C:\\?\xf3"
       "d?\\?????\\BARCODES.DAT\n"},
      {1251, "Database: C:\\??d?\\\xd1\xea\xeb\xe0\xe4\\BARCODES.DAT\n"},
  };
  for (const auto& expected : cases) {
    if (!::SetConsoleOutputCP(expected.page)) {
      ADD_FAILURE() << "the console takes no code page " << expected.page;
      continue;
    }
    EXPECT_EQ(WrittenToAFile(folder, text), expected.bytes) << "code page " << expected.page;
  }
  ::FreeConsole();
  if (had_console) ::AttachConsole(ATTACH_PARENT_PROCESS);
}

}  // namespace
}  // namespace corvane
