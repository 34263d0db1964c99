// Runs the built corvane-db: what each command prints, its exit status, and the errors
// for files that cannot be read, are of neither layout or are damaged.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/compile_database.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::CliOptions;
using test_support::CliResult;
using test_support::CompileDatabase;
using test_support::GiveToUnprivilegedUser;
using test_support::RunCli;
using test_support::TempFolder;
using test_support::WriteFile;

class CorvaneDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(v3(), CompileDatabase(true, "12;Tea\n4294967297;Milk;Dairy\n0012;Pipe 3-3/4\n"));
    WriteFile(v1(), CompileDatabase(false, "12;Tea\nabc;Soup _N01 x\n"));
  }
  std::string v3() const { return dir / "v3.dat"; }
  std::string v1() const { return dir / "v1.dat"; }

  TempFolder dir;
};

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;  // the whole standard output
  std::string err;  // part of the standard error
};

void ExpectRuns(const std::vector<Case>& cases, const CliOptions& limits = {}) {
  for (const Case& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += arg + " ";
    SCOPED_TRACE(command);
    const CliResult r = RunCli(CORVANE_DB, c.args, limits);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_FALSE(r.HasSanitizerReport()) << r.err;
  }
}

TEST_F(CorvaneDbTest, CommandsPrintTheirLinesAndTellByTheirStatus) {
  const std::string bad = dir / "bad.dat";
  WriteFile(bad, CompileDatabase(true, "12;Tea\n13;Cup\n") + "x");
  const std::string other = dir / "other.dat";
  WriteFile(other, CompileDatabase(true, "12;Tea\n4294967297;Milk;Dairy\n5;New\n"));
  ExpectRuns({
      {{"verify", v3()}, 0, v3() + ": version 3, 3 records, valid\n", ""},
      {{"verify", v1()}, 0, v1() + ": version 1, 2 records, valid\n", ""},
      {{"verify", bad},
       1,
       bad + ": offset 96: 1 byte after the last record, which ends the file\n",
       ""},
      {{"dump", v3()}, 0, "12;Tea\n4294967297;Milk;Dairy\n12;Pipe 3-\x04\n", ""},
      {{"dump", "--text", v3()}, 0, "12;Tea\n4294967297;Milk;Dairy\n12;Pipe 3-3/4\n", ""},
      {{"dump", "--text", v1()}, 0, "12;Tea\nabc;Soup _N01x\n", ""},
      {{"dump", bad}, 2, "12;Tea\n", bad + ": offset 96: 1 byte after the last record"},
      {{"get", v3(), "012"}, 0, "12;Tea\n12;Pipe 3-\x04\n", ""},
      {{"get", v3(), "13"}, 1, "", "corvane-db: no record with barcode 13\n"},
      {{"get", v1(), "13"}, 1, "", "corvane-db: no record with barcode 13\n"},
      {{"get", v3(), "12x"}, 64, "", "corvane-db: '12x' is no barcode of a version 3 database"},
      {{"get", v3(), "abc"}, 64, "", "corvane-db: 'abc' is no barcode of a version 3 database"},
      // "--" ends the options.
      {{"get", "--", v3(), "12"}, 0, "12;Tea\n12;Pipe 3-\x04\n", ""},
      {{"dump", "--", v3()}, 0, "12;Tea\n4294967297;Milk;Dairy\n12;Pipe 3-\x04\n", ""},
      {{"get", v1(), "abc"}, 0, "abc;Soup \x08x\n", ""},
      {{"get", bad, "13"}, 2, "", "offset 96"},
      {{"diff", v3(), v3()}, 0, "0 added, 0 removed, 0 changed, 2 unchanged\n", ""},
      {{"diff", v3(), other},
       1,
       "+ 5;New\n- 12;Tea\n- 12;Pipe 3-\x04\n+ 12;Tea\n1 added, 0 removed, 1 changed, 1 "
       "unchanged\n",
       ""},
      {{"diff", v3(), v1()}, 2, "", "cannot compare '" + v3() + "', a version 3 database"},
      {{"diff", v3(), bad}, 2, "", bad + ": offset 96"},
      {{"stats", v3()},
       0,
       "layout: version 3\nrecords: 3\ndistinct barcodes: 2\n"
       "barcodes with more than one record: 1\nlongest text record: 24 bytes (record 2)\n"
       "header: 32 bytes\nkey table: 24 bytes\npointer table: 16 bytes\n"
       "text section: 72 bytes\nfile: 144 bytes\n",
       ""},
  });
}

