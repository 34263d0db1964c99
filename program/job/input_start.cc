// The look at a job's input before the job starts.
#include "program/job/input_start.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "program/job/line_reader.h"
#include "program/layout/database_format.h"
#include "program/platform/job_error.h"
#include "program/records/field_separator.h"
#include "program/records/utf16_input.h"
#include "program/sheets/gzip_start.h"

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
    read_ += static_cast<std::int64_t>(more);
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
  // The bytes read from the file so far.
  std::int64_t bytes_read() const { return read_; }

 private:
  std::unique_ptr<SequentialFile> file_;
  std::size_t limit_;
  std::string held_;
  // The next byte of held_ to hand out; held_.size() once it is all handed out.
  std::size_t next_ = 0;
  bool holding_ = true;
  bool overflowed_ = false;
  std::int64_t read_ = 0;
};

constexpr std::string_view kZipStart("PK\x03\x04", 4);
constexpr std::string_view kEmptyZipStart("PK\x05\x06", 4);
constexpr std::string_view kZipCentralEntry("PK\x01\x02", 4);
constexpr std::string_view kOle2Start("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr std::string_view kGzipStart("\x1F\x8B", 2);
// What is inflated of gzip data to find the root of the XML it may hold.
constexpr std::size_t kGzipLookBytes = 4096;
constexpr std::string_view kCompressedStarts[] = {
    std::string_view("\xFD"
                     "7zXZ\x00",
                     6),                        // xz
    std::string_view("\x28\xB5\x2F\xFD", 4),    // zstd
    std::string_view("7z\xBC\xAF\x27\x1C", 6),  // 7z
    std::string_view("Rar!\x1A\x07", 6),        // RAR
};
// bzip2: "BZh", the block size ('1' to '9'), then the magic of a first block (the
// digits of pi) or of the stream's end (those of the square root of pi). "BZh" alone
// starts text too ("BZh9;Tea", a brand name).
bool IsBzip2Start(std::string_view start) {
  if (start.size() < 10 || !start.starts_with("BZh") || start[3] < '1' || start[3] > '9') {
    return false;
  }
  const std::string_view magic = start.substr(4, 6);
  return magic == std::string_view("\x31\x41\x59\x26\x53\x59", 6) ||
         magic == std::string_view("\x17\x72\x45\x38\x50\x90", 6);
}

constexpr std::string_view kUtf32LittleEndianMark("\xFF\xFE\x00\x00", 4);
constexpr std::string_view kUtf32BigEndianMark("\x00\x00\xFE\xFF", 4);

// The first bytes read at once: every start but a ZIP archive's and an XML file's is
// told by them.
constexpr std::size_t kMagicBytes = 32;

std::uint32_t LittleEndian16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

std::uint32_t LittleEndian32(std::string_view bytes, std::size_t at) {
  return LittleEndian16(bytes, at) | LittleEndian16(bytes, at + 2) << 16;
}

// The kind of a ZIP archive, from the entries whose headers lie in start: an
// OpenDocument file has "mimetype" first, stored, holding its media type; an Office
// Open XML file has "[Content_Types].xml" and its parts in "xl/" (a workbook),
// "word/" or "ppt/". Both the local headers and, where the archive's end is in start,
// its central directory are read; a signature inside compressed data is taken at its
// word only when its name is one of these.
std::string_view ZipRefusal(std::string_view start) {
  bool office = false;
  bool workbook = false;
  bool other_document = false;
  auto take_name = [&](std::string_view name) {
    if (name == "[Content_Types].xml" || name == "mimetype") office = true;
    if (name.starts_with("xl/")) workbook = true;
    if (name.starts_with("word/") || name.starts_with("ppt/")) other_document = true;
  };
  for (std::size_t at = start.find("PK"); at != std::string_view::npos;
       at = start.find("PK", at + 2)) {
    const std::string_view rest = start.substr(at);
    if (rest.starts_with(kZipStart) && rest.size() >= 30) {
      const std::size_t name_size = LittleEndian16(rest, 26);
      const std::size_t extra_size = LittleEndian16(rest, 28);
      if (rest.size() < 30 + name_size) continue;
      const std::string_view name = rest.substr(30, name_size);
      take_name(name);
      if (name == "mimetype") {
        const std::uint32_t method = LittleEndian16(rest, 8);
        const std::size_t size = LittleEndian32(rest, 18);
        const std::size_t data = 30 + name_size + extra_size;
        if (method == 0 && rest.size() >= data + size) {
          const std::string_view type = rest.substr(data, size);
          if (type.starts_with("application/vnd.oasis.opendocument.spreadsheet")) {
            workbook = true;
          } else if (type.starts_with("application/vnd.oasis.opendocument.")) {
            other_document = true;
          }
        }
      }
    } else if (rest.starts_with(kZipCentralEntry) && rest.size() >= 46) {
      const std::size_t name_size = LittleEndian16(rest, 28);
      if (rest.size() >= 46 + name_size) take_name(rest.substr(46, name_size));
    }
  }
  if (workbook) return kSpreadsheetReason;
  if (other_document) return kOfficeDocumentReason;
  // An office file whose parts were not seen is most likely what a user of this
  // program picks by mistake: a spreadsheet.
  if (office) return kSpreadsheetReason;
  return kZipReason;
}

// Whether text, after any spaces, line ends, declaration, processing instructions and
// comments, starts with the element root (a prefixed name), followed by a space, a
// line end, '/' or '>'.
bool XmlRootIs(std::string_view text, std::string_view root) {
  for (;;) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    text.remove_prefix(first);
    std::string_view end_mark;
    if (text.starts_with("<?")) {
      end_mark = "?>";
    } else if (text.starts_with("<!--")) {
      end_mark = "-->";
    } else if (text.starts_with("<!DOCTYPE")) {
      end_mark = ">";
    } else {
      break;
    }
    const std::size_t end = text.find(end_mark);
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + end_mark.size());
  }
  if (!text.starts_with('<') || !text.substr(1).starts_with(root)) return false;
  const std::string_view after = text.substr(1 + root.size());
  return !after.empty() && std::string_view(" \t\r\n/>").find(after[0]) != std::string_view::npos;
}

