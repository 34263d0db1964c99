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
#include "program/platform/folder_lock.h"
#include "program/platform/job_error.h"
#include "program/platform/utf16_text.h"
#include "program/platform/windows_path.h"
#include "program/platform/windows_replacing.h"
#include "program/platform/windows_retry.h"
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

// A drive-relative path is made full against the current folder of its drive, so that
// the job's folder is where the system finds the file; a full path, and one relative to
// the process's current folder, stay as typed.
TEST(SystemPathTest, DriveRelativePathsAreMadeFull) {
  TempFolder dir;
  std::wstring previous(MAX_PATH, L'\0');
  previous.resize(GetCurrentDirectoryW(MAX_PATH, previous.data()));
  ASSERT_TRUE(SetCurrentDirectoryW(SystemPath(dir.folder()).c_str()));
  std::wstring current(MAX_PATH, L'\0');
  current.resize(GetCurrentDirectoryW(MAX_PATH, current.data()));
  if (current.back() != L'\\') current += L'\\';
  const std::string folder = Utf8FromWide(current);
  const std::string drive = folder.substr(0, 2);  // "C:"
  FileSystem& fs = SystemFileSystem();
  EXPECT_EQ(fs.FullPath(drive + "db.txt"), folder + "db.txt");
  EXPECT_EQ(fs.FullPath(drive + "sub\\db.txt"), folder + "sub\\db.txt");
  EXPECT_EQ(fs.FullPath("db.txt"), "db.txt");
  EXPECT_EQ(fs.FullPath("sub\\db.txt"), "sub\\db.txt");
  EXPECT_EQ(fs.FullPath("C:/Data/db.txt"), "C:/Data/db.txt");
  EXPECT_EQ(fs.FullPath("\\\\server\\share\\db.txt"), "\\\\server\\share\\db.txt");
  SetCurrentDirectoryW(previous.c_str());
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

// Another program holding a file: hold_file.exe, beside this test program, started
// with the given sharing ("rwd", "-") and holding until released, killed or seconds
// have passed.
class Holder {
 public:
  Holder(const std::string& path, const std::string& sharing, double seconds, bool lock = false) {
    std::wstring program(MAX_PATH, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
    program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"hold_file.exe";
    std::wstring command = L"\"" + program + L"\" --share " + WideFromUtf8(sharing) +
                           (lock ? L" --lock" : L"") + L" \"" + WideFromUtf8(path) + L"\" \"" +
                           WideFromUtf8(signals_ / "ready") + L"\" " + std::to_wstring(seconds) +
                           L" \"" + WideFromUtf8(signals_ / "release") + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
      ADD_FAILURE() << "cannot start hold_file.exe: error " << GetLastError();
      return;
    }
    started_ = true;
    for (int i = 0; i < 1000 && !test_support::Exists(signals_ / "ready"); ++i) {
      if (WaitForSingleObject(process_.hProcess, 10) == WAIT_OBJECT_0) break;
    }
    EXPECT_TRUE(test_support::Exists(signals_ / "ready")) << "hold_file.exe holds nothing";
  }
  ~Holder() { Release(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // Lets go of the file and waits until the program has ended.
  void Release() {
    if (!started_) return;
    test_support::WriteFile(signals_ / "release", "");
    End();
  }
  // Ends the program without its closing anything itself.
  void Kill() {
    if (!started_) return;
    TerminateProcess(process_.hProcess, 9);
    End();
  }

 private:
  void End() {
    WaitForSingleObject(process_.hProcess, 30000);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    started_ = false;
  }

  TempFolder signals_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

// The reason of a step on a file that stayed held through every try.
std::string HeldText(const std::string& action, const std::string& path) {
  return "cannot " + action + " '" + path + "' after " + std::to_string(kRetryTries) +
         " tries: " + kFileInUseReason;
}

// Held, dropped for a moment or pending deletion: tried again with a growing pause,
// about two seconds in all; any other error at once.
TEST(WindowsRetryTest, RetriesHeldAndDroppedFilesWithAGrowingPause) {
  const struct {
    unsigned long error;
    bool retried;
  } kCases[] = {
      {ERROR_ACCESS_DENIED, true},
      {ERROR_SHARING_VIOLATION, true},
      {ERROR_LOCK_VIOLATION, true},
      {ERROR_DEV_NOT_EXIST, true},
      {ERROR_NETNAME_DELETED, true},
      {ERROR_SEM_TIMEOUT, true},
      {ERROR_NETWORK_ACCESS_DENIED, true},
      {ERROR_FILE_NOT_FOUND, false},
      {ERROR_DISK_FULL, false},
      {ERROR_FILE_EXISTS, false},
  };
  for (const auto& c : kCases) {
    for (const int failures : {3, 1000}) {
      int calls = 0;
      std::vector<unsigned long> pauses;
      const RetryOutcome outcome =
          RetryFileCall([&]() -> unsigned long { return ++calls <= failures ? c.error : 0; },
                        [&](unsigned long ms) { pauses.push_back(ms); });
      unsigned long paused = 0;
      for (std::size_t i = 0; i < pauses.size(); ++i) {
        EXPECT_EQ(pauses[i], 25 * (i + 1)) << c.error;
        paused += pauses[i];
      }
      if (!c.retried) {
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.tries, 1) << c.error;
      } else if (failures == 3) {
        EXPECT_EQ(outcome.error, 0u) << c.error;
        EXPECT_EQ(outcome.tries, 4) << c.error;
      } else {
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.tries, kRetryTries) << c.error;
        EXPECT_GE(paused, 1800u) << c.error;
        EXPECT_LE(paused, 2200u) << c.error;
      }
      EXPECT_EQ(calls, outcome.tries);
    }
  }
}

// A failure of the system is told in its own words after the file's name, as one
// sentence part: without the message's line end and full stop, and never the C
// library's wording. A code without a message is given by its number.
TEST(WindowsFileSystemTest, SystemErrorsAreToldInTheSystemsOwnWords) {
  TempFolder dir;
  const std::string missing = dir / "missing.txt";
  const std::string failure = Message([&] { SystemFileSystem().OpenInput(missing); });
  const std::string prefix = "cannot open '" + missing + "': ";
  ASSERT_EQ(failure.rfind(prefix, 0), 0u) << failure;
  EXPECT_EQ(failure.substr(prefix.size()), SystemErrorText(ERROR_FILE_NOT_FOUND));
  for (const DWORD error : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL}) {
    const std::string reason = SystemErrorText(error);
    EXPECT_FALSE(reason.empty()) << error;
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_NE(reason.back(), '.') << reason;
    EXPECT_NE(reason.rfind("error ", 0), 0u) << reason;
  }
  EXPECT_EQ(failure.find("No such file or directory"), std::string::npos) << failure;
  EXPECT_EQ(SystemErrorText(0x2000FFFFul), "error 536936447");
}

// Held without sharing for good, the file is named with the way out after the tries;
// held for a moment, it is waited for. The file held is left as it was.
TEST(WindowsFileSystemTest, FileHeldWithoutSharingIsWaitedForThenNamed) {
  TempFolder dir;
  FileSystem& fs = SystemFileSystem();
  const std::string database = dir / "BARCODES.DAT";
  const std::string temporary = dir / "$$$4.tmp";
  test_support::WriteFile(database, "previous");
  test_support::WriteFile(temporary, "new");
  {
    Holder holder(database, "-", 60);
    EXPECT_EQ(Message([&] { fs.CheckReplaceable(database); }), HeldText("replace", database));
    EXPECT_EQ(Message([&] { fs.DeleteIfPresent(database); }), HeldText("delete", database));
    EXPECT_EQ(Message([&] { fs.Replace(temporary, database); }), HeldText("replace", database));
    EXPECT_EQ(Message([&] { fs.OpenInput(database); }), HeldText("open", database));
    EXPECT_TRUE(fs.Exists(temporary));
  }
  EXPECT_EQ(test_support::ReadFile(database), "previous");
  {
    Holder holder(database, "-", 0.4);
    fs.Replace(temporary, database);
  }
  EXPECT_EQ(test_support::ReadFile(database), "new");
  EXPECT_FALSE(fs.Exists(temporary));
}

// As a virus scanner, an indexer or a sync client holds it: reading, every sharing.
// Windows then refuses the rename onto it with "access denied", which must never
// pass for success; held for a moment, it is waited for.
TEST(WindowsFileSystemTest, ReplaceOntoAFileHeldWithEverySharing) {
  TempFolder dir;
  FileSystem& fs = SystemFileSystem();
  const std::string database = dir / "BARCODES.DAT";
  const std::string temporary = dir / "$$$4.tmp";
  test_support::WriteFile(database, "previous");
  test_support::WriteFile(temporary, "new");
  {
    Holder holder(database, "rwd", 60);
    fs.CheckReplaceable(database);  // nothing to see before the rename
    EXPECT_EQ(Message([&] { fs.Replace(temporary, database); }), HeldText("replace", database));
    EXPECT_EQ(test_support::ReadFile(temporary), "new");
  }
  EXPECT_EQ(test_support::ReadFile(database), "previous");
  {
    Holder holder(database, "rwd", 0.3);
    fs.Replace(temporary, database);
  }
  EXPECT_EQ(test_support::ReadFile(database), "new");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"BARCODES.DAT"});
}

