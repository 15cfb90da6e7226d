// The platform on Linux: the only file that knows POSIX and errno.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/platform.h"
#include "common/run.h"

namespace {

int g_console = STDOUT_FILENO;

// ENOENT means "no such file" when the folder exists, "no such path" when not.
bool FolderOfExists(const char* name) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) return true;
  char folder[PATH_MAX];
  const size_t length = slash == name ? 1 : static_cast<size_t>(slash - name);
  if (length >= sizeof folder) return false;
  std::memcpy(folder, name, length);
  folder[length] = '\0';
  struct stat info {};
  return stat(folder, &info) == 0 && S_ISDIR(info.st_mode);
}

uint8_t ErrorNumber(int error, const char* name = nullptr) {
  switch (error) {
    case ENOENT:
      return name != nullptr && !FolderOfExists(name) ? 3 : 2;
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

uint8_t Open(const char* name, OpenMode mode, int* fd) {
  const int flags = mode == OpenMode::kReadWrite ? O_RDWR : O_RDONLY;
  *fd = open(name, flags | O_NOCTTY | O_CLOEXEC);
  return *fd < 0 ? ErrorNumber(errno, name) : 0;
}

uint8_t Create(const char* name, int keep, int* fd) {
  // Opened before it is emptied, so the check against the world file sees
  // the file itself, whatever links lead to it.
  *fd = open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (*fd < 0) return ErrorNumber(errno, name);
  struct stat made {}, kept {};
  uint8_t result = 0;
  if (fstat(*fd, &made) != 0) {
    result = ErrorNumber(errno);
  } else if (keep >= 0 && fstat(keep, &kept) == 0 && made.st_dev == kept.st_dev &&
             made.st_ino == kept.st_ino) {
    result = 5;
  } else if (S_ISREG(made.st_mode) && made.st_size > 0 && ftruncate(*fd, 0) != 0) {
    result = ErrorNumber(errno);
  }
  if (result != 0) {
    close(*fd);
    *fd = -1;
  }
  return result;
}

uint8_t Read(int fd, std::span<uint8_t> into, size_t* got) {
  const ssize_t n = read(fd, into.data(), into.size());
  *got = n > 0 ? static_cast<size_t>(n) : 0;
  return n < 0 ? ErrorNumber(errno) : 0;
}

uint8_t ReadAt(int fd, int64_t offset, std::span<uint8_t> into, size_t* got) {
  const ssize_t n = pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
  *got = n > 0 ? static_cast<size_t>(n) : 0;
  return n < 0 ? ErrorNumber(errno) : 0;
}

// An interrupted write is not retried: the interruption ends the run.
uint8_t Write(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) return ErrorNumber(errno);
    if (n == 0) return 101;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return 0;
}

uint8_t WriteAt(int fd, int64_t offset, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) return ErrorNumber(errno);
    if (n == 0) return 101;
    bytes = bytes.subspan(static_cast<size_t>(n));
    offset += n;
  }
  return 0;
}

uint8_t Size(int fd, int64_t* bytes) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return ErrorNumber(errno);
  *bytes = static_cast<int64_t>(info.st_size);
  return 0;
}

uint8_t Close(int fd) {
  // Linux releases the descriptor even when close reports EINTR.
  if (close(fd) != 0 && errno != EINTR) return ErrorNumber(errno);
  return 0;
}

void OnUserBreak(int) { g_user_break = 1; }
void OnInterruption(int) { g_os_interrupt = 1; }

void Handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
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

void ConsoleSetup() {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  g_console = tty >= 0 ? tty : STDOUT_FILENO;
}

void WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void ConsoleWriteText(std::string_view text) { WriteWhole(g_console, text); }

void DiscardTypedKeys() {
  if (isatty(g_console)) tcflush(g_console, TCIFLUSH);
}

void StdoutWrite(std::string_view text) {
  [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
}

void Exit(int code) { _exit(code); }

// A standard descriptor left closed by the caller would be handed to the
// first file opened, and console lines and the report line would be written
// into that file: into the world file itself. Each closed one is held by
// /dev/null instead, the lowest free descriptor going to the first of them.
void KeepStandardDescriptorsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
  }
}

}  // namespace

void UsePosixPlatform() {
  KeepStandardDescriptorsOpen();
  g_platform = Platform{
      .open = Open,
      .create = Create,
      .read = Read,
      .read_at = ReadAt,
      .write = Write,
      .write_at = WriteAt,
      .size = Size,
      .close = Close,
      .install_signals = InstallSignals,
      .has_coprocessor = HasCoprocessor,
      .console_setup = ConsoleSetup,
      .console_write = ConsoleWriteText,
      .discard_typed_keys = DiscardTypedKeys,
      .stdout_write = StdoutWrite,
      .exit = Exit,
  };
}
