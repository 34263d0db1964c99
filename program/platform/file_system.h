// The file-system seam: every file a job reads or writes is reached through one
// FileSystem object, passed to the job and the database builders. The system's own
// (POSIX or Win32) is SystemFileSystem(); tests and the fuzzer pass one in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "program/platform/folder_lock.h"

namespace corvane {

// The chunk of a buffered concatenation: every chunk of a source but its last has
// this size.
inline constexpr std::size_t kCopyChunkSize = std::size_t{4} << 20;

enum class CopyMethod {
  // The in-kernel copy where the system has one, the buffer where it fails.
  kAuto,
  // Always the buffer.
  kBuffered,
};

// One state of a file's contents as the system describes it: its length and the time
// it was last written. A file that two reads see with the same stamp was not written
// in between (by any ordinary writer, which moves the time on).
struct FileStamp {
  std::int64_t length = 0;
  // In the system's own units; only compared.
  std::int64_t modified = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A file read from start to end. Every failure throws JobError naming the file.
class SequentialFile {
 public:
  explicit SequentialFile(std::string path) : path_(std::move(path)) {}
  virtual ~SequentialFile() = default;
  SequentialFile(const SequentialFile&) = delete;
  SequentialFile& operator=(const SequentialFile&) = delete;

  const std::string& path() const { return path_; }
  // Length of the file at open time.
  virtual std::int64_t length() const = 0;
  // Reads up to size bytes; returns 0 only at the end of the file.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  // The file's stamp now, not at open time.
  virtual FileStamp Stamp() = 0;
  // Whether the path can be opened again to read the same bytes from the start: true
  // for a regular file, false for a pipe or a device.
  virtual bool CanReadAgain() const { return true; }

 private:
  std::string path_;
};

// An existing regular file read at any offset, in any order: the reads of a database
// that is checked while it streams by and fetched from by offset. Every failure throws
// JobError naming the file.
class RandomAccessFile {
 public:
  explicit RandomAccessFile(std::string path) : path_(std::move(path)) {}
  virtual ~RandomAccessFile() = default;
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;

  const std::string& path() const { return path_; }
  // Length of the file at open time.
  virtual std::int64_t length() const = 0;
  // Reads up to size bytes at offset (>= 0); fewer only where the file ends.
  virtual std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) = 0;

 private:
  std::string path_;
};

// A new file written from start to end, unbuffered (OutputFile buffers it). The
// destructor closes it without reporting errors; Close() reports them.
class WritableFile {
 public:
  explicit WritableFile(std::string path) : path_(std::move(path)) {}
  virtual ~WritableFile() = default;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;

  const std::string& path() const { return path_; }
  // Writes all size bytes or throws.
  virtual void Append(const char* data, std::size_t size) = 0;
  // Writes all size bytes at offset, growing the file where they reach beyond its end,
  // or throws. A file is written either with Append or with WriteAt, never both.
  virtual void WriteAt(std::int64_t offset, const char* data, std::size_t size) = 0;
  // Waits until the file's data is on the disk.
  virtual void Sync() = 0;
  // Has the system start writing what is not on the disk yet, without waiting. Only a
  // hint: never fails, and does nothing where the system has no such request.
  virtual void StartWriteBack() noexcept {}
  virtual void Close() = 0;
  // The system's handle of the open file (a descriptor on POSIX, a HANDLE on Windows),
  // for a write that must not wait for this object (a signal handler's); -1 where the
  // file is no system file or is closed.
  virtual std::intptr_t SystemHandle() const { return -1; }

 private:
  std::string path_;
};

// An existing file read and rewritten in place at given offsets.
class UpdatableFile {
 public:
  explicit UpdatableFile(std::string path) : path_(std::move(path)) {}
  virtual ~UpdatableFile() = default;
  UpdatableFile(const UpdatableFile&) = delete;
  UpdatableFile& operator=(const UpdatableFile&) = delete;

  const std::string& path() const { return path_; }
  // Current length of the file.
  virtual std::int64_t Length() = 0;
  // Reads exactly size bytes at offset; a file that ends before is a failure.
  virtual void ReadAt(std::int64_t offset, char* buffer, std::size_t size) = 0;
  // Writes size bytes at offset, growing the file when they reach beyond its end.
  virtual void WriteAt(std::int64_t offset, const char* data, std::size_t size) = 0;
  virtual void Close() = 0;

