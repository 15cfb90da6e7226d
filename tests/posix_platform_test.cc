// The tools on the real Linux platform file, in a scratch folder, with the
// system calls of a run failed one at a time. Each outcome is held to the
// in-memory platform failing the same file operation with the error number
// of the errno table: exit code, report line and site or messages, and every
// file left on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/platform_main.h"
#include "common/posix_calls.h"
#include "common/run.h"
#include "kartex/dump.h"
#include "tests/platform_walk.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"

namespace {

// The error number and the reason of each errno, written out here apart
// from the platform file; the last three are not named by the number table
// and fall to its default.
constexpr struct {
  int error;
  uint8_t number;
  Reason reason;
} kErrnoTable[] = {
    {ENOENT, 2, Reason::kNoSuchFile},
    {ENOTDIR, 3, Reason::kNoSuchPath},
    {ENAMETOOLONG, 3, Reason::kNameTooLong},
    {ELOOP, 3, Reason::kTooManyLinks},
    {EMFILE, 4, Reason::kTooManyOpenFiles},
    {ENFILE, 4, Reason::kTooManyOpenFiles},
    {EACCES, 5, Reason::kAccessDenied},
    {EPERM, 5, Reason::kAccessDenied},
    {EISDIR, 5, Reason::kIsDirectory},
    {ETXTBSY, 5, Reason::kAccessDenied},
    {ENOSPC, 101, Reason::kNoSpace},
    {EDQUOT, 101, Reason::kNoSpace},
    {EFBIG, 101, Reason::kFileTooLarge},
    {EROFS, 150, Reason::kReadOnlyMedium},
    {ENXIO, 152, Reason::kNotReady},
    {ENODEV, 152, Reason::kNotReady},
    {ENOMEDIUM, 152, Reason::kNotReady},
    {EIO, 162, Reason::kInputOutput},
    {EINTR, 31, Reason::kInterrupted},
    {EAGAIN, 31, Reason::kTryAgain},
    {EPROTO, 31, Reason::kOther},
};

const PosixCalls kRealCalls = g_posix_calls;

template <typename Result>
bool FailsWithErrno(const Injection* injection, Result* result) {
  if (injection == nullptr || injection->kind != Injection::kError) return false;
  errno = static_cast<int>(injection->code);
  *result = -1;
  return true;
}

// Writes to standard output and error are kept, not written.
ssize_t Transfer(const Injection* injection, int fd, const void* bytes, size_t size) {
  g_walk->calls.back().to_standard_output = fd == STDOUT_FILENO;
  ssize_t result = 0;
  if (FailsWithErrno(injection, &result)) return result;
  size = Shortened(injection, size, false);
  if (size == 0) return 0;
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO) {
    std::string& kept = fd == STDOUT_FILENO ? g_walk->standard_output : g_walk->standard_error;
    kept.append(static_cast<const char*>(bytes), size);
    return static_cast<ssize_t>(size);
  }
  return kRealCalls.write(fd, bytes, size);
}

