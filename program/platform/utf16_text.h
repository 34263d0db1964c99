// The program's text is UTF-8; Windows speaks UTF-16. The one conversion between the
// two, used wherever text crosses to the system and back.
#pragma once

#include <cwchar>
#include <string>
#include <string_view>

namespace corvane {

// UTF-8 to UTF-16. A byte that starts no well-formed sequence becomes U+FFFD. A
// surrogate written in three bytes (as Utf8FromUtf16 writes a lone one) becomes that
// surrogate again, so that any name the system gave comes back unchanged.
std::u16string Utf16FromUtf8(std::string_view text);

// UTF-16 to UTF-8. A surrogate without its partner (Windows allows them in file names)
// is written in three bytes, as the code point it would be.
std::string Utf8FromUtf16(std::u16string_view text);

#if WCHAR_MAX == 0xFFFF
// The same for the system's wide text, where wchar_t is a UTF-16 unit (Windows).
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
#endif

}  // namespace corvane
