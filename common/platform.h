// The seam between the tools and the operating system. The tools ask for
// nothing else; one platform file fills it for each system, the test table
// for tests. File entries answer 0 or an error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// A file as the platform layer opened it; the tools only hand it back.
struct FileHandle {
  intptr_t value = -1;  // a POSIX descriptor, or a Windows HANDLE's bits
  friend bool operator==(FileHandle, FileHandle) = default;
};
inline constexpr FileHandle kNoFile{};

enum class OpenMode : uint8_t { kReadWrite, kReadOnly };

struct Platform {
  // Opens an existing file; never creates one.
  uint8_t (*open)(const char* name, OpenMode mode, FileHandle* file);
  // Creates a text file for writing, or empties an existing one; refuses
  // with 5 when the name leads to the file open as `world`.
  uint8_t (*create)(const char* name, FileHandle world, FileHandle* file);
  // Reads what one call yields, at most into.size() bytes; *got == 0 is the end.
  uint8_t (*read)(FileHandle file, std::span<uint8_t> into, size_t* got);
  uint8_t (*read_at)(FileHandle file, int64_t offset, std::span<uint8_t> into, size_t* got);
  // Stores all bytes, or fails (101 when the medium takes none).
  uint8_t (*write)(FileHandle file, std::span<const uint8_t> bytes);
  uint8_t (*write_at)(FileHandle file, int64_t offset, std::span<const uint8_t> bytes);
  uint8_t (*size)(FileHandle file, int64_t* bytes);
  // What was written to the file reaches the disk.
  uint8_t (*sync)(FileHandle file);
  uint8_t (*close)(FileHandle file);

  void (*install_signals)();
  bool (*has_coprocessor)();
  void (*console_setup)();
  // The console is the terminal when there is one; writes never fail.
  void (*console_write)(std::string_view text);
  void (*discard_typed_keys)();
  // Standard output and error answer 0 or an error number, like files; the
  // report line's write has no one left to tell, and its exit code does.
  uint8_t (*stdout_write)(std::string_view text);
  uint8_t (*stderr_write)(std::string_view text);
  void (*exit)(int code);
};

extern Platform g_platform;
