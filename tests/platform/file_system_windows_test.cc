// The Windows file system where Windows differs from a test folder: paths past 260
// characters and in any script, and files that other programs hold open.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "program/platform/file_system.h"
#include "program/platform/job_error.h"
#include "program/platform/utf16_text.h"
#include "program/platform/windows_path.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::TempFolder;

std::string Message(const std::function<void()>& step) {
  try {
    step();
  } catch (const JobError& error) {
    return error.what();
  }
  return "no failure";
}

TEST(SystemPathTest, GivesTheLongFormOfEveryPath) {
  std::wstring current(MAX_PATH, L'\0');
  current.resize(GetCurrentDirectoryW(MAX_PATH, current.data()));
  if (current.back() != L'\\') current += L'\\';
  const struct {
    std::string path;
    std::wstring system;
  } kCases[] = {
      {"C:\\Data\\db.txt", L"\\\\?\\C:\\Data\\db.txt"},
      {"C:/Data/./old/../db.txt", L"\\\\?\\C:\\Data\\db.txt"},
      {"\\\\server\\share\\db.txt", L"\\\\?\\UNC\\server\\share\\db.txt"},
      {"//server/share/db.txt", L"\\\\?\\UNC\\server\\share\\db.txt"},
      {"\\\\?\\C:\\As\\Given", L"\\\\?\\C:\\As\\Given"},
      {"C:\\\xC5\x81\xC3\xB3"
       "d\xC5\xBA\\db.txt",
       L"\\\\?\\C:\\\u0141\u00F3d\u017A\\db.txt"},
      {"db.txt", L"\\\\?\\" + current + L"db.txt"},
  };
  for (const auto& c : kCases) EXPECT_EQ(SystemPath(c.path), c.system) << c.path;
}

// A folder in Polish, Russian and Chinese, nested past 260 characters: every step of a
// job works there.
TEST(WindowsFileSystemTest, PathsPast260CharactersInAnyScript) {
  TempFolder dir;
  std::vector<std::string> folders;
  std::string folder = dir.folder() +
                       "\xC5\x81\xC3\xB3"
                       "d\xC5\xBA";
  for (const char* part : {"\xD0\xA1\xD0\xBA\xD0\xBB\xD0\xB0\xD0\xB4", "\xE5\xBA\x97 2"}) {
    folders.push_back(folder);
    ASSERT_TRUE(CreateDirectoryW(SystemPath(folder).c_str(), nullptr));
    folder += "\\" + std::string(part) + std::string(130, 'x');
  }
  folders.push_back(folder);
  ASSERT_TRUE(CreateDirectoryW(SystemPath(folder).c_str(), nullptr));
  ASSERT_GT(WideFromUtf8(folder).size(), 300u);

  FileSystem& fs = SystemFileSystem();
  const std::string temporary = folder + "\\$$$4.tmp";
  const std::string database = folder + "\\BARCODES.DAT";
  std::unique_ptr<WritableFile> output = fs.CreateOutput(temporary);
  output->Append("12;Tea\r", 7);
  output->Sync();
  output->Close();
  EXPECT_TRUE(fs.Exists(temporary));
  EXPECT_EQ(fs.Length(temporary), 7);
  fs.CheckReplaceable(database);
  fs.Replace(temporary, database);
  EXPECT_FALSE(fs.Exists(temporary));
  std::unique_ptr<SequentialFile> input = fs.OpenInput(database);
  char bytes[16];
  EXPECT_EQ(input->Read(bytes, sizeof bytes), 7u);
  EXPECT_EQ(std::string(bytes, 7), "12;Tea\r");
  input.reset();
  EXPECT_TRUE(fs.SameFile(database, folder + "\\.\\BARCODES.DAT"));
  fs.DeleteIfPresent(database);
  EXPECT_FALSE(fs.Exists(database));
  fs.DeleteIfPresent(database);

  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    EXPECT_TRUE(RemoveDirectoryW(SystemPath(*it).c_str())) << *it;
  }
}

// Held for good, the file is named with the way out; held for a moment, it is waited
// for. The file held is left as it was.
TEST(WindowsFileSystemTest, HeldFileIsWaitedForThenNamed) {
  TempFolder dir;
  FileSystem& fs = SystemFileSystem();
  const std::string database = dir / "BARCODES.DAT";
  const std::string temporary = dir / "$$$4.tmp";
  test_support::WriteFile(database, "previous");
  test_support::WriteFile(temporary, "new");
  // Held as a program that shares nothing holds it.
  HANDLE held = CreateFileW(SystemPath(database).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string in_use = std::string("': ") + kFileInUseReason;
  EXPECT_EQ(Message([&] { fs.CheckReplaceable(database); }),
            "cannot replace '" + database + in_use);
  EXPECT_EQ(Message([&] { fs.DeleteIfPresent(database); }), "cannot delete '" + database + in_use);
  EXPECT_EQ(Message([&] { fs.Replace(temporary, database); }),
            "cannot replace '" + database + in_use);
  EXPECT_TRUE(fs.Exists(temporary));

  std::thread release([held] {
    Sleep(400);
    CloseHandle(held);
  });
  fs.Replace(temporary, database);
  release.join();
  EXPECT_EQ(test_support::ReadFile(database), "new");
  EXPECT_FALSE(fs.Exists(temporary));
}

}  // namespace
}  // namespace corvane
