// The built anker as its own process: console bytes on the terminal, standard
// output apart, exit codes, real files and permissions, large worlds, signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/fifo.h"
#include "tests/e2e/open_failures.h"
#include "tests/e2e/process.h"
#include "tests/world_builder.h"

namespace {

namespace fs = std::filesystem;

const std::string kAnker = ANKER_PATH;

ProcessResult Anker(const ScratchFolder& folder, std::vector<std::string> args,
                    ProcessOptions options = {}) {
  options.folder = folder.path();
  options.args = std::move(args);
  return RunProcess(kAnker, options);
}

void WriteList(const ScratchFolder& folder, std::string_view list) {
  WriteFileBytes(folder / "Anker.dat", Bytes(list.begin(), list.end()));
}

// Root is refused nothing by file modes, so permission tests run as nobody.
ProcessOptions AsUnprivilegedUser(const ScratchFolder& folder) {
  chmod(folder.path().c_str(), 0777);
  ProcessOptions options;
  if (geteuid() == 0) options.as_user = 65534;
  return options;
}

// The 5 x 3 map with three blocks, and a list written on Unix that marks
// (1, 0) at 2400, (4, 2) at 2413 and (0, 2) at 2409.
const Bytes kWorld = MakeWorld(5, 3, 3);
constexpr std::string_view kList = "3\n1 0\n4 2 the corner\n0 2\n";
constexpr std::string_view kReport =
    "000005\r\n000003\r\n00001F\r\n  2 :000960\r\n  2 :00096D\r\n  2 :000969\r\n";

Bytes MarkedWorld() {
  Bytes world = kWorld;
  for (const size_t offset : {size_t{2400}, size_t{2413}, size_t{2409}}) world[offset] |= 0x40;
  return world;
}

TEST(AnkerProcess, MarksTheWorldAndReportsOnTheTerminalOnly) {
  ScratchFolder folder;
  WriteFileBytes(folder / "W.WLD", kWorld);
  WriteList(folder, kList);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const ProcessResult result = Anker(folder, {"W.WLD"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console, kReport);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), MarkedWorld());
  }
  EXPECT_EQ(AsText(ReadFileBytes(folder / "Anker.dat")), kList);
}

TEST(AnkerProcess, UsageLineOnlyWithAList) {
  const struct {
    std::vector<std::string> args;
    bool list;
    int exit_code;
    std::string_view console, standard_output;
  } kCases[] = {
      {{}, true, 0, "ANKER WELTNAME.EXT\r\n", ""},
      {{"?"}, true, 0, "ANKER WELTNAME.EXT\r\n", ""},
      {{"W.WLD", "W.WLD"}, true, 0, "ANKER WELTNAME.EXT\r\n", ""},
      {{}, false, 2, "", "Runtime error 002 at 0000:0201.\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.args.size() << " arguments, list " << c.list);
    ScratchFolder folder;
    WriteFileBytes(folder / "W.WLD", kWorld);
    if (c.list) WriteList(folder, kList);
    const ProcessResult result = Anker(folder, c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.console, c.console);
    EXPECT_EQ(result.standard_output, c.standard_output);
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), kWorld);
  }
}

// A stop in the marking pass: the console lines so far, then the report line
// on standard output; without a terminal both arrive there, in that order.
TEST(AnkerProcess, AStopMidPassReportsAfterTheConsoleLines) {
  constexpr std::string_view kLines =
      "000005\r\n000003\r\n00001F\r\n  2 :000960\r\n  2 :FFFFFF\r\n";
  constexpr std::string_view kStop = "Runtime error 100 at 0000:0210.\r\n";
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    ScratchFolder folder;
    WriteFileBytes(folder / "W.WLD", kWorld);
    WriteList(folder, "3\r\n1 0\r\n-2400 0\r\n0 2\r\n");  // the second lies at -1
    ProcessOptions options;
    options.terminal = terminal;
    const ProcessResult result = Anker(folder, {"W.WLD"}, options);
    EXPECT_EQ(result.exit_code, 100);
    if (terminal) {
      EXPECT_EQ(result.console, kLines);
      EXPECT_EQ(result.standard_output, kStop);
    } else {
      EXPECT_EQ(result.standard_output, std::string(kLines) + std::string(kStop));
    }
    Bytes marked = kWorld;
    marked[2400] |= 0x40;
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), marked);
  }
}

// Started with standard output closed and no terminal, the tool must not
// hand descriptor 1 to the world file: its lines would be written into it.
TEST(AnkerProcess, AClosedStandardOutputNeverLeadsIntoTheWorld) {
  ScratchFolder folder;
  WriteFileBytes(folder / "W.WLD", kWorld);
  WriteList(folder, "3\r\n1 0\r\n-2400 0\r\n0 2\r\n");
  ProcessOptions options;
  options.terminal = false;
  options.closed_standard_output = true;
  const ProcessResult result = Anker(folder, {"W.WLD"}, options);
  EXPECT_EQ(result.exit_code, 100);
  Bytes marked = kWorld;
  marked[2400] |= 0x40;
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), marked);
}

TEST(AnkerProcess, FailuresToOpenTheWorld) {
  ScratchFolder folder;
  fs::create_directory(folder / "dir");
  WriteFileBytes(folder / "W.WLD", kWorld);
  WriteList(folder, kList);
  for (const OpenFailure& c : kOpenFailures) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = Anker(folder, {c.name});
    EXPECT_EQ(result.exit_code, c.error_number);
    char line[40];
    std::snprintf(line, sizeof line, "Runtime error %03d at 0000:0209.\r\n", c.error_number);
    EXPECT_EQ(result.standard_output, line);
    EXPECT_EQ(result.console, "");
  }
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), kWorld);
}

