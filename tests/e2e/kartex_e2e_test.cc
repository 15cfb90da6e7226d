// The built kartex as its own process: console bytes on the terminal,
// standard output apart, exit codes, real files, signals.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/process.h"
#include "tests/world_builder.h"

namespace {

namespace fs = std::filesystem;

// Runs kartex as a separate process in a scratch folder and judges it from outside, by its exit
// code, console text, standard output and the region files it leaves. Worlds go in by name through
// Kartex, and the files are compared with ExpectedRegions, where region 0 is the header and
// regions 1 to 14 are the blocks. For the signal tests a FIFO takes the world's place, fed from
// the while_running callback.
const std::string kKartex = KARTEX_PATH;

std::string RegionPath(const ScratchFolder& folder, size_t index) {
  char name[16];
  std::snprintf(name, sizeof name, "BEREI_%02zu.TXT", index);
  return folder / name;
}

std::string RegionText(const ScratchFolder& folder, size_t index) {
  const std::string path = RegionPath(folder, index);
  return fs::exists(path) ? AsText(ReadFileBytes(path)) : "<none>";
}

int RegionFileCount(const ScratchFolder& folder) {
  int count = 0;
  for (size_t index = 0; index < 15; ++index) count += fs::exists(RegionPath(folder, index));
  return count;
}

// The options are a copy, so a caller can reuse its own, but a folder or args set there is
// overwritten.
ProcessResult Kartex(const ScratchFolder& folder, std::vector<std::string> args,
                     ProcessOptions options = {}) {
  options.folder = folder.path();
  options.args = std::move(args);
  return RunProcess(kKartex, options);
}

TEST(KartexProcess, DumpsAWorldWithoutAWordOnAnyChannel) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(5, 3, 14);
  WriteFileBytes(folder / "W.WLD", world);
  const ProcessResult result = Kartex(folder, {"W.WLD"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
  const std::vector<std::string> expected = ExpectedRegions(world);
  for (size_t index = 0; index < 15; ++index) EXPECT_EQ(RegionText(folder, index), expected[index]);
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
}

TEST(KartexProcess, UsageLineGoesToTheTerminalOnly) {
  const std::vector<std::vector<std::string>> kCases = {{}, {"?"}, {"?", "W.WLD"}, {"a", "b"}};
  for (const auto& args : kCases) {
    SCOPED_TRACE(args.size());
    ScratchFolder folder;
    // A world lies ready, so finding no region files shows that the arguments alone prevented the
    // dump.
    WriteFileBytes(folder / "W.WLD", MakeWorld(1, 1, 14));
    const ProcessResult result = Kartex(folder, args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console, "KARTEX WELTNAME.EXT\r\n");
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(RegionFileCount(folder), 0);
  }
}

TEST(KartexProcess, WithoutATerminalTheConsoleIsStandardOutput) {
  ScratchFolder folder;
  ProcessOptions options;
  options.terminal = false;
  const ProcessResult result = Kartex(folder, {}, options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output, "KARTEX WELTNAME.EXT\r\n");
}

TEST(KartexProcess, FailuresToOpenReportOnStandardOutput) {
  ScratchFolder folder;
  fs::create_directory(folder / "dir");
  // The code is both the exit code and the three digits in the report. A file used as a folder
  // ("W.WLD/x") gives 3 like a missing folder, and so does a name beyond the usual limit of 255
  // bytes.
  const struct {
    std::string name;
    int code;
  } kCases[] = {
      {"NOPE.WLD", 2}, {"", 2}, {"nodir/W.WLD", 3}, {"W.WLD/x", 3}, {"dir", 5},
      {std::string(300, 'n'), 3},
  };
  WriteFileBytes(folder / "W.WLD", MakeWorld(1, 1, 14));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = Kartex(folder, {c.name});
    EXPECT_EQ(result.exit_code, c.code);
    char line[40];
    std::snprintf(line, sizeof line, "Runtime error %03d at 0000:0101.\r\n", c.code);
    EXPECT_EQ(result.standard_output, line);
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(RegionFileCount(folder), 0);
  }
}

// CI runs as root, where file modes do not refuse anything.
TEST(KartexProcess, AReadOnlyWorldIsRefusedBeforeAnyRegionFile) {
  ScratchFolder folder;
  // The tool may run as another user below. It could create region files in this folder, so the
  // refusal has to come from the world's own mode.
  chmod(folder.path().c_str(), 0777);
  const Bytes world = MakeWorld(2, 2, 14);
  WriteFileBytes(folder / "W.WLD", world);
  // Reading is still allowed, so exit code 5 shows that the tool asks for write access to the
  // world too.
  chmod((folder / "W.WLD").c_str(), 0444);
  ProcessOptions options;
  if (geteuid() == 0) options.as_user = 65534;
  const ProcessResult result = Kartex(folder, {"W.WLD"}, options);
  EXPECT_EQ(result.exit_code, 5);
  EXPECT_EQ(result.standard_output, "Runtime error 005 at 0000:0101.\r\n");
  EXPECT_EQ(RegionFileCount(folder), 0);
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
}

TEST(KartexProcess, NoFreeFileHandleIsFour) {
  ScratchFolder folder;
  WriteFileBytes(folder / "W.WLD", MakeWorld(2, 2, 14));
  // Three standard descriptors and the terminal; one more for the world.
  const struct {
    int limit;
    const char* report;
    int regions;
  } kCases[] = {
      {4, "Runtime error 004 at 0000:0101.\r\n", 0},
      {5, "Runtime error 004 at 0000:0102.\r\n", 0},
  };
  // With a limit of 4, descriptors 0 to 3 are taken and opening the world fails, at 0101. With 5
  // the world gets descriptor 4 and the first region file fails, at 0102.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.limit);
    ProcessOptions options;
    options.open_file_limit = c.limit;
    const ProcessResult result = Kartex(folder, {"W.WLD"}, options);
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.standard_output, c.report);
    EXPECT_EQ(RegionFileCount(folder), c.regions);
  }
}

