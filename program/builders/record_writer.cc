// Chooses the database builder of a job's version.
#include "program/builders/record_writer.h"

#include "program/builders/version1_builder.h"
#include "program/builders/version3_builder.h"

namespace corvane {

// The returned builder already has its output files created, since both constructors do that, and
// the caller must end with Finish to replace the database.
std::unique_ptr<DatabaseBuilder> CreateDatabaseBuilder(FileSystem& fs, bool version3,
                                                       const std::string& work_folder,
                                                       const std::int64_t* record_number,
                                                       std::optional<std::int64_t> record_total) {
  // Version 1 ignores record_number and record_total.
  if (!version3) return std::make_unique<Version1Builder>(fs, work_folder);
  Version3Builder::Options options;
  options.record_number = record_number;
  // A set total, even 0, selects the layout placed directly in $$$4.tmp; only nullopt selects
  // separate section files.
  options.record_total = record_total;
  return std::make_unique<Version3Builder>(fs, work_folder, options);
}

}  // namespace corvane
