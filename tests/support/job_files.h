// Generated input databases for the tests that run whole jobs, and the check of what
// every job that ended must leave in its folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/cli_process.h"

namespace corvane::test_support {

// About size bytes of CR LF record lines, the same for the same seed: numeric barcodes,
// descriptions with fractions, code tokens and accented letters, further fields. Every
// reject_every-th line (none when 0) has a barcode that a version 3 job rejects.
std::string GenerateDatabaseText(std::int64_t size, std::uint32_t seed, int reject_every = 0);

// The temporary job files ($$$0.tmp to $$$4.tmp) present in folder.
std::vector<std::string> TempFilesIn(const std::string& folder);

// Contents of folder/BARCODES.DAT; "<none>" when there is no such file, "<folder>"
// when it is a folder.
std::string DatabaseIn(const std::string& folder);

// Expects the outcome of a failed job: exit status 1, an "Error: " line on standard
// error that contains every text of mentions, no sanitizer report, the previous
// database byte for byte (previous_database "<none>": still none) and no temporary
// file in folder.
void ExpectFailedKeepingDatabase(const CliResult& result, const std::string& folder,
                                 const std::string& previous_database,
                                 const std::vector<std::string>& mentions);

}  // namespace corvane::test_support
