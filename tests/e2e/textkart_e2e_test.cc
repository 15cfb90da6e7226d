// The built textkart as its own process, after the built kartex: real files,
// exit status, the two output channels, permissions and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "tests/e2e/process.h"
#include "tests/world_builder.h"

namespace {

const std::string kKartex = KARTEX_PATH;
const std::string kTextkart = TEXTKART_PATH;

ProcessResult RunTool(const std::string& program, const ScratchFolder& folder,
                      std::vector<std::string> args, ProcessOptions options = {}) {
  options.folder = folder.path();
  options.args = std::move(args);
  options.terminal = false;
  return RunProcess(program, options);
}

timespec ModifiedAt(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mtim;
}

// kartex, then textkart: nothing is written, not even the file's time.
TEST(TextkartProcess, ARoundTripWritesNothing) {
  for (const int16_t side : {int16_t{5}, int16_t{600}}) {
    SCOPED_TRACE(side);
    ScratchFolder folder;
    const Bytes world = MakeWorld(side, static_cast<int16_t>(side / 2), 14);
    WriteFileBytes(folder / "W.WLD", world);
    ASSERT_EQ(RunTool(kKartex, folder, {"W.WLD"}).exit_code, 0);
    const timespec before = ModifiedAt(folder / "W.WLD");
    const ProcessResult result = RunTool(kTextkart, folder, {"W.WLD"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.standard_output, "total: changed 0 bytes in 0 of 15 region files\n");
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
    const timespec after = ModifiedAt(folder / "W.WLD");
    EXPECT_EQ(after.tv_sec, before.tv_sec);
    EXPECT_EQ(after.tv_nsec, before.tv_nsec);
  }
}

// One field edited in the text file on disk reaches exactly its byte.
TEST(TextkartProcess, AnEditReachesItsByte) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(24, 6, 14);
  WriteFileBytes(folder / "W.WLD", world);
  ASSERT_EQ(RunTool(kKartex, folder, {"W.WLD"}).exit_code, 0);
  // Row 2, column 3 of block 2: line 4, column 10.
  const size_t offset = 2352 + (16 + 24 * 6) + 16 + 2 * 24 + 3;
  Bytes region = ReadFileBytes(folder / "BEREI_02.TXT");
  const std::string text = AsText(region);
  const size_t at = text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1;
  char field[3];
  std::snprintf(field, sizeof field, "%02x", world[offset] ^ 0x3C);
  region[at + 9] = static_cast<uint8_t>(field[0]);
  region[at + 10] = static_cast<uint8_t>(field[1]);
  WriteFileBytes(folder / "BEREI_02.TXT", region);

  const ProcessResult dry = RunTool(kTextkart, folder, {"-n", "W.WLD"});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);

  const ProcessResult result = RunTool(kTextkart, folder, {"W.WLD"});
  EXPECT_EQ(result.exit_code, 0);
  char line[64];
  std::snprintf(line, sizeof line, "BEREI_02.TXT: changed 1 byte, offset %06zX\n", offset);
  EXPECT_EQ(result.standard_output,
            std::string(line) + "total: changed 1 byte in 1 of 15 region files\n");
  EXPECT_EQ(dry.standard_output, std::string(line).replace(14, 7, "would change") +
                                     "total: would change 1 byte in 1 of 15 region files\n");
  Bytes expected = world;
  expected[offset] ^= 0x3C;
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), expected);
}

TEST(TextkartProcess, HelpOnStandardOutputUsageErrorsOnStandardError) {
  ScratchFolder folder;
  const ProcessResult help = RunTool(kTextkart, folder, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.standard_output.rfind("Usage: textkart [OPTION]... WORLD\n", 0), 0u);
  EXPECT_EQ(help.standard_error, "");
  const ProcessResult usage = RunTool(kTextkart, folder, {});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_EQ(usage.standard_output, "");
  EXPECT_EQ(usage.standard_error.rfind("textkart: no world file named\n", 0), 0u);
}

// Root may write any file, so the check runs as an unprivileged user.
TEST(TextkartProcess, AReadOnlyWorldIsOnlyChecked) {
  ScratchFolder folder;
  chmod(folder.path().c_str(), 0777);
  const Bytes world = MakeWorld(5, 3, 14);
  WriteFileBytes(folder / "W.WLD", world);
  ASSERT_EQ(RunTool(kKartex, folder, {"W.WLD"}).exit_code, 0);
  chmod((folder / "W.WLD").c_str(), 0444);
  ProcessOptions options;
  if (geteuid() == 0) options.as_user = 65534;
  const ProcessResult refused = RunTool(kTextkart, folder, {"W.WLD"}, options);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.standard_error,
            "textkart: cannot open W.WLD: access denied (textkart -n checks without writing)\n");
  const ProcessResult checked = RunTool(kTextkart, folder, {"-n", "W.WLD"}, options);
  EXPECT_EQ(checked.exit_code, 0);
  EXPECT_EQ(checked.standard_output, "total: would change 0 bytes in 0 of 15 region files\n");
}

// A FIFO as BEREI_00.TXT holds the tool in its check at a known point. A
// termination ends it there; a break lets the file be read, then stops; in
// both, before anything is written.
TEST(TextkartProcess, ASignalBeforeTheWritePassWritesNothing) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ScratchFolder folder;
    const Bytes world = MakeWorld(5, 3, 14);
    WriteFileBytes(folder / "W.WLD", world);
    ASSERT_EQ(RunTool(kKartex, folder, {"W.WLD"}).exit_code, 0);
    const Bytes header = ReadFileBytes(folder / "BEREI_00.TXT");
    // An edit in another region, which the stop keeps from the world.
    Bytes region = ReadFileBytes(folder / "BEREI_01.TXT");
    region[80] = region[80] == '0' ? '1' : '0';
    WriteFileBytes(folder / "BEREI_01.TXT", region);
    unlink((folder / "BEREI_00.TXT").c_str());
    mkfifo((folder / "BEREI_00.TXT").c_str(), 0600);
    ProcessOptions options;
    options.while_running = [&](pid_t pid) {
      const int fifo = open((folder / "BEREI_00.TXT").c_str(), O_WRONLY);
      ASSERT_EQ(write(fifo, header.data(), 1000), 1000);
      int left = 1;
      while (ioctl(fifo, FIONREAD, &left) == 0 && left > 0) usleep(1000);
      WaitUntilBlocked(pid);
      kill(pid, signal);
      if (signal == SIGINT) {
        const auto rest = static_cast<ssize_t>(header.size() - 1000);
        ASSERT_EQ(write(fifo, header.data() + 1000, static_cast<size_t>(rest)), rest);
      }
      close(fifo);
    };
    const ProcessResult result = RunTool(kTextkart, folder, {"W.WLD"}, options);
    EXPECT_EQ(result.exit_code, signal == SIGINT ? 130 : 143);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "textkart: interrupted; nothing written to W.WLD\n");
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
  }
}

}  // namespace