// Every entry of the table recorded, and failed when its number comes up.
void InstallWalkCalls() {
  g_posix_calls = PosixCalls{
      .open =
          [](const char* path, int flags, mode_t mode) {
            int result = 0;
            if (FailsWithErrno(Enter("open"), &result)) return result;
            // A test run has no terminal, whatever the shell that started it.
            if (std::strcmp(path, "/dev/tty") == 0) {
              errno = ENXIO;
              return -1;
            }
            const int fd = kRealCalls.open(path, flags, mode);
            if (fd >= 0) g_walk->open_files.insert(fd);
            return fd;
          },
      .read =
          [](int fd, void* into, size_t size) {
            const Injection* injection = Enter("read");
            ssize_t result = 0;
            if (FailsWithErrno(injection, &result)) return result;
            return kRealCalls.read(fd, into, Shortened(injection, size, true));
          },
      .pread =
          [](int fd, void* into, size_t size, off_t offset) {
            const Injection* injection = Enter("pread");
            ssize_t result = 0;
            if (FailsWithErrno(injection, &result)) return result;
            return kRealCalls.pread(fd, into, Shortened(injection, size, true), offset);
          },
      .write = [](int fd, const void* bytes,
                  size_t size) { return Transfer(Enter("write"), fd, bytes, size); },
      .pwrite =
          [](int fd, const void* bytes, size_t size, off_t offset) {
            const Injection* injection = Enter("pwrite");
            ssize_t result = 0;
            if (FailsWithErrno(injection, &result)) return result;
            size = Shortened(injection, size, false);
            return size == 0 ? ssize_t{0} : kRealCalls.pwrite(fd, bytes, size, offset);
          },
      .fstat =
          [](int fd, struct stat* info) {
            int result = 0;
            return FailsWithErrno(Enter("fstat"), &result) ? result : kRealCalls.fstat(fd, info);
          },
      .stat =
          [](const char* path, struct stat* info) {
            int result = 0;
            return FailsWithErrno(Enter("stat"), &result) ? result : kRealCalls.stat(path, info);
          },
      .ftruncate =
          [](int fd, off_t size) {
            int result = 0;
            return FailsWithErrno(Enter("ftruncate"), &result) ? result
                                                               : kRealCalls.ftruncate(fd, size);
          },
      // What reaches the disk is not what a walk looks at; a real sync of
      // each of its thousands of runs would only slow it.
      .fsync =
          [](int) {
            int result = 0;
            return FailsWithErrno(Enter("fsync"), &result) ? result : 0;
          },
      .fdatasync =
          [](int) {
            int result = 0;
            return FailsWithErrno(Enter("fdatasync"), &result) ? result : 0;
          },
      .mmap =
          [](void* address, size_t size, int protection, int flags, int fd, off_t offset) {
            int result = 0;
            if (FailsWithErrno(Enter("mmap"), &result)) return MAP_FAILED;
            return kRealCalls.mmap(address, size, protection, flags, fd, offset);
          },
      // The view goes whatever the answer, so nothing stays mapped.
      .munmap =
          [](void* address, size_t size) {
            int result = 0;
            const bool fails = FailsWithErrno(Enter("munmap"), &result);
            kRealCalls.munmap(address, size);
            return fails ? result : 0;
          },
      .close =
          [](int fd) {
            // The descriptor is released whatever close reports, as on Linux.
            int result = kRealCalls.close(fd);
            g_walk->open_files.erase(fd);
            FailsWithErrno(Enter("close"), &result);
            return result;
          },
      .fcntl =
          [](int fd, int command) {
            int result = 0;
            return FailsWithErrno(Enter("fcntl"), &result) ? result : kRealCalls.fcntl(fd, command);
          },
      .fcntl_flags =
          [](int fd, int command, int flags) {
            int result = 0;
            return FailsWithErrno(Enter("fcntl_flags"), &result)
                       ? result
                       : kRealCalls.fcntl_flags(fd, command, flags);
          },
      .fcntl_lock =
          [](int fd, int command, struct flock* lock) {
            int result = 0;
            return FailsWithErrno(Enter("fcntl_lock"), &result)
                       ? result
                       : kRealCalls.fcntl_lock(fd, command, lock);
          },
      .unlink =
          [](const char* path) {
            int result = 0;
            return FailsWithErrno(Enter("unlink"), &result) ? result : kRealCalls.unlink(path);
          },
      .rename =
          [](const char* from, const char* to) {
            int result = 0;
            return FailsWithErrno(Enter("rename"), &result) ? result : kRealCalls.rename(from, to);
          },
      .rename_new =
          [](const char* from, const char* to) {
            int result = 0;
            return FailsWithErrno(Enter("rename_new"), &result) ? result
                                                                : kRealCalls.rename_new(from, to);
          },
      .link =
          [](const char* from, const char* to) {
            int result = 0;
            return FailsWithErrno(Enter("link"), &result) ? result : kRealCalls.link(from, to);
          },
      .realpath = [](const char* path, char* resolved) -> char* {
        int result = 0;
        return FailsWithErrno(Enter("realpath"), &result) ? nullptr
                                                          : kRealCalls.realpath(path, resolved);
      },
      .geteuid = [] { return kRealCalls.geteuid(); },
      .nanosleep =
          [](const struct timespec* wait, struct timespec* left) {
            int result = 0;
            return FailsWithErrno(Enter("nanosleep"), &result) ? result
                                                               : kRealCalls.nanosleep(wait, left);
          },
      .poll =
          [](struct pollfd* fds, nfds_t count, int timeout) {
            int result = 0;
            return FailsWithErrno(Enter("poll"), &result) ? result
                                                          : kRealCalls.poll(fds, count, timeout);
          },
      // Handlers are recorded, never installed in the test process.
      .sigaction =
          [](int, const struct sigaction*, struct sigaction*) {
            int result = 0;
            return FailsWithErrno(Enter("sigaction"), &result) ? result : 0;
          },
      .isatty =
          [](int) {
            Enter("isatty");
            errno = ENOTTY;
            return 0;
          },
      .tcflush =
          [](int, int) {
            int result = 0;
            return FailsWithErrno(Enter("tcflush"), &result) ? result : 0;
          },
      .exit =
          [](int code) {
            Enter("exit");
            throw ToolExit{code};
          },
  };
}

