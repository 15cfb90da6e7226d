// Signals as only a process shows them: a user break still pending when a
// fatal stop begins, and a standard output whose reader has gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/process.h"
#include "tests/world_builder.h"

namespace {

const std::string kKartex = KARTEX_PATH;
const std::string kAnker = ANKER_PATH;

// Feeds `before` into the FIFO at `path` once the tool has opened it, waits
// until the tool has taken it all and waits for more, breaks in, then feeds
// `after` and closes the FIFO.
void FeedBreakAndEnd(const std::string& path, const Bytes& before, const Bytes& after, pid_t pid) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
  int left = 1;
  while (ioctl(fd, FIONREAD, &left) == 0 && left > 0) usleep(1000);
  WaitUntilBlocked(pid);
  kill(pid, SIGINT);
  EXPECT_EQ(write(fd, after.data(), after.size()), static_cast<ssize_t>(after.size()));
  close(fd);
}

// The dump goes on after the break, until the full disk under the header
// region stops it: that fatal stop becomes the break stop. (A FIFO world
// never ends, the tool holding it open for writing too.)
TEST(SignalsProcess, KartexBreakPendingWhenTheDiskIsFull) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(30, 20, 14);
  const std::string path = folder / "W.WLD";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/full", folder / "BEREI_00.TXT");
  ProcessOptions options;
  options.folder = folder.path();
  options.args = {"W.WLD"};
  options.while_running = [&](pid_t pid) {
    FeedBreakAndEnd(path, Bytes(world.begin(), world.begin() + 1000),
                    Bytes(world.begin() + 1000, world.begin() + 2352), pid);
  };
  const ProcessResult result = RunProcess(kKartex, options);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.console, "^C\r\n");
  EXPECT_EQ(result.standard_output, "");
  EXPECT_FALSE(std::filesystem::exists(folder / "BEREI_01.TXT"));
}

// A break while the list is read, then a malformed number: no console line
// comes before the fatal stop, which becomes the break stop.
TEST(SignalsProcess, AnkerBreakPendingWhenTheListIsMalformed) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(5, 3, 3);
  WriteFileBytes(folder / "W.WLD", world);
  const std::string path = folder / "Anker.dat";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  ProcessOptions options;
  options.folder = folder.path();
  options.args = {"W.WLD"};
  // The tool waits for the second anchor when the break comes.
  const std::string first = "2\r\n1 1\r\n", second = "1,1\r\n";
  options.while_running = [&](pid_t pid) {
    FeedBreakAndEnd(path, Bytes(first.begin(), first.end()), Bytes(second.begin(), second.end()),
                    pid);
  };
  const ProcessResult result = RunProcess(kAnker, options);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.console, "^C\r\n");
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
}

// Runs a tool with no terminal, so its console is standard output too, and
// with standard output a pipe whose reading end is already closed. The
// tool starts with SIGPIPE at its default, which would kill it.
int RunWithClosedStandardOutput(const std::string& program, const std::string& folder,
                                const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return -2;
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    close(out[0]);
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    close_range(3, ~0U, 0);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(folder.c_str()) != 0) _exit(120);
    execv(program.c_str(), argv.data());
    _exit(122);
  }
  close(out[0]);
  close(out[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The report line and the console lines fail to go out; the exit code still
// tells how the run ended, and the work done stays done.
TEST(SignalsProcess, AClosedStandardOutputKeepsTheExitCode) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(5, 3, 3);
  WriteFileBytes(folder / "W.WLD", world);
  // Marks (1, 0) at 2400, then stops at an offset below 0.
  const std::string list = "2\r\n1 0\r\n-2400 0\r\n";
  WriteFileBytes(folder / "Anker.dat", Bytes(list.begin(), list.end()));
  const struct {
    const std::string& program;
    std::vector<std::string> args;
    int exit_code;
  } kCases[] = {
      {kKartex, {"NOPE.WLD"}, 2},
      {kKartex, {}, 0},  // the usage line
      {kAnker, {"NOPE.WLD"}, 2},
      {kAnker, {"W.WLD"}, 100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.program << " " << c.args.size());
    EXPECT_EQ(RunWithClosedStandardOutput(c.program, folder.path(), c.args), c.exit_code);
  }
  Bytes marked = world;
  marked[2400] |= 0x40;
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), marked);
  EXPECT_FALSE(std::filesystem::exists(folder / "BEREI_00.TXT"));
}

}  // namespace
