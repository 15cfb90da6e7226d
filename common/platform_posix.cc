// The platform on Linux: the only file that knows POSIX and errno. Every
// system call goes through g_posix_calls, and every result that a decision
// rests on is checked.
#include <fcntl.h>
#include <limits.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/platform.h"
#include "common/platform_main.h"
#include "common/posix_calls.h"
#include "common/run.h"

#if WELT_COVERAGE
// The coverage runtime writes its profile at exit, which _exit skips.
extern "C" int __llvm_profile_write_file();
#endif

namespace {

// The end of the process: nothing is flushed or closed.
[[noreturn]] void EndProcess(int code) {
#if WELT_COVERAGE
  __llvm_profile_write_file();
#endif
  ::_exit(code);
}

}  // namespace

PosixCalls g_posix_calls{
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .read = ::read,
    .pread = ::pread,
    .write = ::write,
    .pwrite = ::pwrite,
    .fstat = ::fstat,
    .stat = ::stat,
    .ftruncate = ::ftruncate,
    .fsync = ::fsync,
    .fdatasync = ::fdatasync,
    .mmap = ::mmap,
    .munmap = ::munmap,
    .close = ::close,
    .fcntl = [](int fd, int command) { return ::fcntl(fd, command); },
    .fcntl_flags = [](int fd, int command, int flags) { return ::fcntl(fd, command, flags); },
    .fcntl_lock = [](int fd, int command,
                     struct flock* lock) { return ::fcntl(fd, command, lock); },
    .unlink = ::unlink,
    .rename = ::rename,
    .rename_new =
        [](const char* from, const char* to) {
          return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
        },
    .link = ::link,
    .realpath = ::realpath,
    .geteuid = ::geteuid,
    .nanosleep = ::nanosleep,
    .poll = ::poll,
    .sigaction = ::sigaction,
    .isatty = ::isatty,
    .tcflush = ::tcflush,
    .exit = EndProcess,
};

namespace {

const PosixCalls& calls = g_posix_calls;

int g_console = STDOUT_FILENO;

SystemFailure g_last_failure;

// Answers `number`, keeping why for the tools that say it in words.
uint8_t Failed(uint8_t number, Reason reason, int error = 0) {
  g_last_failure = {reason, error};
  return number;
}

uint8_t ErrorNumber(int error, const char* name = nullptr);

// ENOENT means "no such file" when the folder exists, "no such path" when
// not; a folder that cannot be looked at reports why.
uint8_t MissingFileError(const char* name) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) return Failed(2, Reason::kNoSuchFile, ENOENT);
  char folder[PATH_MAX];
  const size_t length = slash == name ? 1 : static_cast<size_t>(slash - name);
  if (length >= sizeof folder) return Failed(3, Reason::kNameTooLong, ENAMETOOLONG);
  std::memcpy(folder, name, length);
  folder[length] = '\0';
  struct stat info {};
  if (calls.stat(folder, &info) != 0) {
    // No such folder is 3, as ENOTDIR is by the table.
    return errno == ENOENT ? Failed(3, Reason::kNoSuchPath, ENOENT) : ErrorNumber(errno);
  }
  return S_ISDIR(info.st_mode) ? Failed(2, Reason::kNoSuchFile, ENOENT)
                               : Failed(3, Reason::kNoSuchPath, ENOENT);
}

Reason ReasonOf(int error) {
  switch (error) {
    case ENOENT:
      return Reason::kNoSuchFile;
    case ENOTDIR:
      return Reason::kNoSuchPath;
    case ENAMETOOLONG:
      return Reason::kNameTooLong;
    case ELOOP:
      return Reason::kTooManyLinks;
    case EMFILE:
    case ENFILE:
      return Reason::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case ETXTBSY:
      return Reason::kAccessDenied;
    case EISDIR:
      return Reason::kIsDirectory;
    case ENOSPC:
    case EDQUOT:
      return Reason::kNoSpace;
    case EFBIG:
      return Reason::kFileTooLarge;
    case EROFS:
      return Reason::kReadOnlyMedium;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return Reason::kNotReady;
    case EIO:
      return Reason::kInputOutput;
    case EPIPE:
      return Reason::kBrokenPipe;
    case EINTR:
      return Reason::kInterrupted;
    case EAGAIN:
      return Reason::kTryAgain;
    case EEXIST:
      return Reason::kAlreadyExists;
    default:
      return Reason::kOther;
  }
}