TEST(KartexProcess, AFullDiskIsOneHundredAndOne) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(2, 2, 14);
  WriteFileBytes(folder / "W.WLD", world);
  // Writes to /dev/full fail with ENOSPC. The link is itself the one region file counted below;
  // its text is not compared, because reading the device never ends.
  fs::create_symlink("/dev/full", RegionPath(folder, 0));
  const ProcessResult result = Kartex(folder, {"W.WLD"});
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_EQ(result.standard_output, "Runtime error 101 at 0000:010F.\r\n");
  EXPECT_EQ(RegionFileCount(folder), 1);
}

// Past the limit a write fails with EFBIG instead of the signal killing the
// run; the region file keeps what the limit let through, in whole portions.
TEST(KartexProcess, AFileSizeLimitIsAFullDiskNotDeath) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(2, 2, 14);
  WriteFileBytes(folder / "W.WLD", world);
  ProcessOptions options;
  // The limit is 32 portions of 128 bytes and is reached inside the first region file, so
  // BEREI_01.TXT is never created.
  options.file_size_limit = 4096;
  const ProcessResult result = Kartex(folder, {"W.WLD"}, options);
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_EQ(result.standard_output, "Runtime error 101 at 0000:010F.\r\n");
  EXPECT_EQ(RegionText(folder, 0), ExpectedHeaderRegion(world).substr(0, 4096));
  EXPECT_EQ(RegionFileCount(folder), 1);
}

TEST(KartexProcess, AShortWorldKeepsWholePortionsAndNothingLater) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(2, 2, 14);
  WriteFileBytes(folder / "W.WLD", Bytes(world.begin(), world.begin() + 100));
  // A run that stops in region 0 must not touch this file: it keeps its text and brings the count
  // to 2.
  WriteFileBytes(RegionPath(folder, 1), {'o', 'l', 'd'});
  const ProcessResult result = Kartex(folder, {"W.WLD"});
  EXPECT_EQ(result.exit_code, 100);
  EXPECT_EQ(result.standard_output, "Runtime error 100 at 0000:0104.\r\n");
  EXPECT_EQ(RegionText(folder, 0), ExpectedHeaderRegion(world).substr(0, 384));
  EXPECT_EQ(RegionText(folder, 1), "old");
  EXPECT_EQ(RegionFileCount(folder), 2);
}

// Started with standard output closed and no terminal, the tool must not
// hand descriptor 1 to the world file: the report line would be added to it.
TEST(KartexProcess, AClosedStandardOutputNeverLeadsIntoTheWorld) {
  ScratchFolder folder;
  // Shorter than the header of 2352 bytes, so the run must end with a report line, the very output
  // that could go astray. A newly opened file gets the lowest free descriptor, which would be 1.
  const Bytes world(100, 'w');
  WriteFileBytes(folder / "W.WLD", world);
  ProcessOptions options;
  options.terminal = false;
  options.closed_standard_output = true;
  const ProcessResult result = Kartex(folder, {"W.WLD"}, options);
  EXPECT_EQ(result.exit_code, 100);
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
}

TEST(KartexProcess, AnOldLongerRegionFileIsCut) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(1, 1, 14);
  WriteFileBytes(folder / "W.WLD", world);
  // Much longer than the text of a one-point block, so overwriting without truncating would leave
  // a tail of x.
  WriteFileBytes(RegionPath(folder, 3), Bytes(10000, 'x'));
  ASSERT_EQ(Kartex(folder, {"W.WLD"}).exit_code, 0);
  EXPECT_EQ(RegionText(folder, 3), ExpectedRegions(world)[3]);
}

// The whole name opens the file, not a file named by its first 79 characters.
TEST(KartexProcess, ALongNameIsUsedWhole) {
  ScratchFolder folder;
  const std::string name(100, 'w');
  const Bytes world = MakeWorld(3, 2, 14);
  WriteFileBytes(folder / name, world);
  WriteFileBytes(folder / name.substr(0, 79), MakeWorld(1, 1, 14));
  ASSERT_EQ(Kartex(folder, {name}).exit_code, 0);
  EXPECT_EQ(RegionText(folder, 14), ExpectedRegions(world)[14]);
}

