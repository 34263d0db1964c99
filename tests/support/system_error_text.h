// The reasons the file-system seam gives for common failures, as each system words
// them: the tests that check a failure's whole text hold on every system.
#pragma once

#include <string>

namespace corvane::test_support {

// Of a file that is not there: the C library's "No such file or directory" on POSIX
// systems, the system's own message on Windows.
std::string MissingFileReason();

}  // namespace corvane::test_support