// One run of the tool on the real platform file over `files`.
Outcome RunReal(ToolRun tool, const Files& files, const std::vector<std::string>& args,
                Walk& walk) {
  const CurrentScratchFolder folder;
  WriteFiles(files);
  std::vector<std::string> words{"tool"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  Outcome outcome;
  g_walk = &walk;
  ResetRun();
  InstallWalkCalls();
  try {
    const auto arguments = UsePlatform(static_cast<int>(argv.size()), argv.data());
    CountPlatformEntries();
    tool(arguments);
  } catch (const ToolExit& exit) {
    outcome.exit_code = exit.code;
  }
  g_posix_calls = kRealCalls;
  g_walk = nullptr;
  for (const intptr_t fd : walk.open_files) kRealCalls.close(static_cast<int>(fd));
  outcome.standard_output = walk.standard_output;
  outcome.standard_error = walk.standard_error;
  outcome.files = FilesHere();
  return outcome;
}

uint8_t TableNumber(int64_t error) {
  for (const auto& row : kErrnoTable) {
    if (row.error == error) return row.number;
  }
  ADD_FAILURE() << "errno " << error << " is not in the table";
  return 0;
}

// The failure the in-memory platform gives for `error` in entry `op_name`:
// a lock held elsewhere is its own reason.
Failure ModelFailure(int error, std::string_view op_name, std::string_view call_name = "") {
  for (const auto& row : kErrnoTable) {
    if (row.error != error) continue;
    Reason reason = row.reason;
    if (op_name == "lock" && (error == EAGAIN || error == EACCES)) reason = Reason::kLocked;
    // O_NOFOLLOW says a link is at the name by ELOOP.
    if (op_name == "open_unlinked" && call_name == "open" && error == ELOOP) {
      return {Failure::kError, 5, Reason::kSymbolicLink, error};
    }
    return {Failure::kError, row.number, reason, error};
  }
  ADD_FAILURE() << "errno " << error << " is not in the table";
  return {};
}

// Where a failure of a call cannot change the run: outside any file
// operation, the SIGBUS handler put back, the close of a descriptor that Linux releases all the
// same, and the close after a refused create, whose own failure is the one reported.
bool ChangesNothing(const Call& call, const Injection& injection) {
  if (call.op < 0) return true;
  // The handler of SIGBUS put back as a view ends: nothing rests on it.
  if (call.name == "sigaction" && std::string_view(call.op_name) == "unmap_view") return true;
  if (call.name != "close") return false;
  const std::string_view op = call.op_name;
  return op == "create" || op == "open_regular" || op == "open_unlinked" || op == "sync_folder" ||
         (injection.kind == Injection::kError && injection.code == EINTR);
}

// Every call of the clean run failed in turn with `injection`.
void WalkEveryCall(const Scenario& scenario, const Injection& injection) {
  Walk clean;
  const Outcome clean_real = RunReal(scenario.tool, scenario.files, scenario.args, clean);
  const Outcome clean_model = RunModel(scenario.tool, scenario.files, scenario.args);
  ExpectSameOutcome(clean_real, clean_model, false);
  for (size_t number = 0; number < clean.calls.size(); ++number) {
    const Call& call = clean.calls[number];
    const bool reading = call.name == "read" || call.name == "pread";
    const bool writing = call.name == "write" || call.name == "pwrite";
    const bool applies = injection.kind == Injection::kError   ? call.name != "exit"
                         : injection.kind == Injection::kShort ? reading || writing
                                                               : writing;
    if (!applies) continue;
    SCOPED_TRACE(testing::Message() << "call " << number << " " << call.name << " in operation "
                                    << call.op << " " << call.op_name);
    Walk walk;
    walk.injections[number] = injection;
    const Outcome real = RunReal(scenario.tool, scenario.files, scenario.args, walk);
    if (call.to_standard_output && scenario.tells_standard_output_failure &&
        injection.kind != Injection::kShort) {
      // The first refused line decides; the lines after it are the platform's.
      const uint8_t refused =
          injection.kind == Injection::kError ? TableNumber(injection.code) : uint8_t{101};
      const Failure failure = injection.kind == Injection::kError
                                  ? ModelFailure(static_cast<int>(injection.code), "write")
                                  : Failure{Failure::kError, 101, Reason::kNoSpace};
      const Outcome model =
          RunModel(scenario.tool, scenario.files, scenario.args, -1, {}, refused, failure);
      EXPECT_EQ(real.standard_error, model.standard_error);
      ExpectSameOutcome(real, model, true);
      continue;
    }
    if (ChangesNothing(call, injection)) {
      // A console line, a message or the report line may come up short;
      // nothing else.
      ExpectSameOutcome(real, clean_model, true);
      continue;
    }
    Failure failure{Failure::kError, 101};
    if (injection.kind == Injection::kError)
      failure = ModelFailure(static_cast<int>(injection.code), call.op_name, call.name);
    // A shortened transfer is taken up by the next call: the run is the clean one.
    const Outcome model =
        injection.kind == Injection::kShort
            ? clean_model
            : RunModel(scenario.tool, scenario.files, scenario.args, call.op, failure);
    ExpectSameOutcome(real, model, false);
  }
}

TEST(PosixPlatform, EverySystemCallFailedWithEachErrnoClass) {
  for (const Scenario& scenario : Scenarios()) {
    for (const auto& row : kErrnoTable) {
      SCOPED_TRACE(testing::Message() << scenario.name << ", errno " << row.error << " ("
                                      << std::strerror(row.error) << ")");
      WalkEveryCall(scenario, {Injection::kError, row.error});
      if (HasFatalFailure()) return;
    }
  }
}

TEST(PosixPlatform, ShortTransfersAreTakenUpAndNoByteStoredIsFull) {
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    WalkEveryCall(scenario, {Injection::kShort, 0});
    WalkEveryCall(scenario, {Injection::kNothingStored, 0});
  }
}

