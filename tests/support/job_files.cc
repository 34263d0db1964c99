// Seeded record generator and the folder checks shared by the tests of whole jobs.
#include "tests/support/job_files.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>

#include "program/database/record_writer.h"
#include "tests/support/temp_folder.h"

namespace corvane::test_support {

std::string GenerateDatabaseText(std::int64_t size, std::uint32_t seed, int reject_every) {
  static constexpr std::array<const char*, 12> kWords = {
      "Red",     "Box",  "1/2",  "Tea",  "_N01", "Milk 3/4",
      "Caf\xE9", "\xBD", "Soup", "Pipe", "[XL]", "-",
  };
  std::mt19937_64 random(seed);
  std::string text;
  text.reserve(static_cast<std::size_t>(size) + 256);
  for (std::int64_t line = 1; static_cast<std::int64_t>(text.size()) < size; ++line) {
    if (reject_every > 0 && line % reject_every == 0) {
      text += "x" + std::to_string(line);
    } else {
      text += std::to_string(random() % 1000000000000ULL);
    }
    text += ";Item " + std::to_string(line);
    const unsigned words = 1 + random() % 6;
    for (unsigned i = 0; i < words; ++i) {
      text += ' ';
      text += kWords[random() % kWords.size()];
    }
    if (random() % 3 == 0) text += ";Shelf " + std::to_string(random() % 100);
    text += "\r\n";
  }
  return text;
}

std::vector<std::string> TempFilesIn(const std::string& folder) {
  std::vector<std::string> present;
  for (const char* name : kTempFileNames) {
    std::error_code error;
    if (std::filesystem::symlink_status(folder + "/" + name, error).type() !=
        std::filesystem::file_type::not_found) {
      present.push_back(name);
    }
  }
  return present;
}

std::string DatabaseIn(const std::string& folder) {
  const std::string path = folder + "/" + kDatabaseFileName;
  if (!Exists(path)) return "<none>";
  if (std::filesystem::is_directory(path)) return "<folder>";
  return ReadFile(path);
}

void ExpectFailedKeepingDatabase(const CliResult& result, const std::string& folder,
                                 const std::string& previous_database,
                                 const std::vector<std::string>& mentions) {
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_FALSE(result.HasSanitizerReport()) << result.err;
  const std::string error = result.ErrorLine();
  EXPECT_FALSE(error.empty()) << "no \"Error: \" line in:\n" << result.err;
  for (const std::string& text : mentions) {
    EXPECT_NE(error.find(text), std::string::npos) << "\"" << text << "\" not in: " << error;
  }
  const std::string database = DatabaseIn(folder);
  EXPECT_TRUE(database == previous_database) << "BARCODES.DAT changed: " << database.size()
                                             << " bytes instead of " << previous_database.size();
  EXPECT_EQ(TempFilesIn(folder), std::vector<std::string>()) << "temporary files left behind";
}

}  // namespace corvane::test_support