uint8_t TableNumber(int error) {
  switch (error) {
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    case EROFS:
      return 150;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return 152;
    case EIO:
      return 162;
    default:
      return 31;
  }
}

uint8_t ErrorNumber(int error, const char* name) {
  if (error == ENOENT) {
    return name != nullptr ? MissingFileError(name) : Failed(2, Reason::kNoSuchFile, ENOENT);
  }
  return Failed(TableNumber(error), ReasonOf(error), error);
}

int Descriptor(FileHandle file) { return static_cast<int>(file.value); }

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

uint8_t Open(const char* name, OpenMode mode, FileHandle* file) {
  const int flags = mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY;
  const int fd = calls.open(name, flags | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return ErrorNumber(errno, name);
  *file = {fd};
  return 0;
}

// A file that cannot be told apart from the world file is never emptied.
uint8_t EmptyUnlessWorld(int fd, FileHandle world) {
  struct stat made {};
  if (calls.fstat(fd, &made) != 0) return ErrorNumber(errno);
  if (world != kNoFile) {
    struct stat kept {};
    if (calls.fstat(Descriptor(world), &kept) != 0) return ErrorNumber(errno);
    if (made.st_dev == kept.st_dev && made.st_ino == kept.st_ino) {
      return Failed(5, Reason::kAccessDenied);
    }
  }
  // Devices such as /dev/full are written as they are.
  if (S_ISREG(made.st_mode) && made.st_size > 0 && calls.ftruncate(fd, 0) != 0) {
    return ErrorNumber(errno);
  }
  return 0;
}

// A FIFO with no reader yet is waited for in short steps rather than in a
// blocking open, so a break or an interruption ends the wait.
int OpenForWriting(const char* name) {
  for (;;) {
    const int fd = calls.open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != ENXIO) return fd;
    // A device that is not there answers ENXIO as well, and is not waited for.
    struct stat info {};
    if (calls.stat(name, &info) != 0 || !S_ISFIFO(info.st_mode)) {
      errno = ENXIO;
      return -1;
    }
    if (g_user_break.load() || g_os_interrupt.load()) {
      errno = EINTR;
      return -1;
    }
    const timespec step{0, 20'000'000};
    calls.nanosleep(&step, nullptr);
  }
}

uint8_t Create(const char* name, FileHandle world, FileHandle* file) {
  // Opened before it is emptied, so the check against the world file sees
  // the file itself, whatever links lead to it.
  const int fd = OpenForWriting(name);
  if (fd < 0) return ErrorNumber(errno, name);
  // Writes to a FIFO or a device wait for room, as they always did.
  uint8_t result = calls.fcntl_flags(fd, F_SETFL, 0) != 0 ? ErrorNumber(errno) : 0;
  if (result == 0) result = EmptyUnlessWorld(fd, world);
  if (result != 0) {
    // The failure already found is the one reported.
    calls.close(fd);
    return result;
  }
  *file = {fd};
  return 0;
}

uint8_t Read(FileHandle file, std::span<uint8_t> into, size_t* got) {
  const ssize_t n = calls.read(Descriptor(file), into.data(), into.size());
  *got = n > 0 ? static_cast<size_t>(n) : 0;
  return n < 0 ? ErrorNumber(errno) : 0;
}

bool SignalCame() { return g_user_break.load() || g_os_interrupt.load(); }

// The wait is a poll in short steps, so that a signal that comes between
// the look at the flags and the wait still ends it soon; a regular file is
// always ready.
uint8_t ReadInput(FileHandle file, std::span<uint8_t> into, size_t* got) {
  *got = 0;
  for (;;) {
    if (SignalCame()) return Failed(31, Reason::kInterrupted, EINTR);
    pollfd ready{Descriptor(file), POLLIN, 0};
    const int count = calls.poll(&ready, 1, 50);
    if (count > 0) break;
    if (count < 0 && errno != EINTR) return ErrorNumber(errno);
  }
  const uint8_t result = Read(file, into, got);
  if (result != 0 && SignalCame()) return Failed(31, Reason::kInterrupted, EINTR);
  return result;
}