TEST(AnkerProcess, AReadOnlyWorldIsRefusedBeforeAnyConsoleLine) {
  ScratchFolder folder;
  ProcessOptions options = AsUnprivilegedUser(folder);
  WriteFileBytes(folder / "W.WLD", kWorld);
  chmod((folder / "W.WLD").c_str(), 0444);
  WriteList(folder, kList);
  const ProcessResult result = Anker(folder, {"W.WLD"}, options);
  EXPECT_EQ(result.exit_code, 5);
  EXPECT_EQ(result.standard_output, "Runtime error 005 at 0000:0209.\r\n");
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), kWorld);
}

// However the list fails, the command line is never looked at and the world
// never opened.
TEST(AnkerProcess, AListThatCannotBeReadStopsFirst) {
  enum Kind { kMissing, kUnreadable, kFolder, kNoFreeHandle };
  const struct {
    Kind kind;
    std::string_view report;
  } kCases[] = {
      {kMissing, "Runtime error 002 at 0000:0201.\r\n"},
      {kUnreadable, "Runtime error 005 at 0000:0201.\r\n"},
      // A folder opens for reading, but yields no bytes.
      {kFolder, "Runtime error 005 at 0000:0203.\r\n"},
      // The three standard descriptors and the terminal leave no room.
      {kNoFreeHandle, "Runtime error 004 at 0000:0201.\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    ScratchFolder folder;
    ProcessOptions options = AsUnprivilegedUser(folder);
    WriteFileBytes(folder / "W.WLD", kWorld);
    chmod((folder / "W.WLD").c_str(), 0666);
    if (c.kind == kUnreadable || c.kind == kNoFreeHandle) WriteList(folder, kList);
    if (c.kind == kUnreadable) chmod((folder / "Anker.dat").c_str(), 0);
    if (c.kind == kFolder) fs::create_directory(folder / "Anker.dat");
    if (c.kind == kNoFreeHandle) options.open_file_limit = 4;
    const ProcessResult result = Anker(folder, {"?"}, options);
    EXPECT_EQ(result.exit_code, std::stoi(std::string(c.report.substr(14, 3))));
    EXPECT_EQ(result.standard_output, c.report);
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), kWorld);
  }
}

// The whole name opens the file, not a file named by its first 79 characters.
TEST(AnkerProcess, ALongNameIsUsedWhole) {
  ScratchFolder folder;
  const std::string name(100, 'w');
  WriteFileBytes(folder / name, kWorld);
  WriteFileBytes(folder / name.substr(0, 79), kWorld);
  WriteList(folder, kList);
  ASSERT_EQ(Anker(folder, {name}).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(folder / name), MarkedWorld());
  EXPECT_EQ(ReadFileBytes(folder / name.substr(0, 79)), kWorld);
}

uint8_t ByteAt(const std::string& path, int64_t offset) {
  const int fd = open(path.c_str(), O_RDONLY);
  uint8_t byte = 0xEE;
  EXPECT_EQ(pread(fd, &byte, 1, offset), 1);
  close(fd);
  return byte;
}

// A file size past 2 GiB or 4 GiB that 32 bits would hold as negative or
// small: the anchors of the largest map are still marked. The files are
// sparse, so they cost the disk next to nothing.
TEST(AnkerProcess, WorldsOfTwoGibibytesAndMoreAreMarked) {
  constexpr int64_t kFirst = 0x3FFF0951, kLast = 0x7FFE0951;  // (0, 0) and (32766, 32766)
  for (const int64_t size : {(int64_t{1} << 31) + 4096, (int64_t{1} << 32) + 4096}) {
    SCOPED_TRACE(size);
    ScratchFolder folder;
    WriteFileBytes(folder / "W.WLD", MakeWorld(32767, 32767, 0));
    fs::resize_file(folder / "W.WLD", static_cast<uintmax_t>(size));
    WriteList(folder, "2\r\n0 0\r\n32766 32766\r\n");
    const ProcessResult result = Anker(folder, {"W.WLD"});
    EXPECT_EQ(result.exit_code, 0) << result.standard_output;
    EXPECT_EQ(result.console, "007FFF\r\n007FFF\r\nFF0011\r\n  2 :FF0951\r\n  2 :FE0951\r\n");
    EXPECT_EQ(ByteAt(folder / "W.WLD", kFirst), 0x40);
    EXPECT_EQ(ByteAt(folder / "W.WLD", kLast), 0x40);
    EXPECT_EQ(ByteAt(folder / "W.WLD", kLast + 1), 0x00);
    EXPECT_EQ(fs::file_size(folder / "W.WLD"), static_cast<uintmax_t>(size));
  }
}

// A FIFO as the list holds the tool at its first read. A user break there
// is acted on right after the first console line; the operating system's
// interruption ends the run at once, without a word.
TEST(AnkerProcess, SignalsWhileTheListIsRead) {
  const struct {
    int signal;
    std::string_view console;
  } kCases[] = {{SIGINT, "000005\r\n^C\r\n"}, {SIGTERM, ""}, {SIGHUP, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.signal);
    ScratchFolder folder;
    WriteFileBytes(folder / "W.WLD", kWorld);
    Fifo fifo(folder / "Anker.dat");
    const int signal = c.signal;
    ProcessOptions options;
    options.while_running = [&fifo, signal](pid_t pid) {
      fifo.Open();
      fifo.Drain(pid);
      kill(pid, signal);
      // A tool that ends at the signal reads nothing more.
      if (signal == SIGINT) fifo.Write(kList);
      fifo.Close();
    };
    const ProcessResult result = Anker(folder, {"W.WLD"}, options);
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.console, c.console);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), kWorld);
  }
}

}  // namespace
