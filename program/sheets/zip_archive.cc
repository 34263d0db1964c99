#include "program/sheets/zip_archive.h"

#include <unzip.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace corvane {

namespace {

constexpr char kDamagedArchive[] = "it is a damaged spreadsheet: its ZIP archive is broken";

std::string DamagedEntry(std::string_view name) {
  return "it is a damaged spreadsheet: " + std::string(name) + " in its ZIP archive is broken";
}

}  // namespace

// The unzip library's file functions, reading the RandomAccessFile. A failure of the
// file system is kept (the library is C: nothing may be thrown through it) and thrown
// again when the library's call returns.
struct ZipArchive::Io {
  RandomAccessFile* file = nullptr;
  std::uint64_t position = 0;
  std::exception_ptr failure;

  // The file is already open: the library only needs a non-null stream handle, so the path and
  // mode are ignored.
  static voidpf ZCALLBACK Open(voidpf opaque, const void*, int) { return opaque; }
  static uLong ZCALLBACK Read(voidpf opaque, voidpf, void* buffer, uLong size) {
    auto* io = static_cast<Io*>(opaque);
    try {
      const std::int64_t length = io->file->length();
      if (io->position >= static_cast<std::uint64_t>(length)) return 0;
      const std::size_t got = io->file->ReadAt(static_cast<std::int64_t>(io->position),
                                               static_cast<char*>(buffer), size);
      io->position += got;
      return static_cast<uLong>(got);
    } catch (...) {
      io->failure = std::current_exception();
      return 0;
    }
  }
  static uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }
  static ZPOS64_T ZCALLBACK Tell(voidpf opaque, voidpf) {
    return static_cast<Io*>(opaque)->position;
  }
  static long ZCALLBACK Seek(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
    auto* io = static_cast<Io*>(opaque);
    const auto length = static_cast<std::uint64_t>(io->file->length());
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = io->position;
    if (origin == ZLIB_FILEFUNC_SEEK_END) base = length;
    // Refuses an offset whose sum with base would wrap round to a small position.
    if (offset > std::numeric_limits<std::uint64_t>::max() - base) return -1;
    io->position = base + offset;
    return 0;
  }
  // The archive does not own the file, so it stays open.
  static int ZCALLBACK Close(voidpf, voidpf) { return 0; }
  static int ZCALLBACK Error(voidpf opaque, voidpf) {
    return static_cast<Io*>(opaque)->failure ? 1 : 0;
  }
};

ZipArchive::ZipArchive(RandomAccessFile& file) : io_(std::make_unique<Io>()) {
  io_->file = &file;
  zlib_filefunc64_def functions{};
  functions.zopen64_file = &Io::Open;
  functions.zread_file = &Io::Read;
  functions.zwrite_file = &Io::Write;
  functions.ztell64_file = &Io::Tell;
  functions.zseek64_file = &Io::Seek;
  functions.zclose_file = &Io::Close;
  functions.zerror_file = &Io::Error;
  functions.opaque = io_.get();
  unz_ = unzOpen2_64(file.path().c_str(), &functions);
  RethrowIoFailure();
  if (unz_ == nullptr) throw WorkbookFault(kDamagedArchive);
}

ZipArchive::~ZipArchive() {
  if (unz_ != nullptr) {
    if (entry_open_) unzCloseCurrentFile(unz_);
    unzClose(unz_);
  }
}

void ZipArchive::RethrowIoFailure() {
  if (io_->failure) {
    // Cleared before it is thrown, or the next library call would seem to fail with the same
    // error.
    std::exception_ptr failure = std::exchange(io_->failure, nullptr);
    std::rethrow_exception(failure);
  }
}

bool ZipArchive::Has(std::string_view name) {
  const std::string wanted(name);
  // The 1 asks for a case-sensitive match. A hit also becomes the library's current entry, which
  // Open relies on.
  const int found = unzLocateFile(unz_, wanted.c_str(), 1);
  RethrowIoFailure();
  return found == UNZ_OK;
}

