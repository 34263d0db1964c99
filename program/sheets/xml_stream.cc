#include "program/sheets/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace corvane {

namespace {

constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

// A name without its prefix ("table:table-row" gives "table-row"). The parser does not
// bind namespaces: names are matched by their local part whatever prefix or namespace a
// writer gave them, and binding each name to its namespace's URI cost a fifth of the
// reading of a sheet.
std::string_view LocalName(const char* name) {
  const char* local = name;
  const char* end = name;
  for (; *end != '\0'; ++end) {
    if (*end == ':') local = end + 1;
  }
  return std::string_view(local, static_cast<std::size_t>(end - local));
}

// A namespace declaration, which names no attribute of the element.
bool IsNamespaceDeclaration(const char* name) {
  return std::strncmp(name, "xmlns", 5) == 0 && (name[5] == '\0' || name[5] == ':');
}

}  // namespace

const char* Attribute(const char** attributes, std::string_view name) {
  for (const char** a = attributes; a != nullptr && *a != nullptr; a += 2) {
    if (LocalName(a[0]) == name && !IsNamespaceDeclaration(a[0])) return a[1];
  }
  return nullptr;
}

struct XmlStream::Callbacks {
  static XmlStream& Of(void* data) { return *static_cast<XmlStream*>(data); }
  // Keeps only the first failure. Expat may still make some callbacks after it is stopped, which
  // is why Start, End and Text check failure_ before they call the handler.
  static void Stop(XmlStream& s, std::exception_ptr failure) {
    if (!s.failure_) s.failure_ = std::move(failure);
    XML_StopParser(static_cast<XML_Parser>(s.parser_), XML_FALSE);
  }
  static void Refuse(XmlStream& s) {
    Stop(s, std::make_exception_ptr(WorkbookFault(
                "it is not a spreadsheet this program reads: " + s.name_ +
                " declares a document type or entities, which spreadsheets never do")));
  }

  static void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** attributes) {
    XmlStream& s = Of(data);
    s.since_callback_ = 0;
    if (s.failure_) return;
    try {
      s.handler_.Start(LocalName(name), attributes);
    } catch (...) {
      Stop(s, std::current_exception());
    }
  }
  static void XMLCALL End(void* data, const XML_Char* name) {
    XmlStream& s = Of(data);
    s.since_callback_ = 0;
    if (s.failure_) return;
    try {
      s.handler_.End(LocalName(name));
    } catch (...) {
      Stop(s, std::current_exception());
    }
  }
  static void XMLCALL Text(void* data, const XML_Char* text, int length) {
    XmlStream& s = Of(data);
    s.since_callback_ = 0;
    if (s.failure_) return;
    try {
      s.handler_.Text(std::string_view(text, static_cast<std::size_t>(length)));
    } catch (...) {
      Stop(s, std::current_exception());
    }
  }
  static void XMLCALL Doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Refuse(Of(data));
  }
  static void XMLCALL Entity(void* data, const XML_Char*, int, const XML_Char*, int,
                             const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    Refuse(Of(data));
  }
};

XmlStream::XmlStream(std::string name, Source source, XmlHandler& handler)
    : name_(std::move(name)), source_(std::move(source)), handler_(handler) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) throw std::bad_alloc();
  parser_ = parser;
  XML_SetUserData(parser, this);
  XML_SetElementHandler(parser, &Callbacks::Start, &Callbacks::End);
  XML_SetCharacterDataHandler(parser, &Callbacks::Text);
  XML_SetStartDoctypeDeclHandler(parser, &Callbacks::Doctype);
  XML_SetEntityDeclHandler(parser, &Callbacks::Entity);
  // No external entity is ever loaded; no parameter entity expanded.
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

// The source holds a reference to entry, so entry must outlive the stream.
XmlStream::XmlStream(ZipEntryReader& entry, XmlHandler& handler)
    : XmlStream(
          entry.name(),
          [&entry](char* buffer, std::size_t size) { return entry.Read(buffer, size); }, handler) {}

XmlStream::~XmlStream() { XML_ParserFree(static_cast<XML_Parser>(parser_)); }

void XmlStream::Fail(std::string_view what) {
  throw WorkbookFault("it is a damaged spreadsheet: " + name_ + " " + std::string(what));
}

bool XmlStream::Step() {
  if (done_) return false;
  auto parser = static_cast<XML_Parser>(parser_);
  void* buffer = XML_GetBuffer(parser, static_cast<int>(kPieceBytes));
  if (buffer == nullptr) throw std::bad_alloc();
  // Called outside expat, so the source may throw straight through Step. Zero bytes mark the end,
  // and the final parse then reports elements left open.
  const std::size_t got = source_(static_cast<char*>(buffer), kPieceBytes);
  const bool last = got == 0;
  since_callback_ += got;
  const XML_Status status = XML_ParseBuffer(parser, static_cast<int>(got), last ? 1 : 0);
  // Comes before the status check: a stopped parser also returns an error, whose text would hide
  // the real cause.
  if (failure_) {
    done_ = true;
    std::rethrow_exception(failure_);
  }
  // With no callback in between, 512 full pieces of 64 KiB make exactly 32 MiB and pass; the 513th
  // is refused.
  if (since_callback_ > kMaxXmlTokenBytes) {
    done_ = true;
    throw WorkbookFault("it is not a spreadsheet this program reads: " + name_ +
                        " holds an XML tag of more than 32 MiB");
  }
  if (status != XML_STATUS_OK) {
    done_ = true;
    const XML_Error error = XML_GetErrorCode(parser);
    Fail(std::string("is not well-formed XML (") + XML_ErrorString(error) + ", line " +
         std::to_string(XML_GetCurrentLineNumber(parser)) + ")");
  }
  done_ = last;
  return !done_;
}

void ParseXmlText(std::string_view entry_name, std::string_view text, XmlHandler& handler) {
  std::size_t next = 0;
  XmlStream stream(
      std::string(entry_name),
      [&](char* buffer, std::size_t size) {
        // A text of 100,000 bytes goes out as 65,536, then 34,464, then 0, which ends the parse.
        const std::size_t n = std::min(size, text.size() - next);
        std::memcpy(buffer, text.data() + next, n);
        next += n;
        return n;
      },
      handler);
  stream.Finish();
}

}  // namespace corvane
