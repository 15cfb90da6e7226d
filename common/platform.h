// The seam between the tools and the operating system. The tools ask for
// nothing else; the POSIX table fills it for Linux, the test table for tests.
// File entries answer 0 or an error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

enum class OpenMode : uint8_t { kReadWrite, kReadOnly };

struct Platform {
  // Opens an existing file; never creates one.
  uint8_t (*open)(const char* name, OpenMode mode, int* fd);
  // Creates a text file for writing, or empties an existing one; refuses
  // with 5 when the name leads to the file open as `keep`.
  uint8_t (*create)(const char* name, int keep, int* fd);
  // Reads what one call yields, at most into.size() bytes; *got == 0 is the end.
  uint8_t (*read)(int fd, std::span<uint8_t> into, size_t* got);
  uint8_t (*read_at)(int fd, int64_t offset, std::span<uint8_t> into, size_t* got);
  // Stores all bytes, or fails (101 when the medium takes fewer).
  uint8_t (*write)(int fd, std::span<const uint8_t> bytes);
  uint8_t (*write_at)(int fd, int64_t offset, std::span<const uint8_t> bytes);
  uint8_t (*size)(int fd, int64_t* bytes);
  uint8_t (*close)(int fd);

  void (*install_signals)();
  bool (*has_coprocessor)();
  void (*console_setup)();
  // The console is the terminal when there is one; writes never fail.
  void (*console_write)(std::string_view text);
  void (*discard_typed_keys)();
  void (*stdout_write)(std::string_view text);
  void (*exit)(int code);
};

extern Platform g_platform;

// Fills g_platform with the operating system's own entries.
void UsePosixPlatform();