TEST_F(CorvaneDbTest, UnreadableFilesAreErrors) {
  const std::string missing = dir / "missing.dat";
  const std::string text = dir / "list.txt";
  WriteFile(text, "12;Tea\r\n");
  const std::string empty = dir / "empty.dat";
  WriteFile(empty, "");
  ExpectRuns({
      {{"verify", missing},
       2,
       "",
       "corvane-db: cannot open '" + missing + "': No such file or directory"},
      {{"stats", missing}, 2, "", "cannot open '" + missing + "'"},
      {{"diff", v3(), missing}, 2, "", "cannot open '" + missing + "'"},
      {{"verify", text}, 2, "", "'" + text + "' is no database"},
      {{"dump", empty}, 2, "", "'" + empty + "' is empty"},
      {{"verify", dir.folder()}, 2, "", "Is a directory"},
  });
}

// A usage error exits 64, as corvane-cli does, and leaves the results their 0, 1 and 2.
TEST_F(CorvaneDbTest, UsageErrorsExit64AndHelpExits0) {
  ExpectRuns({
      {{}, 64, "", "Usage: corvane-db verify FILE"},
      {{"check", v3()}, 64, "", "Usage:"},
      {{"verify"}, 64, "", "Usage:"},
      {{"verify", v3(), v1()}, 64, "", "Usage:"},
      {{"dump", "--txt", v3()}, 64, "", "Usage:"},
      {{"get", v3()}, 64, "", "Usage:"},
      {{"dump", "--", "--text", v3()}, 64, "", "Usage:"},
      {{"--version"}, 0, "corvane-db Corvane Diru " CORVANE_PROJECT_VERSION "\n", ""},
  });
  // Each help switch, also behind a command, prints the help on standard output only.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"/?"}, {"get", v3(), "-h"}}) {
    SCOPED_TRACE(args.back());
    const CliResult help = RunCli(CORVANE_DB, args);
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out.rfind("Usage: corvane-db verify FILE\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("64 a usage error"), std::string::npos);
    EXPECT_EQ(help.err, "");
  }
}

TEST_F(CorvaneDbTest, FileWithoutReadPermissionCannotBeRead) {
  CliOptions limits;
  limits.unprivileged = true;  // takes effect when the test runs as root
  GiveToUnprivilegedUser(dir.folder());
  ::chmod(v3().c_str(), 0);
  ExpectRuns(
      {{{"verify", v3()}, 2, "", "corvane-db: cannot open '" + v3() + "': Permission denied"}},
      limits);
}

TEST_F(CorvaneDbTest, OutputThatCannotBeWrittenIsAnError) {
  CliOptions limits;
  // Standard output and error are files of the test: the dump (42 bytes) does not
  // fit, and of the error only its first 24 bytes.
  limits.file_size_limit = 24;
  const CliResult r = RunCli(CORVANE_DB, {"dump", v3()}, limits);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err, "corvane-db: cannot write");
}

// A version 1 file with a line far longer than any record a job writes: the reader
// stops at it, naming it, with no more memory than that longest record takes.
TEST_F(CorvaneDbTest, HugeVersion1LineIsAFaultReadInBoundedMemory) {
  const std::string huge = dir / "huge.dat";
  WriteFile(huge,
            std::string(20, ' ') + ";\r12;Tea\r13;" + std::string(64 << 20, 'a') + "\r14;End\r");
  const CliResult r = RunCli(CORVANE_DB, {"verify", huge});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.out, huge +
                       ": offset 8388638: record 2 is longer than 8388609 bytes, more than "
                       "any record a job writes\n");
#if !defined(__SANITIZE_ADDRESS__)
  rusage children{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  // In KiB: the longest record and the program, not the line.
  EXPECT_LT(children.ru_maxrss, 40 << 10);
#endif
}

}  // namespace
}  // namespace corvane
