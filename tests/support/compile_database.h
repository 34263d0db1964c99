// Whole compile jobs run in memory, for tests that need a BARCODES.DAT to work on.
#pragma once

#include <string>

namespace corvane::test_support {

// The BARCODES.DAT that a whole compile job makes of input (the bytes of a text
// database); throws std::runtime_error when the job fails.
std::string CompileDatabase(bool version3, const std::string& input);

}  // namespace corvane::test_support