uint8_t ReadAt(FileHandle file, int64_t offset, std::span<uint8_t> into, size_t* got) {
  const ssize_t n =
      calls.pread(Descriptor(file), into.data(), into.size(), static_cast<off_t>(offset));
  *got = n > 0 ? static_cast<size_t>(n) : 0;
  return n < 0 ? ErrorNumber(errno) : 0;
}

// A write that stores part of its bytes goes on with the rest, so the next
// call names the real cause; one that stores none is a full medium. An
// interrupted write is not retried: the interruption ends the run.
uint8_t Write(FileHandle file, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = calls.write(Descriptor(file), bytes.data(), bytes.size());
    if (n < 0) return ErrorNumber(errno);
    if (n == 0) return Failed(101, Reason::kNoSpace);
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return 0;
}

uint8_t WriteAt(FileHandle file, int64_t offset, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n =
        calls.pwrite(Descriptor(file), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) return ErrorNumber(errno);
    if (n == 0) return Failed(101, Reason::kNoSpace);
    bytes = bytes.subspan(static_cast<size_t>(n));
    offset += n;
  }
  return 0;
}

uint8_t Size(FileHandle file, int64_t* bytes) {
  struct stat info {};
  if (calls.fstat(Descriptor(file), &info) != 0) return ErrorNumber(errno);
  *bytes = static_cast<int64_t>(info.st_size);
  return 0;
}

uint8_t Sync(FileHandle file) {
  // The data and what is needed to read it back, its size among them; the
  // times of the file can wait.
  return calls.fdatasync(Descriptor(file)) != 0 ? ErrorNumber(errno) : 0;
}

// A store into a view whose page the file no longer holds is SIGBUS: the
// handler, set only while a view is mapped, jumps back out of the copy, and
// the store fails instead of the process. The tools are single-threaded.
// SA_NODEFER and a jump that keeps the signal mask leave SIGBUS unblocked
// without a system call for each store.
sigjmp_buf g_store_jump;
volatile sig_atomic_t g_storing = 0;
struct sigaction g_bus_before {};

void OnBusError(int signal) {
  if (g_storing != 0) siglongjmp(g_store_jump, 1);
  // Not a store's: the signal's own default ends the process as it would have.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  calls.sigaction(signal, &fallback, nullptr);
}

uint8_t MapView(FileHandle file, int64_t offset, size_t size, FileView* view) {
  *view = {};
  if (offset < 0 || offset % kViewAlignment != 0 || size == 0)
    return Failed(31, Reason::kOther, EINVAL);
  void* bytes = calls.mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, Descriptor(file),
                           static_cast<off_t>(offset));
  if (bytes == MAP_FAILED) return ErrorNumber(errno);
  struct sigaction action {};
  action.sa_handler = OnBusError;
  action.sa_flags = SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (calls.sigaction(SIGBUS, &action, &g_bus_before) != 0) {
    const int error = errno;
    calls.munmap(bytes, size);
    return ErrorNumber(error);
  }
  *view = {static_cast<uint8_t*>(bytes), offset, size, 0};
  return 0;
}

uint8_t Store(const FileView& view, int64_t offset, std::span<const uint8_t> bytes) {
  uint8_t* const into = view.bytes + (offset - view.offset);
  if (sigsetjmp(g_store_jump, 0) != 0) {
    g_storing = 0;
    return Failed(162, Reason::kInputOutput, EIO);
  }
  g_storing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(into, bytes.data(), bytes.size());
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_storing = 0;
  return 0;
}

uint8_t UnmapView(FileHandle, FileView* view) {
  if (view->bytes == nullptr) return 0;
  const int unmapped = calls.munmap(view->bytes, view->size);
  const int error = errno;
  *view = {};
  calls.sigaction(SIGBUS, &g_bus_before, nullptr);
  return unmapped != 0 ? ErrorNumber(error) : 0;
}

uint8_t Close(FileHandle file) {
  // Linux releases the descriptor even when close reports EINTR.
  if (calls.close(Descriptor(file)) != 0 && errno != EINTR) return ErrorNumber(errno);
  return 0;
}