// The folder of a missing file decides between 2 and 3; a folder that cannot
// be looked at reports its own failure, and one longer than any path the
// system takes is no such path.
TEST(PosixPlatform, MissingFileErrorFollowsItsFolder) {
  const struct {
    std::string name;
    std::optional<int> stat_error;  // of the folder, once the open found no file
    int exit_code;
  } kCases[] = {
      {"sub/W", std::nullopt, 2}, {"sub/W", ENOENT, 3},
      {"sub/W", EIO, 162},        {"sub/W", EACCES, 5},
      {"W", std::nullopt, 2},     {std::string(PATH_MAX, 'd') + "/W", std::nullopt, 3},
  };
  const Files files{{"sub/W", MakeWorld(5, 3, 14)}, {"W", MakeWorld(5, 3, 14)}};
  // The start-up makes the same calls whatever the name.
  Walk clean;
  ASSERT_EQ(RunReal(RunKartex, files, {"W"}, clean).exit_code, 0);
  size_t open_world = 0;
  while (clean.calls[open_world].op < 0) ++open_world;
  ASSERT_EQ(clean.calls[open_world].name, "open");
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.name.substr(0, 10) << " " << c.stat_error.value_or(0));
    Walk walk;
    walk.injections[open_world] = {Injection::kError, ENOENT};
    if (c.stat_error) walk.injections[open_world + 1] = {Injection::kError, *c.stat_error};
    const Outcome real = RunReal(RunKartex, files, {c.name}, walk);
    EXPECT_EQ(real.exit_code, c.exit_code);
    EXPECT_EQ(real.files, files);
  }
}

