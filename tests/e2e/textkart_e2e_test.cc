// The built textkart as its own process, after the built kartex: real files,
// exit status, the two output channels, permissions and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <span>

#include "tests/e2e/fifo.h"
#include "tests/e2e/process.h"
#include "tests/world_builder.h"

namespace {

// Runs the two tools as separate processes in a scratch folder and checks what textkart does to a
// world's bytes. Each dump test writes W.WLD, has kartex make the region files BEREI_00.TXT to
// BEREI_14.TXT from it, and then starts textkart on the same folder. State passes from run to run
// only through the files on disk, so the order matters: the world comes before the dump, the dump
// before an edit, and an edit before its undo. A failed dump ends its test at once, since the
// later checks need its files.
const std::string kKartex = KARTEX_PATH;
const std::string kTextkart = TEXTKART_PATH;

// The folder, arguments and terminal setting are overwritten here, so a caller's options matter
// only for the rest, such as as_user and while_running. They come by value, which lets a test pass
// the same options to several runs.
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
  // The sides give worlds of 5 x 2 and 600 x 300, so a block holds 10 fields in the first and
  // 180000 in the second.
  for (const int16_t side : {int16_t{5}, int16_t{600}}) {
    SCOPED_TRACE(side);
    ScratchFolder folder;
    const Bytes world = MakeWorld(side, static_cast<int16_t>(side / 2), 14);
    WriteFileBytes(folder / "W.WLD", world);
    ASSERT_EQ(RunTool(kKartex, folder, {"W.WLD"}).exit_code, 0);
    // Taken after kartex has ended, so that a difference can come only from textkart.
    const timespec before = ModifiedAt(folder / "W.WLD");
    const ProcessResult result = RunTool(kTextkart, folder, {"W.WLD"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.standard_output, "total: changed 0 bytes in 0 of 15 region files\n");
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
    // Equal bytes alone would not show a rewrite with the same content; the time to the nanosecond
    // does.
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
  // The three nested searches step past three line ends: the header line and rows 0 and 1. That
  // leaves the start of row 2. Each field takes three characters, two digits and a space, so
  // column 3 begins 9 characters further on.
  const size_t at = text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1;
  char field[3];
  // XOR with a constant other than zero gives a different value whatever the world holds, and one
  // that still fits two hex digits.
  std::snprintf(field, sizeof field, "%02x", world[offset] ^ 0x3C);
  region[at + 9] = static_cast<uint8_t>(field[0]);
  region[at + 10] = static_cast<uint8_t>(field[1]);
  WriteFileBytes(folder / "BEREI_02.TXT", region);

  // The dry run has to come first: after the real run the world would already hold the edited byte
  // and there would be nothing left to report.
  const ProcessResult dry = RunTool(kTextkart, folder, {"-n", "W.WLD"});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);

  const ProcessResult result = RunTool(kTextkart, folder, {"W.WLD"});
  EXPECT_EQ(result.exit_code, 0);
  char line[64];
  // For this world the offset is 2352 + 160 + 16 + 48 + 3 = 2579, printed as 000A13.
  std::snprintf(line, sizeof line, "BEREI_02.TXT: changed 1 byte, offset %06zX\n", offset);
  EXPECT_EQ(result.standard_output,
            std::string(line) + "total: changed 1 byte in 1 of 15 region files\n");
  // The name and ": " take 14 characters, and "changed" is the next 7, so the replacement turns
  // the real run's line into the dry run's.
  EXPECT_EQ(dry.standard_output, std::string(line).replace(14, 7, "would change") +
                                     "total: would change 1 byte in 1 of 15 region files\n");
  // Comparing the whole world, not just the one byte, also shows that no neighbour was touched.
  Bytes expected = world;
  expected[offset] ^= 0x3C;
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), expected);
}

