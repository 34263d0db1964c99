// Runs the built corvane-cli: exit codes, messages, switches and Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

struct Result {
  int status = -1;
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

TEST_F(CliTest, ExitStatusTellsTheOutcome) {
  WriteFile(dir / "empty.txt", "");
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
      {{dir / "empty.txt"}, 2, "Canceled."},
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

}  // namespace
}  // namespace corvane
