// Generated input databases for the tests that run whole jobs.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::test_support {

// About size bytes of CR LF record lines, the same for the same seed: numeric barcodes,
// descriptions with fractions, code tokens and accented letters, further fields. Every
// reject_every-th line (none when 0) has a barcode that a version 3 job rejects.
std::string GenerateDatabaseText(std::int64_t size, std::uint32_t seed, int reject_every = 0);

}  // namespace corvane::test_support