std::unique_ptr<ZipEntryReader> ZipArchive::Open(std::string_view name) {
  if (entry_open_) {
    unzCloseCurrentFile(unz_);
    entry_open_ = false;
  }
  if (!Has(name)) return nullptr;
  unz_file_info64 info{};
  const int got = unzGetCurrentFileInfo64(unz_, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  RethrowIoFailure();
  if (got != UNZ_OK) throw WorkbookFault(DamagedEntry(name));
  if ((info.flag & 1) != 0) {
    throw WorkbookFault(
        "it is a password-protected spreadsheet; save it without a password and compile "
        "again");
  }
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
    throw WorkbookFault("it is a damaged spreadsheet: " + std::string(name) +
                        " is packed in a way spreadsheets never are");
  }
  // The archive's sizes are unsigned 64-bit values; capped at 2^62 they cannot turn negative in
  // the cast, and so large an inflated size is still refused below.
  const auto size = static_cast<std::int64_t>(
      std::min<std::uint64_t>(info.uncompressed_size, std::uint64_t{1} << 62));
  const auto compressed = static_cast<std::int64_t>(
      std::min<std::uint64_t>(info.compressed_size, std::uint64_t{1} << 62));
  // An entry of 2 MiB gives 2,097,152 / 256 = 8,192: packed into 8,192 bytes it passes, into 8,191
  // it is refused.
  const bool too_tight = size > kRatioCheckedFrom && size / kMaxInflateRatio > compressed;
  if (size > kMaxInflatedEntryBytes || too_tight ||
      size > kMaxInflatedTotalBytes - inflated_total_) {
    throw WorkbookFault("it unpacks to far more than a spreadsheet of its size holds (" +
                        std::string(name) + "): refused as a possible ZIP bomb");
  }
  if (info.compression_method == 0 && compressed != size) throw WorkbookFault(DamagedEntry(name));
  const int opened = unzOpenCurrentFile(unz_);
  RethrowIoFailure();
  if (opened != UNZ_OK) throw WorkbookFault(DamagedEntry(name));
  entry_open_ = true;
  ++opened_;
  // Adds the declared size at each opening, so an entry opened twice counts twice, however much of
  // it is read.
  inflated_total_ += size;
  return std::make_unique<ZipEntryReader>(*this, std::string(name), size, opened_);
}

bool ZipArchive::ReadWhole(std::string_view name, std::size_t limit, std::string& text) {
  text.clear();
  auto entry = Open(name);
  if (!entry) return false;
  if (entry->size() > static_cast<std::int64_t>(limit)) {
    throw WorkbookFault("it is not a spreadsheet this program reads: " + std::string(name) +
                        " is larger than any spreadsheet's");
  }
  text.resize(static_cast<std::size_t>(entry->size()));
  std::size_t got = 0;
  while (got < text.size()) {
    const std::size_t n = entry->Read(text.data() + got, text.size() - got);
    if (n == 0) break;
    got += n;
  }
  // Read verifies the checksum only when it meets the end, so one more read is needed although
  // text is full; for an empty entry it is the only read.
  char probe;
  if (got != text.size() || entry->Read(&probe, 1) != 0) throw WorkbookFault(DamagedEntry(name));
  return true;
}

ZipEntryReader::ZipEntryReader(ZipArchive& archive, std::string name, std::int64_t size,
                               std::uint64_t opened)
    : archive_(archive), name_(std::move(name)), size_(size), opened_(opened) {}

ZipEntryReader::~ZipEntryReader() {
  // A reader that outlived its turn must not close the entry opened after it.
  if (archive_.entry_open_ && archive_.opened_ == opened_) {
    unzCloseCurrentFile(archive_.unz_);
    archive_.entry_open_ = false;
  }
}

std::size_t ZipEntryReader::Read(char* buffer, std::size_t size) {
  if (ended_ || size == 0 || archive_.opened_ != opened_) return 0;
  if (archive_.keep_going_ && !archive_.keep_going_()) throw SheetReadCancelled{};
  // At most 1 MiB a call, so that the count fits the int returned and keep_going_ is asked between
  // pieces.
  const auto piece = static_cast<unsigned>(std::min<std::size_t>(size, std::size_t{1} << 20));
  const int got = unzReadCurrentFile(archive_.unz_, buffer, piece);
  archive_.RethrowIoFailure();
  if (got < 0) throw WorkbookFault(DamagedEntry(name_));
  if (got == 0) {
    ended_ = true;
    // Cleared before the close, so that the destructor does not close the entry again if a throw
    // follows.
    archive_.entry_open_ = false;
    const int closed = unzCloseCurrentFile(archive_.unz_);
    archive_.RethrowIoFailure();
    // The library's close reports a wrong checksum once all data was read; comparing sizes catches
    // an entry that ended early.
    if (closed != UNZ_OK || consumed_ != size_) throw WorkbookFault(DamagedEntry(name_));
    return 0;
  }
  consumed_ += got;
  if (consumed_ > size_) throw WorkbookFault(DamagedEntry(name_));
  return static_cast<std::size_t>(got);
}

}  // namespace corvane