void Describe(const struct stat& status, FileInfo* info) {
  info->device = static_cast<uint64_t>(status.st_dev);
  info->number = static_cast<uint64_t>(status.st_ino);
  info->size = static_cast<int64_t>(status.st_size);
  info->modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                   static_cast<int64_t>(status.st_mtim.tv_nsec);
  info->regular = S_ISREG(status.st_mode);
  info->links = static_cast<uint32_t>(status.st_nlink);
  info->has_owner = true;
  info->owner = static_cast<uint32_t>(status.st_uid);
  info->mode = static_cast<uint32_t>(status.st_mode & 07777);
}

uint8_t NotRegular(const struct stat& status) {
  return S_ISDIR(status.st_mode) ? Failed(5, Reason::kIsDirectory, EISDIR)
                                 : Failed(5, Reason::kNotRegularFile);
}

// The file just opened, kept only when it is a regular file; closed
// otherwise, with the reason.
uint8_t KeepIfRegular(int fd, FileHandle* file) {
  struct stat opened {};
  uint8_t result = 0;
  if (calls.fstat(fd, &opened) != 0) {
    result = ErrorNumber(errno);
  } else if (!S_ISREG(opened.st_mode)) {
    result = NotRegular(opened);
  }
  if (result != 0) {
    calls.close(fd);
    return result;
  }
  *file = {fd};
  return 0;
}

// Looked at by name first, so that a FIFO or a device is never opened;
// opened without waiting, then looked at again, in case the name was
// changed in between.
uint8_t OpenRegular(const char* name, OpenMode mode, FileHandle* file) {
  struct stat named {};
  if (calls.stat(name, &named) != 0) return ErrorNumber(errno, name);
  if (!S_ISREG(named.st_mode)) return NotRegular(named);
  const int flags = mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY;
  // O_NONBLOCK changes nothing for a regular file.
  const int fd = calls.open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return ErrorNumber(errno, name);
  return KeepIfRegular(fd, file);
}

// Looked at by name first, so that a FIFO or a device is never opened; a
// name that is not there yet is created. The file opened is looked at
// again before it is emptied, in case the name was changed in between.
uint8_t CreateRegular(const char* name, FileHandle world, FileHandle* file) {
  struct stat named {};
  if (calls.stat(name, &named) == 0) {
    if (!S_ISREG(named.st_mode)) return NotRegular(named);
  } else if (errno != ENOENT) {
    return ErrorNumber(errno, name);
  }
  const int fd = calls.open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return ErrorNumber(errno, name);
  struct stat opened {};
  uint8_t result = 0;
  if (calls.fstat(fd, &opened) != 0) {
    result = ErrorNumber(errno);
  } else if (!S_ISREG(opened.st_mode)) {
    result = NotRegular(opened);
  } else if (calls.fcntl_flags(fd, F_SETFL, 0) != 0) {
    result = ErrorNumber(errno);
  } else {
    result = EmptyUnlessWorld(fd, world);
  }
  if (result != 0) {
    calls.close(fd);
    return result;
  }
  *file = {fd};
  return 0;
}

// O_NOFOLLOW refuses a link at the name itself with ELOOP; a link in a
// folder of the path is followed as always.
uint8_t OpenUnlinked(const char* name, OpenMode mode, FileHandle* file) {
  const int flags = mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY;
  const int fd = calls.open(name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) {
    return errno == ELOOP ? Failed(5, Reason::kSymbolicLink, ELOOP) : ErrorNumber(errno, name);
  }
  return KeepIfRegular(fd, file);
}

// O_EXCL alone already refuses any name that exists, a dangling link too;
// O_NOFOLLOW says the same where a system would differ.
uint8_t CreateNew(const char* name, uint32_t mode, FileHandle* file) {
  const int fd = calls.open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                            static_cast<mode_t>(mode & 0777));
  if (fd < 0) return ErrorNumber(errno, name);
  *file = {fd};
  return 0;
}

uint8_t Remove(const char* name) { return calls.unlink(name) != 0 ? ErrorNumber(errno, name) : 0; }

uint8_t Rename(const char* from, const char* to) {
  return calls.rename(from, to) != 0 ? ErrorNumber(errno, to) : 0;
}