// Whether the first kMagicBytes of a file, start, need more of it to be told: a ZIP
// archive, by its entries, gzip data, by what they inflate to, and XML, by its root
// element (or nothing but spaces so far).
bool NeedsMoreOfStart(std::string_view start) {
  if (start.starts_with(kZipStart) || start.starts_with(kGzipStart)) return true;
  if (start.starts_with(kUtf8ByteOrderMark)) start.remove_prefix(kUtf8ByteOrderMark.size());
  const std::size_t first = start.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos ? !start.empty() : start[first] == '<';
}

// Reads from file into out until it holds size bytes or the file ends.
void ReadUpTo(SequentialFile& file, std::string& out, std::size_t size) {
  while (out.size() < size) {
    const std::size_t got = out.size();
    out.resize(size);
    const std::size_t n = file.Read(out.data() + got, size - got);
    out.resize(got + n);
    if (n == 0) return;
  }
}

}  // namespace

bool IsWorkbookStart(std::string_view start) {
  if (start.starts_with(kOle2Start)) return true;
  return start.starts_with(kZipStart) && ZipRefusal(start) == kSpreadsheetReason;
}

std::string_view InputRefusal(std::string_view start) {
  if (IsWorkbookStart(start)) return {};
  if (start.starts_with(kZipStart)) return ZipRefusal(start);
  if (start.starts_with(kEmptyZipStart)) return kZipReason;
  if (start.starts_with(kGzipStart)) {
    // A Gnumeric spreadsheet is gzip-compressed XML: its root tells it.
    const std::string xml = InflatedGzipStart(start, kGzipLookBytes);
    return XmlRootIs(xml, "gnm:Workbook") ? kSpreadsheetReason : kGzipReason;
  }
  if (IsBzip2Start(start)) return kCompressedReason;
  for (const std::string_view magic : kCompressedStarts) {
    if (start.starts_with(magic)) return kCompressedReason;
  }
  // Before UTF-16's: the UTF-32 little-endian mark starts with it.
  if (start.starts_with(kUtf32LittleEndianMark) || start.starts_with(kUtf32BigEndianMark)) {
    return kUtf32Reason;
  }
  if (start.size() >= static_cast<std::size_t>(kHeaderSize) &&
      start.starts_with(std::string_view(kHeaderText, kHeaderTextSize)) &&
      LittleEndian32(start, kHeaderKeyTableField) == static_cast<std::uint32_t>(kHeaderSize)) {
    return kCompiledDatabaseReason;
  }
  std::string_view text = start;
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
  if (XmlRootIs(text, "office:document") || XmlRootIs(text, "gnm:Workbook")) {
    return kSpreadsheetReason;
  }
  return {};
}

InputStart LookAtInputStart(FileSystem& fs, const std::string& path,
                            std::unique_ptr<SequentialFile>& input,
                            const std::function<bool()>& keep_going) {
  auto held = std::make_unique<HeldStartFile>(std::move(input), kInputLookAheadBytes);
  InputStart start;
  std::string first_bytes;
  ReadUpTo(*held, first_bytes, kMagicBytes);
  if (NeedsMoreOfStart(first_bytes)) ReadUpTo(*held, first_bytes, kInputStartBytes);
  start.workbook = IsWorkbookStart(first_bytes);
  start.refusal = InputRefusal(first_bytes);
  if (start.refusal.empty() && !start.workbook) {
    held->Rewind();
    // The lines as the job reads them, UTF-16 decoded, a piece at a time: only the
    // choice's few states are kept of them.
    LineReader reader;
    reader.Start(*held);
    SeparatorChoice choice;
    std::string text;
    const bool once = !held->CanReadAgain();
    std::int64_t next_look = kInputLookAheadBytes;
    while (!choice.complete() && !(once && held->held() >= kInputLookAheadBytes)) {
      if (keep_going && held->bytes_read() >= next_look) {
        next_look = held->bytes_read() + static_cast<std::int64_t>(kInputLookAheadBytes);
        if (!keep_going()) throw WaitCancelled();
      }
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
