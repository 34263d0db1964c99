// Runs the built corvane-cli: exit codes, messages, switches and the stop signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

struct Result {
  // Exit status, or -1 when a signal ended the program.
  int status = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  pid_t Start(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
      int out = open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv;
      std::string program = CORVANE_CLI;
      argv.push_back(program.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }
  Result Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.out = ReadFile(dir / "stdout");
    r.err = ReadFile(dir / "stderr");
    return r;
  }
  Result Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

  TempFolder dir;
};

TEST_F(CliTest, CompilesAVersion3DatabaseAndPrintsTheSummary) {
  WriteFile(dir / "db.txt", "12;Tea\r\nx;Bad\r\n");
  Result r = Run({dir / "db.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("2 records processed; 1 errors."), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT").substr(0, 2), "v2");
}

TEST_F(CliTest, SwitchesChooseTheVersionInEitherCase) {
  WriteFile(dir / "db.txt", "12;Tea\n");
  EXPECT_EQ(Run({dir / "db.txt", "-N/1"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), std::string(20, ' ') + ";\r12;Tea\r");
  EXPECT_EQ(Run({dir / "db.txt", "-1", "/3"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT").size(), 72u);
}

TEST_F(CliTest, UsageErrorsCompileNothingAndHelpExitsZero) {
  WriteFile(dir / "db.txt", "12;Tea\n");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;  // expected at the start of stderr; stdout for status 0
  } cases[] = {
      {{dir / "db.txt", "-l"}, 64, "corvane-cli: unknown switch '-l'\n"},
      {{"-v", dir / "db.txt"}, 64, "corvane-cli: unknown switch '-v'\n"},
      {{dir / "db.txt", "/x"}, 64, "corvane-cli: unknown switch '/x'\n"},
      {{dir / "db.txt", dir / "db.txt"}, 64, "corvane-cli: more than one file given: '"},
      {{"-h"}, 0, "Usage: corvane-cli FILE"},
      {{"/?"}, 0, "Usage: corvane-cli FILE"},
      {{dir / "db.txt", "--help"}, 0, "Usage: corvane-cli FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ((c.status == 0 ? r.out : r.err).rfind(c.err, 0), 0u) << r.out << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find("Usage: corvane-cli FILE"), std::string::npos);
    }
    EXPECT_FALSE(test_support::Exists(dir / "ERRORS.LOG"));
    EXPECT_FALSE(test_support::Exists(dir / "BARCODES.DAT"));
  }
}

TEST_F(CliTest, PathIsOneArgumentWhateverItHolds) {
  for (const std::string folder : {"a -3 b", "say \"hi\" -", "-"}) {
    SCOPED_TRACE(folder);
    std::filesystem::create_directory(dir / folder);
    const std::string input = dir / (folder + "/list \"1\".txt");
    WriteFile(input, "12;Tea\n");
    Result r = Run({input, "-1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / (folder + "/BARCODES.DAT")), std::string(20, ' ') + ";\r12;Tea\r");
    EXPECT_EQ(ReadFile(dir / (folder + "/ERRORS.LOG")).rfind("File: " + input + "\r\n", 0), 0u);
  }
}

TEST_F(CliTest, ExitStatusTellsTheOutcome) {
  WriteFile(dir / "empty.txt", "");
  WriteFile(dir / "commas.txt", "4006381333931,Pencil HB\r\n");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* text;  // expected in stdout or stderr
  } cases[] = {
      {{}, 64, "Usage: corvane-cli FILE"},
      {{"-3", "/n"}, 64, "Usage: corvane-cli FILE"},
      {{"--help"}, 0, "Exit status:"},
      {{"--version"}, 0, "Corvane Diru 2.2.0"},
      {{dir / "missing.txt"}, 1, "Error: cannot open '"},
      {{dir / "empty.txt"}, 2, "No record was accepted: the file is empty."},
      {{dir / "commas.txt"}, 2, "No record was accepted: fields separated by commas, not \";\"."},
  };
  for (const auto& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
  }
  Result missing = Run({dir / "missing.txt"});
  EXPECT_NE(missing.err.find(dir / "missing.txt"), std::string::npos);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos);
}

TEST_F(CliTest, NoRecordAcceptedKeepsTheDatabaseInEitherVersion) {
  WriteFile(dir / "db.txt", "4006381333931\tPencil HB\r\n4006381333948\tEraser\r\n");
  for (const char* version : {"-1", "-3"}) {
    SCOPED_TRACE(version);
    WriteFile(dir / "BARCODES.DAT", "previous");
    Result r = Run({dir / "db.txt", version});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("No record was accepted: fields separated by tabs, not \";\". " +
                         dir / "BARCODES.DAT" + " was left as it was."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), "previous");
  }
}

TEST_F(CliTest, CtrlCCancelsAtTheNextYieldAndKeepsTheDatabase) {
  std::string fifo = dir / "db.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(dir / "BARCODES.DAT", "previous");
  pid_t pid = Start({fifo});
  // Opening the pipe waits for the job to open it, after Ctrl-C is handled.
  int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  kill(pid, SIGINT);
  std::string lines;
  for (int i = 0; i < 3000; ++i) lines += "12;Tea\r\n";
  ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  close(writer);
  Result r = Wait(pid);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(ReadFile(dir / "ERRORS.LOG").find("Job canceled at "), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "ERRORS.LOG").find("Job completed"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), "previous");
}

// A timeout or a service stop (SIGTERM) and a closed terminal (SIGHUP) cancel the job
// like Ctrl-C: the cancel line, the clean-up, the previous database kept.
TEST_F(CliTest, TermAndHangUpCancelLikeCtrlC) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    const std::string fifo = dir / "db.txt";
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(dir / "BARCODES.DAT", "previous");
    pid_t pid = Start({fifo});
    // The job has its files open once the pipe is; it then waits for lines.
    int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    kill(pid, signal);
    std::string lines = "x;Bad\r\n";
    for (int i = 0; i < 3000; ++i) lines += "12;Tea\r\n";
    ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(writer);
    Result r = Wait(pid);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("Canceled."), std::string::npos) << r.err;
    const std::string log = ReadFile(dir / "ERRORS.LOG");
    EXPECT_NE(log.find("Job canceled at "), std::string::npos) << log;
    EXPECT_NE(log.find("\"x;Bad\""), std::string::npos) << log;
    EXPECT_EQ(log.find("Job completed"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), "previous");
    for (const char* name : {"$$$0.tmp", "$$$1.tmp", "$$$2.tmp", "$$$3.tmp", "$$$4.tmp"}) {
      EXPECT_FALSE(test_support::Exists(dir / name)) << name;
    }
  }
}

// A second stop signal ends the program at once, whatever the job is doing.
TEST_F(CliTest, SecondStopSignalEndsTheProgramAtOnce) {
  const std::string fifo = dir / "db.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(dir / "BARCODES.DAT", "previous");
  pid_t pid = Start({fifo});
  int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  // Two signals of different kinds, so that neither can merge into the other: the one
  // handled first cancels, the other ends the program while it still waits for lines.
  kill(pid, SIGHUP);
  kill(pid, SIGTERM);
  Result r = Wait(pid);
  close(writer);
  EXPECT_EQ(r.status, -1);
  EXPECT_TRUE(r.signal == SIGTERM || r.signal == SIGHUP) << r.signal;
  EXPECT_EQ(ReadFile(dir / "BARCODES.DAT"), "previous");
}

}  // namespace
}  // namespace corvane
