/*
 * Returns a fixed literal, so it matches only untranslated C library messages.
 */
#include "tests/support/system_error_text.h"

namespace corvane::test_support {

std::string MissingFileReason() { return "No such file or directory"; }

}  // namespace corvane::test_support