// A log viewer that shares deletion: the log is replaced by a new one at once, and
// nothing of the old one is left once the viewer lets go. A deleted name is free at
// once too.
TEST(WindowsFileSystemTest, FileHeldWithSharedDeletionMakesWayForANewOne) {
  TempFolder dir;
  FileSystem& fs = SystemFileSystem();
  const std::string log = dir / "ERRORS.LOG";
  const std::string temporary = dir / "$$$1.tmp";
  test_support::WriteFile(log, "old log");
  test_support::WriteFile(temporary, "old section");
  {
    Holder log_viewer(log, "rwd", 60);
    Holder scanner(temporary, "rwd", 60);
    std::unique_ptr<WritableFile> file = fs.CreateReplacing(log);
    file->Append("new log", 7);
    file->Close();
    EXPECT_EQ(test_support::ReadFile(log), "new log");
    fs.DeleteIfPresent(temporary);
    fs.CreateOutput(temporary)->Close();
  }
  EXPECT_EQ(test_support::ReadFile(log), "new log");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"$$$1.tmp", "ERRORS.LOG"}));
}

// Where the new file cannot be made in place of the old log (create fails), the old
// log is back under its name as it was, also while a log viewer keeps it open sharing
// deletion; nothing is left beside it. Made, the new file takes the place.
TEST(WindowsFileSystemTest, OldFileIsPutBackWhereTheNewOneCannotBeMade) {
  TempFolder dir;
  const std::string log = dir / "ERRORS.LOG";
  test_support::WriteFile(log, "old log");
  const auto refused = []() -> std::unique_ptr<WritableFile> {
    throw JobError("cannot create 'ERRORS.LOG': refused by the test");
  };
  for (const char* viewer : {"", "rwd"}) {
    SCOPED_TRACE(*viewer == '\0' ? "nothing holds the log" : "a log viewer holds the log");
    std::unique_ptr<Holder> holder;
    if (*viewer != '\0') holder = std::make_unique<Holder>(log, viewer, 60);
    EXPECT_EQ(Message([&] { CreateInPlaceOf(log, refused); }),
              "cannot create 'ERRORS.LOG': refused by the test");
    EXPECT_EQ(test_support::ReadFile(log), "old log");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"ERRORS.LOG"});
  }
  std::unique_ptr<WritableFile> file =
      CreateInPlaceOf(log, [&] { return SystemFileSystem().CreateOutput(log); });
  file->Append("new log", 7);
  file->Close();
  EXPECT_EQ(test_support::ReadFile(log), "new log");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"ERRORS.LOG"});
}