// A world named like a region file, or reached through one, is never emptied.
TEST(KartexProcess, NoRegionFileIsCreatedOverTheWorld) {
  const Bytes world = MakeWorld(4, 4, 14);
  for (const bool through_link : {false, true}) {
    SCOPED_TRACE(through_link);
    ScratchFolder folder;
    std::string name = "BEREI_03.TXT";
    if (through_link) {
      name = "W.WLD";
      fs::create_symlink("W.WLD", RegionPath(folder, 5));
    }
    WriteFileBytes(folder / name, world);
    const ProcessResult result = Kartex(folder, {name});
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_EQ(result.standard_output, "Runtime error 005 at 0000:0102.\r\n");
    EXPECT_EQ(ReadFileBytes(folder / name), world);
    // This index names the world itself or the link to it, so its text is not compared; the
    // regions on either side show where the run stopped.
    const size_t stopped_at = through_link ? 5 : 3;
    EXPECT_EQ(RegionText(folder, stopped_at - 1), ExpectedRegions(world)[stopped_at - 1]);
    EXPECT_EQ(RegionText(folder, stopped_at + 1), "<none>");
  }
}

// A FIFO as the world lets the test hold the tool at a known byte.
class FifoWorld {
 public:
  explicit FifoWorld(const std::string& path) : path_(path) { mkfifo(path.c_str(), 0600); }
  ~FifoWorld() { Close(); }
  // Blocks until the tool opens the FIFO for reading, so call it from while_running; before the
  // tool starts it would wait forever.
  void Open() { fd_ = open(path_.c_str(), O_WRONLY); }
  void Write(const Bytes& bytes, size_t from, size_t to) {
    ASSERT_EQ(write(fd_, bytes.data() + from, to - from), static_cast<ssize_t>(to - from));
  }
  // Returns once the tool has taken every byte and waits for more.
  void Drain(pid_t pid) {
    int left = 1;
    while (ioctl(fd_, FIONREAD, &left) == 0 && left > 0) usleep(1000);
    // The pipe can be empty while the tool still works on the last bytes; once it blocks again, it
    // has dealt with them.
    WaitUntilBlocked(pid);
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(KartexProcess, UserBreakLetsTheDumpFinishThenStops) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(30, 20, 14);
  FifoWorld fifo(folder / "W.WLD");
  ProcessOptions options;
  options.while_running = [&](pid_t pid) {
    fifo.Open();
    fifo.Write(world, 0, 5000);
    fifo.Drain(pid);
    kill(pid, SIGINT);
    // Block 5 starts at 2352 + 4 * (16 + 600) = 4816, so the signal at 5000 falls inside it. The
    // tool needs the remaining bytes to complete all 15 files before it shows the break and exits.
    fifo.Write(world, 5000, world.size());
  };
  const ProcessResult result = Kartex(folder, {"W.WLD"}, options);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.console, "^C\r\n");
  EXPECT_EQ(result.standard_output, "");
  const std::vector<std::string> expected = ExpectedRegions(world);
  for (size_t index = 0; index < 15; ++index) EXPECT_EQ(RegionText(folder, index), expected[index]);
}

TEST(KartexProcess, InterruptionEndsAtOnceKeepingWholePortions) {
  // Text is kept in portions of 128 bytes. In the first case 78 for the header line, 194 for a row
  // of 64 fields with its line end and 60 for 20 more fields make 332, of which 2 * 128 = 256
  // stay; 154087 leaves 1203 * 128 = 153984.
  const struct {
    int signal;
    int16_t side;
    size_t block_bytes;  // of block 1 sent before the signal
    size_t kept;         // whole portions of BEREI_01.TXT
  } kCases[] = {
      // Its header line and 84 matrix bytes: 332 bytes of text.
      {SIGTERM, 64, 100, 256},
      {SIGHUP, 64, 100, 256},
      // Deep in a 197 KB region: 78 + 200 rows of 770 + 3 fields, 154087 bytes.
      {SIGTERM, 256, 16 + 200 * 256 + 3, 153984},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.signal << " after " << c.block_bytes);
    ScratchFolder folder;
    const Bytes world = MakeWorld(c.side, c.side, 14);
    FifoWorld fifo(folder / "W.WLD");
    // The 2352 header bytes complete region 0, so the signal finds BEREI_01.TXT begun and
    // BEREI_02.TXT not yet created: two files.
    const size_t sent = 2352 + c.block_bytes;
    const int signal = c.signal;
    ProcessOptions options;
    options.while_running = [&](pid_t pid) {
      fifo.Open();
      fifo.Write(world, 0, sent);
      fifo.Drain(pid);
      // The writing end stays open, because closing it could let the tool meet the end of the file
      // before the signal.
      kill(pid, signal);
    };
    const ProcessResult result = Kartex(folder, {"W.WLD"}, options);
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(RegionText(folder, 0), ExpectedHeaderRegion(world));
    EXPECT_EQ(RegionText(folder, 1), ExpectedRegions(world)[1].substr(0, c.kept));
    EXPECT_EQ(RegionFileCount(folder), 2);
  }
}

}  // namespace