 private:
  std::string path_;
};

// Every operation throws JobError ("cannot <action> '<path>': <reason>") on failure.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing regular file for reading as bytes.
  virtual std::unique_ptr<SequentialFile> OpenInput(const std::string& path) = 0;
  // OpenInput for a job that serves its window while it waits: where the open has to
  // wait (a FIFO that no writer has opened, or none has written to yet), calls
  // keep_waiting about every 100 ms, and gives up, returning nullptr, as soon as it
  // returns false. The reads of such a file (a FIFO or a pipe) call keep_waiting as
  // well, at least every 100 ms however long the writer pauses, and throw WaitCancelled
  // once it returns false. The system's file system waits so on Linux; elsewhere this
  // is OpenInput.
  virtual std::unique_ptr<SequentialFile> OpenInputWaiting(
      const std::string& path, const std::function<bool()>& keep_waiting) {
    static_cast<void>(keep_waiting);
    return OpenInput(path);
  }
  // Opens an existing regular file for reading at any offset; a folder, device or pipe
  // fails.
  virtual std::unique_ptr<RandomAccessFile> OpenForReading(const std::string& path) = 0;
  // Creates path as a new file, never through an existing name or link: a file that is
  // there (the job deleted it just before, so someone else put it there) fails.
  virtual std::unique_ptr<WritableFile> CreateOutput(const std::string& path) = 0;
  // Creates path as CreateOutput does, in place of a file that is there. Where the new
  // file cannot be created, the old one stays as it was where the system allows (on
  // Windows it is moved aside until the new one is there, and put back on a failure);
  // elsewhere it is deleted first, as DeleteIfPresent does. POSIX keeps what the user
  // set up at path as Replace does: through a symbolic link, the file it points to is
  // deleted and created anew, and the new file takes the old one's permission bits,
  // owner and group.
  virtual std::unique_ptr<WritableFile> CreateReplacing(const std::string& path) {
    DeleteIfPresent(path);
    return CreateOutput(path);
  }
  // Opens an existing file for reading and writing; nothing is truncated.
  virtual std::unique_ptr<UpdatableFile> OpenForUpdate(const std::string& path) = 0;

  virtual bool Exists(const std::string& path) = 0;
  // Length of an existing file.
  virtual std::int64_t Length(const std::string& path) = 0;
  // Deletes a file; a missing one is no failure. Its name is free for a new file at
  // once, even where another program still has the file open (Windows).
  virtual void DeleteIfPresent(const std::string& path) = 0;
  // Renames from over to in one step, replacing an existing file at to. Returns only
  // once to is the file that was from (Windows confirms it); a target that stays held
  // by another program fails with kFileInUseReason. The system's file system keeps
  // what the user set up at to (POSIX): where to is a symbolic link (made by the job's
  // user or by root) to a regular file or to none, the file it points to is the one
  // replaced and the link stays (across file systems, through a temporary file in that
  // file's folder, synced with it); the new file takes the permission bits of the file
  // it replaces, and its owner and group where the process may set them.
  virtual void Replace(const std::string& from, const std::string& to) = 0;
  // Checks that an existing file at path could be replaced or deleted now, before a
  // job has done anything it would have to undo: on Windows a file that another
  // program holds open without sharing its deletion (briefly held ones are waited for,
  // as by every file step there) fails with "cannot replace '<path>' after N tries: "
  // and kFileInUseReason, a read-only one too. A missing file passes. Nothing to check where an
  // open file never stops a rename (POSIX systems).
  virtual void CheckReplaceable(const std::string& path) { static_cast<void>(path); }
  // Creates output (as CreateOutput) holding the contents of the sources in list order,
  // with nothing between them, syncs it to the disk and closes it. A failure leaves
  // the output incomplete.
  virtual void Concatenate(const std::string& output, const std::vector<std::string>& sources,
                           CopyMethod method = CopyMethod::kAuto) = 0;
  // path made full, where the system reads a partial one against more than one current
  // folder (Windows: "C:db.txt" is in the current folder of drive C:, GetFullPathNameW);
  // elsewhere path as it is.
  virtual std::string FullPath(const std::string& path) { return path; }
  // True when both paths exist and name one file (by any name or link).
  virtual bool SameFile(const std::string& first, const std::string& second) = 0;
  // Makes the folder's entries as they are now (a file that Replace put in place)
  // survive a power cut: POSIX syncs the folder itself. Nothing is left to do where
  // Replace does it (a write-through move on Windows) or nothing reaches a disk.
  virtual void SyncFolder(const std::string& folder) { static_cast<void>(folder); }
  // One try, without waiting, at the lock that keeps a second job out of folder
  // (empty: the current folder). The system's folder lock unless a file system has
  // its own (one in memory).
  virtual FolderLockAttempt TryLockFolder(const std::string& folder) {
    return TryLockSystemFolder(folder);
  }
};

// The system's file system: POSIX or Win32, chosen when the program is built.
FileSystem& SystemFileSystem();

// Whether c separates folders in a path on this system ("/"; "\" too on Windows).
bool IsPathSeparator(char c);

// Concatenate through fs's own CreateOutput, OpenInput and writes, one 4 MiB chunk
// at a time: the whole operation for systems without an in-kernel copy.
void ConcatenateByChunks(FileSystem& fs, const std::string& output,
                         const std::vector<std::string>& sources);

}  // namespace corvane