// The job's own files, open for writing, can be deleted by another handle (the stop
// handler's): gone once the job closes them.
TEST(WindowsFileSystemTest, FilesOpenForWritingShareDeletion) {
  TempFolder dir;
  FileSystem& fs = SystemFileSystem();
  const std::string created = dir / "$$$4.tmp";
  const std::string updated = dir / "$$$2.tmp";
  test_support::WriteFile(updated, "12345678");
  std::unique_ptr<WritableFile> output = fs.CreateOutput(created);
  output->Append("12;Tea\r", 7);
  std::unique_ptr<UpdatableFile> update = fs.OpenForUpdate(updated);
  for (const std::string& path : {created, updated}) {
    HANDLE other = CreateFileW(SystemPath(path).c_str(), DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE) << path << ": error " << GetLastError();
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    EXPECT_TRUE(DeleteFileW(SystemPath(path).c_str())) << path << ": error " << GetLastError();
  }
  output.reset();
  update.reset();
  EXPECT_TRUE(dir.Entries().empty());
}

// The folder lock between processes, as between computers: a hidden, empty file whose
// first byte is locked. Refused while another process holds it, free once that one
// lets go, and once it dies without letting go.
TEST(WindowsFolderLockTest, LockFileKeepsOtherProcessesOutWhileTheyLive) {
  TempFolder dir;
  const std::string lock_file = dir / kFolderLockFileName;
  {
    FolderLockAttempt own = TryLockSystemFolder(dir.folder());
    ASSERT_EQ(own.status, FolderLockStatus::kAcquired);
    EXPECT_FALSE(own.this_computer_only);
    EXPECT_EQ(TryLockSystemFolder(dir.folder()).status, FolderLockStatus::kBusy);
  }
  const DWORD attributes = GetFileAttributesW(SystemPath(lock_file).c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  for (const bool killed : {false, true}) {
    Holder other_job(lock_file, "rwd", 60, true);
    EXPECT_EQ(TryLockSystemFolder(dir.folder()).status, FolderLockStatus::kBusy);
    if (killed) {
      other_job.Kill();
    } else {
      other_job.Release();
    }
    FolderLockAttempt after = TryLockSystemFolder(dir.folder());
    EXPECT_EQ(after.status, FolderLockStatus::kAcquired) << (killed ? "killed" : "released");
  }
  EXPECT_EQ(test_support::ReadFile(lock_file), "");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{kFolderLockFileName});
}

}  // namespace
}  // namespace corvane
