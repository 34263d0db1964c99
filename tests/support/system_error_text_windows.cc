/*
 * Takes the wording from the program's own SystemErrorText, so no literal is fixed here.
 */
#include <windows.h>

#include "program/platform/windows_path.h"
#include "tests/support/system_error_text.h"

namespace corvane::test_support {

std::string MissingFileReason() { return SystemErrorText(ERROR_FILE_NOT_FOUND); }

}  // namespace corvane::test_support
