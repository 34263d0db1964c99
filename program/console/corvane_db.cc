// corvane-db: verifies, dumps, looks up, compares and summarises compiled databases
// (BARCODES.DAT of either layout). The commands themselves are library code
// (program/inspector); this is their command line.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "program/inspector/database_commands.h"
#include "program/inspector/database_diff.h"
#include "program/inspector/database_reader.h"
#include "program/inspector/database_statistics.h"
#include "program/platform/console.h"
#include "program/platform/program_environment.h"
#include "program/platform/program_version.h"

namespace {

constexpr int kExitYes = 0;     // valid, found, same, done
constexpr int kExitNo = 1;      // invalid, not found, different
constexpr int kExitError = 2;   // cannot read, damaged (all but verify)
constexpr int kExitUsage = 64;  // as corvane-cli

constexpr char kUsage[] =
    "Usage: corvane-db verify FILE\n"
    "       corvane-db dump [--text] FILE\n"
    "       corvane-db get FILE BARCODE\n"
    "       corvane-db diff OLD NEW\n"
    "       corvane-db stats FILE\n"
    "       corvane-db -h | --help | /? | --version\n"
    "\n"
    "\"--\" ends the options: the arguments after it are taken as they are.\n"
    "\n"
    "Reads compiled barcode databases (BARCODES.DAT) of either layout: version 3\n"
    "(binary, starts with \"v2\" and fourteen spaces) and version 1 (text, starts with\n"
    "twenty spaces, \";\" and CR).\n"
    "\n"
    "  verify  checks every rule of the layout; prints the layout, the number of\n"
    "          records and \"valid\", or the first fault as FILE: offset N: what is wrong\n"
    "  dump    every record, one line each, in file order. Version 3: the barcode,\n"
    "          \";\" and the fields; version 1: the stored line. --text shows the\n"
    "          control bytes as the fractions (1/4, 1/2, 3/4) and code tokens (_N01 ...)\n"
    "          they stand for\n"
    "  get     the dump lines of every record with BARCODE (version 3 compares numbers:\n"
    "          0123 finds 123; version 1 the barcode text without its outer spaces)\n"
    "  diff    compares by barcode: the old lines of each barcode whose records differ\n"
    "          as \"- \" lines, its new ones as \"+ \" lines, in barcode order; then\n"
    "          \"A added, R removed, C changed, U unchanged\"\n"
    "  stats   layout, records, distinct barcodes, barcodes with more than one\n"
    "          record, the longest text record and the size of each section\n"
    "\n"
    "Every command checks the file on the way and all but verify stop at the first\n"
    "fault with exit status 2. Each reads the whole file, except get of version 3,\n"
    "which reads the header, the tables and the records it shows.\n"
    "\n"
    "Exit status: 0 valid, found or same (dump and stats: done); 1 invalid (verify),\n"
    "not found (get) or different (diff); 2 a file that cannot be read, is of neither\n"
    "layout or is damaged; 64 a usage error (get of a version 3 database with a\n"
    "BARCODE that is no decimal number below 2^64 included).\n";

// Standard output, in large writes; a failed write is remembered.
class StdoutSink final : public corvane::OutputSink {
 public:
  void Write(std::string_view bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) failed_ = true;
  }
  // Flushes; false when anything could not be written.
  bool Finish() { return std::fflush(stdout) == 0 && !failed_ && std::ferror(stdout) == 0; }

 private:
  bool failed_ = false;
};

int Usage() {
  corvane::WriteText(stderr, kUsage);
  return kExitUsage;
}

bool IsHelp(const std::string& arg) { return arg == "-h" || arg == "--help" || arg == "/?"; }

int Fail(const std::string& message) {
  std::fflush(stdout);
  corvane::WriteText(stderr, "corvane-db: " + message + "\n");
  return kExitError;
}

// args without the "--" that ends the options; options_end: the index of the first
// argument after it (args.size() when there was none).
int Run(const std::vector<std::string>& args, std::size_t options_end, StdoutSink& out) {
  const std::string& command = args[0];
  if (command == "verify" && args.size() == 2) {
    corvane::FileDatabaseSource source(args[1]);
    const corvane::VerifyResult result = corvane::VerifyDatabase(source);
    out.Write(corvane::VerifyLine(args[1], result) + "\n");
    return result.fault ? kExitNo : kExitYes;
  }
  if (command == "dump" &&
      (args.size() == 2 || (args.size() == 3 && args[1] == "--text" && options_end > 1))) {
    corvane::FileDatabaseSource source(args.back());
    corvane::DumpDatabase(source, args.size() == 3, out);
    return kExitYes;
  }
  if (command == "get" && args.size() == 3) {
    corvane::FileDatabaseSource source(args[1]);
    const corvane::GetResult result = corvane::GetRecords(source, args[2], out);
    if (result.matches > 0) return kExitYes;
    std::fflush(stdout);
    if (!result.barcode_possible) {
      // Not a question the database can answer: the command line is wrong.
      corvane::WriteText(stderr, "corvane-db: '" + args[2] +
                                     "' is no barcode of a version 3 database (a decimal "
                                     "number below 2^64)\n");
      return kExitUsage;
    } else {
      corvane::WriteText(stderr, "corvane-db: no record with barcode " + args[2] + "\n");
    }
    return kExitNo;
  }
  if (command == "diff" && args.size() == 3) {
    corvane::FileDatabaseSource old_source(args[1]);
    corvane::FileDatabaseSource new_source(args[2]);
    const corvane::DiffCounts counts = corvane::DiffDatabases(old_source, new_source, out);
    return counts.same() ? kExitYes : kExitNo;
  }
  if (command == "stats" && args.size() == 2) {
    corvane::FileDatabaseSource source(args[1]);
    out.Write(corvane::FormatStatistics(corvane::ReadStatistics(source)));
    return kExitYes;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  // On Windows in UTF-8 from the wide command line, so that any path can be named.
  std::vector<std::string> args = corvane::ProgramArguments(argc, argv);
  // "--" ends the options: every argument after it is a file or a barcode.
  std::size_t options_end = args.size();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      options_end = i;
      break;
    }
  }
  for (std::size_t i = 0; i < options_end; ++i) {
    const std::string& arg = args[i];
    if (IsHelp(arg)) {
      std::fputs(kUsage, stdout);
      return kExitYes;
    }
    if (arg == "--version") {
      std::printf("corvane-db %s\n", corvane::WindowCaption().c_str());
      return kExitYes;
    }
  }
  if (args.empty()) return Usage();
  // Lines end with LF alone, as on Linux; the bytes of records pass unchanged.
  corvane::SetBinaryOutput(stdout);
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

  StdoutSink out;
  int status;
  try {
    status = Run(args, options_end, out);
  } catch (const corvane::DatabaseFaultError& fault) {
    std::fflush(stdout);
    corvane::WriteText(stderr, std::string(fault.what()) + "\n");
    return kExitError;
  } catch (const corvane::DatabaseReadError& error) {
    return Fail(error.what());
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
  if (!out.Finish()) return Fail(std::string("cannot write the output: ") + std::strerror(errno));
  return status;
}