int g_create_flags = 0;

// A journal is made only where no file is, not even a dangling link (which
// a plain O_CREAT would follow and make its target), with the rights it is
// given less the umask; opened again, never through a link.
TEST(PosixPlatform, AJournalIsMadeOnlyWhereNoFileIsAndNeverThroughALink) {
  const CurrentScratchFolder folder;
  const mode_t umask_before = umask(022);
  UsePlatform(0, nullptr);
  g_posix_calls.open = [](const char* path, int flags, mode_t mode) {
    g_create_flags = flags;
    return kRealCalls.open(path, flags, mode);
  };
  FileHandle file;
  ASSERT_EQ(symlink("planted", "L-journal"), 0);
  EXPECT_EQ(g_platform.create_new("L-journal", 0600, &file), 31);
  EXPECT_EQ(g_platform.last_failure().reason, Reason::kAlreadyExists);
  EXPECT_NE(access("planted", F_OK), 0);
  EXPECT_EQ(g_create_flags & (O_CREAT | O_EXCL | O_NOFOLLOW), O_CREAT | O_EXCL | O_NOFOLLOW);
  WriteFileBytes("E-journal", {1, 2, 3});
  EXPECT_EQ(g_platform.create_new("E-journal", 0600, &file), 31);
  EXPECT_EQ(ReadFileBytes("E-journal"), (Bytes{1, 2, 3}));
  g_posix_calls = kRealCalls;
  for (const uint32_t mode : {0600u, 0644u, 0666u}) {
    SCOPED_TRACE(mode);
    char name[8];
    std::snprintf(name, sizeof name, "J%04o", mode);
    ASSERT_EQ(g_platform.create_new(name, mode, &file), 0);
    g_platform.close(file);
    struct stat made {};
    ASSERT_EQ(stat(name, &made), 0);
    EXPECT_EQ(made.st_mode & 0777, mode & 0755);
  }
  ASSERT_EQ(symlink("J0600", "JL"), 0);
  EXPECT_EQ(g_platform.open_unlinked("JL", OpenMode::kReadOnly, &file), 5);
  EXPECT_EQ(g_platform.last_failure().reason, Reason::kSymbolicLink);
  ASSERT_EQ(g_platform.open_unlinked("J0600", OpenMode::kReadOnly, &file), 0);
  FileInfo info;
  ASSERT_EQ(g_platform.describe(file, &info), 0);
  g_platform.close(file);
  EXPECT_TRUE(info.has_owner);
  EXPECT_EQ(info.owner, g_platform.user());
  EXPECT_EQ(info.mode, 0600u);
  EXPECT_EQ(info.links, 1u);
  umask(umask_before);
}

