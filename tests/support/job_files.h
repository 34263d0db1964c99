// The checks of what every job that ended must leave in its folder (generated inputs
// come with them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/generated_input.h"

namespace corvane::test_support {

// The temporary job files ($$$0.tmp to $$$4.tmp) present in folder.
std::vector<std::string> TempFilesIn(const std::string& folder);

// Waits until path exists (a running job has come that far); false after a minute.
bool WaitForFile(const std::string& path);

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

// Expects the log of a job that failed with result: it starts with the header and ends
// with the failure block, whose reason is the one of the "Error: " line.
void ExpectLogEndsWithFailure(const CliResult& result, const std::string& folder);

}  // namespace corvane::test_support