TEST(TextkartProcess, HelpOnStandardOutputUsageErrorsOnStandardError) {
  ScratchFolder folder;
  const ProcessResult help = RunTool(kTextkart, folder, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  // A search with rfind from position 0 can match only at the start, so this tests a prefix and
  // leaves the rest of the text free to change.
  EXPECT_EQ(help.standard_output.rfind("Usage: textkart [OPTION]... WORLD [REGION]...\n", 0), 0u);
  EXPECT_EQ(help.standard_error, "");
  const ProcessResult usage = RunTool(kTextkart, folder, {});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_EQ(usage.standard_output, "");
  EXPECT_EQ(usage.standard_error.rfind("textkart: no world file named\n", 0), 0u);
}

// Root may write any file, so the check runs as an unprivileged user.
TEST(TextkartProcess, AReadOnlyWorldIsOnlyChecked) {
  ScratchFolder folder;
  // Lets the other user enter the folder and create files in it, so that the refusal below comes
  // from the world's own mode.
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

// A FIFO named like a region file is refused at once: nothing waits for a
// writer that never comes.
TEST(TextkartProcess, AFifoRegionFileIsRefusedWithoutWaiting) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(5, 3, 14);
  WriteFileBytes(folder / "W.WLD", world);
  ASSERT_EQ(RunTool(kKartex, folder, {"W.WLD"}).exit_code, 0);
  // A FIFO cannot be made under a name that is already taken, so the dumped file goes first.
  unlink((folder / "BEREI_03.TXT").c_str());
  Fifo fifo(folder / "BEREI_03.TXT");
  ProcessOptions options;
  // A plain open of a FIFO for reading blocks until a writer opens it, and this test opens none.
  // The limit turns such a wait into a failed expectation.
  options.while_running = [](pid_t pid) { EXPECT_TRUE(EndsWithin(pid, 5000)); };
  const ProcessResult result = RunTool(kTextkart, folder, {"W.WLD"}, options);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.standard_error,
            "textkart: cannot open BEREI_03.TXT: is not a regular file; nothing written to "
            "W.WLD\n");
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
}

