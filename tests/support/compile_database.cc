/*
 * Runs one whole compile job against a MemoryFileSystem seeded with the input, then hands back the
 * database the job left there; a failed job becomes an exception that carries the form's last
 * error.
 */
#include "tests/support/compile_database.h"

#include <stdexcept>

#include "program/job/main_form.h"
#include "program/platform/memory_file_system.h"
#include "tests/support/scripted_window.h"

namespace corvane::test_support {

std::string CompileDatabase(bool version3, const std::string& input) {
  // The job runs in memory: the tests compile many small databases.
  MemoryFileSystem files;
  ScriptedWindow window;
  window.version3 = version3;
  FixedLocale locale;
  MainForm form(window, locale, files);
  // The path has no folder part, which is why the database is fetched by its bare name below.
  const std::string path = "db.txt";
  files.SetFile(path, input);
  if (!form.RunCompileJob(path)) throw std::runtime_error("job failed: " + form.last_error());
  return files.Contents(kDatabaseFileName);
}

}  // namespace corvane::test_support