// A file system that cannot rename without replacing gets a second name
// for the file, which link never puts over another, and then loses the first.
uint8_t RenameNew(const char* from, const char* to) {
  if (calls.rename_new(from, to) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return ErrorNumber(errno, to);
  if (calls.link(from, to) != 0) return ErrorNumber(errno, to);
  return calls.unlink(from) != 0 ? ErrorNumber(errno, from) : 0;
}

// The folder part of `name`, "." when it has none.
uint8_t FolderOf(const char* name, char (&folder)[PATH_MAX]) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    std::strcpy(folder, ".");
    return 0;
  }
  const size_t length = slash == name ? 1 : static_cast<size_t>(slash - name);
  if (length >= sizeof folder) return Failed(3, Reason::kNameTooLong, ENAMETOOLONG);
  std::memcpy(folder, name, length);
  folder[length] = '\0';
  return 0;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The real path of the name, checked to lead to the open file. Kept as the
// name was given, but for its last part, when the file lies in the folder
// the name says: the same folder by any spelling is one place for the
// journal, and messages keep naming files as the user did.
uint8_t FinalName(FileHandle file, const char* name, std::span<char> into) {
  char resolved[PATH_MAX];
  if (calls.realpath(name, resolved) == nullptr) return ErrorNumber(errno, name);
  struct stat opened {
  }, found{};
  if (calls.fstat(Descriptor(file), &opened) != 0) return ErrorNumber(errno);
  if (calls.stat(resolved, &found) != 0) return ErrorNumber(errno, name);
  if (!SameInode(opened, found)) return Failed(2, Reason::kNoSuchFile, ENOENT);
  char given_folder[PATH_MAX], final_folder[PATH_MAX];
  if (const uint8_t failed = FolderOf(name, given_folder)) return failed;
  if (const uint8_t failed = FolderOf(resolved, final_folder)) return failed;
  struct stat given {
  }, final{};
  if (calls.stat(given_folder, &given) != 0) return ErrorNumber(errno);
  if (calls.stat(final_folder, &final) != 0) return ErrorNumber(errno);
  const char* last = std::strrchr(resolved, '/') + 1;
  std::string_view kept = resolved;
  char joined[PATH_MAX];
  if (SameInode(given, final)) {
    const char* slash = std::strrchr(name, '/');
    const size_t folder = slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1;
    if (folder + std::strlen(last) >= sizeof joined) {
      return Failed(3, Reason::kNameTooLong, ENAMETOOLONG);
    }
    std::memcpy(joined, name, folder);
    std::strcpy(joined + folder, last);
    kept = joined;
  }
  if (kept.size() >= into.size()) return Failed(3, Reason::kNameTooLong, ENAMETOOLONG);
  std::memcpy(into.data(), kept.data(), kept.size());
  into[kept.size()] = '\0';
  return 0;
}

uint32_t User() { return static_cast<uint32_t>(calls.geteuid()); }

uint8_t SyncFolder(const char* name) {
  const char* slash = std::strrchr(name, '/');
  char folder[PATH_MAX] = ".";
  if (slash != nullptr) {
    const size_t length = slash == name ? 1 : static_cast<size_t>(slash - name);
    if (length >= sizeof folder) return Failed(3, Reason::kNameTooLong, ENAMETOOLONG);
    std::memcpy(folder, name, length);
    folder[length] = '\0';
  }
  const int fd = calls.open(folder, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return ErrorNumber(errno);
  // A file system that cannot sync a folder keeps its entries by itself.
  const bool synced = calls.fsync(fd) == 0 || errno == EINVAL;
  const uint8_t result = synced ? 0 : ErrorNumber(errno);
  calls.close(fd);
  return result;
}

uint8_t DescribeFile(FileHandle file, FileInfo* info) {
  struct stat status {};
  if (calls.fstat(Descriptor(file), &status) != 0) return ErrorNumber(errno);
  Describe(status, info);
  return 0;
}

uint8_t DescribeName(const char* name, FileInfo* info) {
  struct stat status {};
  if (calls.stat(name, &status) != 0) return ErrorNumber(errno, name);
  Describe(status, info);
  return 0;
}

// A lock of the open file description: it belongs to this open of the file,
// not to the process, so no other open of the same file can take it.
uint8_t Lock(FileHandle file, bool exclusive) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (calls.fcntl_lock(Descriptor(file), F_OFD_SETLK, &lock) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) return Failed(31, Reason::kLocked, errno);
  return ErrorNumber(errno);
}

