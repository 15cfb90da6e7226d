// Every system call the Linux platform file makes, in one table, so that a
// test can fail any one of them with any errno or make it come up short.
// Part of the platform layer: only the platform file and its tests see it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

struct PosixCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* into, size_t size);
  ssize_t (*pread)(int fd, void* into, size_t size, off_t offset);
  ssize_t (*write)(int fd, const void* bytes, size_t size);
  ssize_t (*pwrite)(int fd, const void* bytes, size_t size, off_t offset);
  int (*fstat)(int fd, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  int (*ftruncate)(int fd, off_t size);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  void* (*mmap)(void* address, size_t size, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, size_t size);
  int (*close)(int fd);
  int (*fcntl)(int fd, int command);
  int (*fcntl_flags)(int fd, int command, int flags);
  int (*fcntl_lock)(int fd, int command, struct flock* lock);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
  // renameat2 with RENAME_NOREPLACE, in the current folder's terms.
  int (*rename_new)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  char* (*realpath)(const char* path, char* resolved);
  uid_t (*geteuid)();
  int (*nanosleep)(const struct timespec* wait, struct timespec* left);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeout);
  int (*sigaction)(int signal, const struct sigaction* action, struct sigaction* old);
  int (*isatty)(int fd);
  int (*tcflush)(int fd, int queue);
  void (*exit)(int code);
};

// The system's own calls until a test replaces an entry.
extern PosixCalls g_posix_calls;
