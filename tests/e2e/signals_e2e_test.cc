// Signals as only a process shows them: a user break still pending when a
// fatal stop begins, and a standard output whose reader has gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "tests/e2e/fifo.h"
#include "tests/e2e/process.h"
#include "tests/world_builder.h"

namespace {

const std::string kKartex = KARTEX_PATH;
const std::string kAnker = ANKER_PATH;

// Feeds `before` into the FIFO once the tool has opened it, waits until the
// tool has taken it all and waits for more, breaks in, then feeds `after`
// and closes the FIFO.
void FeedBreakAndEnd(Fifo& fifo, const Bytes& before, const Bytes& after, pid_t pid) {
  fifo.Open();
  fifo.Write(before);
  fifo.Drain(pid);
  kill(pid, SIGINT);
  fifo.Write(after);
  fifo.Close();
}

// The dump goes on after the break, until the full disk under the header
// region stops it: that fatal stop becomes the break stop. (A FIFO world
// never ends, the tool holding it open for writing too.)
TEST(SignalsProcess, KartexBreakPendingWhenTheDiskIsFull) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(30, 20, 14);
  Fifo fifo(folder / "W.WLD");
  std::filesystem::create_symlink("/dev/full", folder / "BEREI_00.TXT");
  ProcessOptions options;
  options.folder = folder.path();
  options.args = {"W.WLD"};
  options.while_running = [&](pid_t pid) {
    FeedBreakAndEnd(fifo, Bytes(world.begin(), world.begin() + 1000),
                    Bytes(world.begin() + 1000, world.begin() + 2352), pid);
  };
  const ProcessResult result = RunProcess(kKartex, options);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.console, "^C\r\n");
  EXPECT_EQ(result.standard_output, "");
  EXPECT_FALSE(std::filesystem::exists(folder / "BEREI_01.TXT"));
}

// A FIFO named like a region file, with no reader: the dump waits for one,
// and a break or a termination ends that wait at once. The region files
// before it are whole.
TEST(SignalsProcess, KartexWaitingToOpenARegionFileEndsOnASignal) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ScratchFolder folder;
    const Bytes world = MakeWorld(5, 3, 14);
    WriteFileBytes(folder / "W.WLD", world);
    ProcessOptions options;
    options.folder = folder.path();
    options.args = {"W.WLD"};
    const ProcessResult clean = RunProcess(kKartex, options);
    ASSERT_EQ(clean.exit_code, 0);
    const Bytes region_2 = ReadFileBytes(folder / "BEREI_02.TXT");
    std::filesystem::remove(folder / "BEREI_03.TXT");
    std::filesystem::remove(folder / "BEREI_04.TXT");
    Fifo fifo(folder / "BEREI_03.TXT");
    options.while_running = [signal](pid_t pid) {
      WaitUntilBlocked(pid);
      kill(pid, signal);
      EXPECT_TRUE(EndsWithin(pid, 1000));
    };
    const ProcessResult result = RunProcess(kKartex, options);
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.console.ends_with("^C\r\n"), signal == SIGINT) << result.console;
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(ReadFileBytes(folder / "BEREI_02.TXT"), region_2);
    EXPECT_FALSE(std::filesystem::exists(folder / "BEREI_04.TXT"));
  }
}

// A break while the list is read, then a malformed number: no console line
// comes before the fatal stop, which becomes the break stop.
TEST(SignalsProcess, AnkerBreakPendingWhenTheListIsMalformed) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(5, 3, 3);
  WriteFileBytes(folder / "W.WLD", world);
  Fifo fifo(folder / "Anker.dat");
  ProcessOptions options;
  options.folder = folder.path();
  options.args = {"W.WLD"};
  // The tool waits for the second anchor when the break comes.
  const std::string first = "2\r\n1 1\r\n", second = "1,1\r\n";
  options.while_running = [&](pid_t pid) {
    FeedBreakAndEnd(fifo, Bytes(first.begin(), first.end()), Bytes(second.begin(), second.end()),
                    pid);
  };
  const ProcessResult result = RunProcess(kAnker, options);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.console, "^C\r\n");
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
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
    // No terminal, so the console is standard output too; the tool starts
    // with SIGPIPE at its default, which would kill it.
    ProcessOptions options;
    options.folder = folder.path();
    options.args = c.args;
    options.terminal = false;
    options.unread_standard_output = true;
    const ProcessResult result = RunProcess(c.program, options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_code, c.exit_code);
  }
  Bytes marked = world;
  marked[2400] |= 0x40;
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), marked);
  EXPECT_FALSE(std::filesystem::exists(folder / "BEREI_00.TXT"));
}

}  // namespace