SystemFailure LastFailure() { return g_last_failure; }

void OnUserBreak(int) { g_user_break = true; }
void OnInterruption(int) { g_os_interrupt = true; }

// sigaction fails only for a signal that cannot be caught, which none of
// these is; a handler that is not set leaves the signal's default.
void Handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  calls.sigaction(signal, &action, nullptr);
}

void InstallSignals() {
  // The user break only sets its flag; the work goes on.
  Handle(SIGINT, OnUserBreak, SA_RESTART);
  // An interruption makes the current call fail, and the run ends after it.
  Handle(SIGTERM, OnInterruption, 0);
  Handle(SIGHUP, OnInterruption, 0);
  // A failed write is reported by its error number, not by a signal.
  Handle(SIGPIPE, SIG_IGN, 0);
  Handle(SIGXFSZ, SIG_IGN, 0);
}

// Floating-point hardware is part of every processor Linux runs these on.
bool HasCoprocessor() { return true; }

// Without a terminal the console is standard output.
void ConsoleSetup() {
  const int tty = calls.open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
  g_console = tty >= 0 ? tty : STDOUT_FILENO;
}

// Console and message writes never fail: what the device refuses is dropped.
void WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = calls.write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void ConsoleWriteText(std::string_view text) { WriteWhole(g_console, text); }

void DiscardTypedKeys() {
  if (calls.isatty(g_console) == 1) calls.tcflush(g_console, TCIFLUSH);
}

// A closed standard descriptor is held by /dev/null, so these only fail
// where the output itself does: a full disk, a pipe with no reader.
uint8_t StdoutWrite(std::string_view text) { return Write({STDOUT_FILENO}, AsBytes(text)); }
uint8_t StderrWrite(std::string_view text) { return Write({STDERR_FILENO}, AsBytes(text)); }

void Exit(int code) { calls.exit(code); }

// A standard descriptor left closed by the caller would be handed to the
// first file opened, and console lines and the report line would be written
// into that file: into the world file itself. Each closed one is held by
// /dev/null instead, the lowest free descriptor going to the first of them.
// Where that cannot be done the run ends before it opens anything.
void KeepStandardDescriptorsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (calls.fcntl(fd, F_GETFD) != -1) continue;
    const int held = calls.open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    if (held < 0) calls.exit(255);
    // A higher descriptor means this one was open after all.
    if (held > fd) calls.close(held);
  }
}

}  // namespace

std::span<const char* const> UsePlatform(int argc, char** argv) {
  KeepStandardDescriptorsOpen();
  g_platform = Platform{
      .open = Open,
      .create = Create,
      .open_regular = OpenRegular,
      .open_unlinked = OpenUnlinked,
      .create_new = CreateNew,
      .remove = Remove,
      .rename = Rename,
      .rename_new = RenameNew,
      .final_name = FinalName,
      .user = User,
      .sync_folder = SyncFolder,
      .describe = DescribeFile,
      .describe_name = DescribeName,
      .lock = Lock,
      .read = Read,
      .read_at = ReadAt,
      .standard_input = [] { return FileHandle{STDIN_FILENO}; },
      .read_input = ReadInput,
      .create_regular = CreateRegular,
      .write = Write,
      .write_at = WriteAt,
      .size = Size,
      .map_view = MapView,
      .store = Store,
      .unmap_view = UnmapView,
      .sync = Sync,
      .close = Close,
      .last_failure = LastFailure,
      .install_signals = InstallSignals,
      .has_coprocessor = HasCoprocessor,
      .console_setup = ConsoleSetup,
      .console_write = ConsoleWriteText,
      .discard_typed_keys = DiscardTypedKeys,
      .stdout_write = StdoutWrite,
      .stderr_write = StderrWrite,
      .exit = Exit,
  };
  return {argv, static_cast<size_t>(argc)};
}