// Every spelling of one file gives one name for its journal: links
// resolved, kept as given where the file lies in the folder the name says.
TEST(PosixPlatform, EveryNameOfAWorldGivesItsOneFinalName) {
  const CurrentScratchFolder folder;
  UsePlatform(0, nullptr);
  WriteFileBytes("W", MakeWorld(5, 3, 1));
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_EQ(symlink("W", "LINK"), 0);
  ASSERT_EQ(symlink("../W", "sub/UP"), 0);
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const struct {
    const char* name;
    std::string final_name;
  } kCases[] = {
      {"W", "W"},
      {"./W", "./W"},
      {"LINK", "W"},
      {"sub/../W", "sub/../W"},
      {"sub/UP", std::string(here) + "/W"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FileHandle file;
    ASSERT_EQ(g_platform.open_regular(c.name, OpenMode::kReadOnly, &file), 0);
    std::array<char, 4096> name{};
    EXPECT_EQ(g_platform.final_name(file, c.name, name), 0);
    EXPECT_EQ(std::string(name.data()), c.final_name);
    g_platform.close(file);
  }
  // A name that leads to another file by now is no name of the open one.
  FileHandle file;
  ASSERT_EQ(g_platform.open_regular("W", OpenMode::kReadOnly, &file), 0);
  WriteFileBytes("V", MakeWorld(5, 3, 1));
  ASSERT_EQ(rename("V", "W"), 0);
  std::array<char, 4096> name{};
  EXPECT_EQ(g_platform.final_name(file, "W", name), 2);
  EXPECT_EQ(g_platform.last_failure().reason, Reason::kNoSuchFile);
  g_platform.close(file);
}

// A store into a view of a file that another program cut short meanwhile
// meets a page past the file's end, which Linux answers with SIGBUS: the
// store fails, again and again, and the process goes on; the stores before
// and after it reach the file, and the handler goes with the view.
TEST(PosixPlatform, AStorePastAFileCutShortFailsAndNeverTheProcess) {
  const CurrentScratchFolder folder;
  UsePlatform(0, nullptr);
  constexpr int64_t kPage = kViewAlignment;
  WriteFileBytes("W", Bytes(3 * kPage, 0));
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGBUS, nullptr, &before), 0);
  FileHandle file;
  ASSERT_EQ(g_platform.open_regular("W", OpenMode::kReadWrite, &file), 0);
  FileView view;
  ASSERT_EQ(g_platform.map_view(file, 0, 3 * kPage, &view), 0);
  const std::array<uint8_t, 3> bytes{1, 2, 3};
  EXPECT_EQ(g_platform.store(view, 10, bytes), 0);
  ASSERT_EQ(ftruncate(static_cast<int>(file.value), kPage), 0);
  for (const int64_t offset : {2 * kPage + 5, kPage + 1}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(g_platform.store(view, offset, bytes), 162);
    EXPECT_EQ(g_platform.last_failure().reason, Reason::kInputOutput);
  }
  EXPECT_EQ(g_platform.store(view, kPage - 3, bytes), 0);
  EXPECT_EQ(g_platform.unmap_view(file, &view), 0);
  EXPECT_EQ(view.bytes, nullptr);
  ASSERT_EQ(g_platform.sync(file), 0);
  g_platform.close(file);
  Bytes wanted(kPage, 0);
  std::copy(std::begin(bytes), std::end(bytes), wanted.begin() + 10);
  std::copy(std::begin(bytes), std::end(bytes), wanted.end() - 3);
  EXPECT_EQ(ReadFileBytes("W"), wanted);
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGBUS, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A standard descriptor that is closed and cannot be held by /dev/null ends
// the run before any file is opened, so no line can land in the world file.
TEST(PosixPlatform, ClosedStandardDescriptorThatCannotBeHeldEndsTheRun) {
  Walk walk;
  walk.injections[1] = {Injection::kError, EBADF};   // fcntl of standard output: closed
  walk.injections[2] = {Injection::kError, EMFILE};  // and /dev/null cannot be opened
  Files files{{"W", MakeWorld(5, 3, 14)}};
  const Outcome real = RunReal(RunKartex, files, {"W"}, walk);
  EXPECT_EQ(real.exit_code, 255);
  ASSERT_GE(walk.calls.size(), 3u);
  EXPECT_EQ(walk.calls[1].name, "fcntl");
  EXPECT_EQ(walk.calls[2].name, "open");
  EXPECT_EQ(walk.calls.back().name, "exit");
  EXPECT_EQ(real.files, files);
}

}  // namespace