// The lock is the system's: a world that another program holds locked is
// not written.
TEST(TextkartProcess, ALockedWorldIsNotWritten) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(5, 3, 14);
  WriteFileBytes(folder / "W.WLD", world);
  ASSERT_EQ(RunTool(kKartex, folder, {"W.WLD"}).exit_code, 0);
  Bytes region = ReadFileBytes(folder / "BEREI_01.TXT");
  // Byte 78 is the first digit after the 78-byte header line, so row 0, column 0. Either branch
  // yields a valid hex digit that differs from the old one.
  region[78] = region[78] == '0' ? '1' : '0';
  WriteFileBytes(folder / "BEREI_01.TXT", region);
  // A write lock needs a descriptor that is open for writing.
  const int held = open((folder / "W.WLD").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  // The zeroed start and length, counted from SEEK_SET, cover the whole file however long it is.
  // F_OFD_SETLK also requires l_pid to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // This lock belongs to the open file description, not to the process, so it conflicts with
  // textkart's own open of the world and is not lost when this process opens and closes the file
  // elsewhere.
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
  const ProcessResult refused = RunTool(kTextkart, folder, {"W.WLD"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.standard_error,
            "textkart: W.WLD is being changed by another run; nothing written to W.WLD\n");
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
  // Closing releases the lock; the same command then succeeds, which shows that the lock alone
  // caused the refusal.
  close(held);
  const ProcessResult written = RunTool(kTextkart, folder, {"W.WLD"});
  EXPECT_EQ(written.exit_code, 0) << written.standard_error;
  EXPECT_NE(ReadFileBytes(folder / "W.WLD"), world);
}

// An edit, its undo, and the journal that stays beside the world.
TEST(TextkartProcess, AnEditIsUndone) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(5, 3, 14);
  WriteFileBytes(folder / "W.WLD", world);
  ASSERT_EQ(RunTool(kKartex, folder, {"W.WLD"}).exit_code, 0);
  Bytes region = ReadFileBytes(folder / "BEREI_02.TXT");
  region[78] = region[78] == '0' ? '1' : '0';
  WriteFileBytes(folder / "BEREI_02.TXT", region);
  ASSERT_EQ(RunTool(kTextkart, folder, {"W.WLD"}).exit_code, 0);
  EXPECT_NE(ReadFileBytes(folder / "W.WLD"), world);
  const ProcessResult undone = RunTool(kTextkart, folder, {"--undo", "W.WLD"});
  EXPECT_EQ(undone.exit_code, 0);
  EXPECT_EQ(undone.standard_output.rfind("restored 1 byte in 1 run, offset ", 0), 0u);
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
  const ProcessResult again = RunTool(kTextkart, folder, {"--undo", "W.WLD"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.standard_error,
            "textkart: nothing to undo for W.WLD; 'kartgrid redo W.WLD' brings back the last step "
            "undone\n");
  // The world changed after the dump: the edited file is stale, unless named.
  const ProcessResult stale = RunTool(kTextkart, folder, {"W.WLD"});
  EXPECT_EQ(stale.exit_code, 1);
  EXPECT_NE(stale.standard_error.find("BEREI_02.TXT is older than W.WLD's last change"),
            std::string::npos);
  EXPECT_EQ(RunTool(kTextkart, folder, {"W.WLD", "BEREI_02.TXT"}).exit_code, 0);
  EXPECT_NE(ReadFileBytes(folder / "W.WLD"), world);
}

// The journal on a real disk: made with the world's rights less others'
// write, found by the name the world goes by with its links resolved; one
// that another user owns is never undone; a world of two names is not
// edited.
TEST(TextkartProcess, TheJournalOnDisk) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(5, 3, 14);
  WriteFileBytes(folder / "W.WLD", world);
  // With no rights for group or others, a journal made with a usual default such as 0644 would
  // fail the mode check below.
  ASSERT_EQ(chmod((folder / "W.WLD").c_str(), 0600), 0);
  ASSERT_EQ(RunTool(kKartex, folder, {"W.WLD"}).exit_code, 0);
  Bytes region = ReadFileBytes(folder / "BEREI_02.TXT");
  region[78] = region[78] == '0' ? '1' : '0';
  WriteFileBytes(folder / "BEREI_02.TXT", region);
  ASSERT_EQ(symlink("W.WLD", (folder / "LINK.WLD").c_str()), 0);
  const ProcessResult written = RunTool(kTextkart, folder, {"LINK.WLD", "BEREI_02.TXT"});
  ASSERT_EQ(written.exit_code, 0) << written.standard_error;
  struct stat journal {};
  // Unlike stat, lstat does not follow a link, so the mode is that of the entry itself.
  ASSERT_EQ(lstat((folder / "W.WLD-journal").c_str(), &journal), 0);
  EXPECT_EQ(journal.st_mode & 0777, 0600u);
  EXPECT_NE(access((folder / "LINK.WLD-journal").c_str(), F_OK), 0);
  const Bytes edited = ReadFileBytes(folder / "W.WLD");
  // Giving a file to another user takes root. The world and the caller are then both root, so user
  // 65534 is neither of the two accepted owners.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((folder / "W.WLD-journal").c_str(), 65534, 65534), 0);
    const ProcessResult refused = RunTool(kTextkart, folder, {"--undo", "W.WLD"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.standard_error,
              "textkart: W.WLD-journal cannot be trusted: it belongs to another user than you or "
              "the world's owner; 'kartgrid forget W.WLD' sets it aside; nothing written to "
              "W.WLD\n");
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), edited);
    // Handed back so that the undo at the end accepts the journal again.
    ASSERT_EQ(chown((folder / "W.WLD-journal").c_str(), 0, 0), 0);
  }
  // The world already holds this edit, so the refusal comes from the second name even with no byte
  // left to change.
  ASSERT_EQ(link((folder / "W.WLD").c_str(), (folder / "W2.WLD").c_str()), 0);
  const ProcessResult linked = RunTool(kTextkart, folder, {"W.WLD", "BEREI_02.TXT"});
  EXPECT_EQ(linked.exit_code, 2);
  EXPECT_EQ(linked.standard_error.rfind("textkart: W.WLD has 2 names (hard links)", 0), 0u)
      << linked.standard_error;
  ASSERT_EQ(unlink((folder / "W2.WLD").c_str()), 0);
  // The undo goes through the link, yet must find the journal kept under W.WLD's name.
  const ProcessResult undone = RunTool(kTextkart, folder, {"--undo", "LINK.WLD"});
  EXPECT_EQ(undone.exit_code, 0) << undone.standard_error;
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
}

}  // namespace
