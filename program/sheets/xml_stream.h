// The XML of a workbook's entries, streamed through expat a piece at a time. Element
// and attribute names are given by their local part (the namespace dropped), since
// writers differ in prefixes and in the namespaces of one standard's versions. A
// document type or an entity declaration is refused before anything is expanded.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "program/sheets/zip_archive.h"

namespace corvane {

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // attributes: name, value, name, value, ..., nullptr (names by their local part too).
  virtual void Start(std::string_view name, const char** attributes) = 0;
  virtual void End(std::string_view name) = 0;
  virtual void Text(std::string_view text) = 0;
};

// The value of the attribute whose local name is name, or nullptr.
const char* Attribute(const char** attributes, std::string_view name);

// The most bytes that one start tag, end tag or other piece of XML that expat holds
// whole may take.
inline constexpr std::size_t kMaxXmlTokenBytes = std::size_t{32} << 20;

class XmlStream {
 public:
  // Reads up to size bytes into buffer; 0 at the end.
  using Source = std::function<std::size_t(char* buffer, std::size_t size)>;

  // Parses the bytes of the entry named name, from source, for handler. Step and
  // Finish throw WorkbookFault for XML that is not well formed or that declares a
  // document type or entities, and pass on what source and handler throw.
  XmlStream(std::string name, Source source, XmlHandler& handler);
  // The same over an entry's reader.
  XmlStream(ZipEntryReader& entry, XmlHandler& handler);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Parses the next piece of the entry; false once the whole document is parsed.
  bool Step();
  // Parses the rest.
  void Finish() {
    while (Step()) {
    }
  }

 private:
  struct Callbacks;
  [[noreturn]] void Fail(std::string_view what);

  std::string name_;
  Source source_;
  XmlHandler& handler_;
  void* parser_ = nullptr;
  bool done_ = false;
  // Bytes handed to expat since it last called back: a start tag, an attribute or a
  // name is held whole by expat, so one beyond kMaxXmlTokenBytes is refused.
  std::size_t since_callback_ = 0;
  // What a callback threw (nothing may be thrown through expat), or the refusal of a
  // declaration; thrown again once the parser has returned.
  std::exception_ptr failure_;
};

// Parses a whole entry held in text.
void ParseXmlText(std::string_view entry_name, std::string_view text, XmlHandler& handler);

}  // namespace corvane
