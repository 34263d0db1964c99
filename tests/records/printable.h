// Test helper: a byte string shown with its control and high bytes as \xNN, for
// failure messages.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace corvane::test_support {

inline std::string Printable(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c < 0x20 || c > 0x7E || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace corvane::test_support
