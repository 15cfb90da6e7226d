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

// Why the last failed entry failed, in terms that read alike on every
// system; the error numbers above fold several of these together.
enum class Reason : uint8_t {
  kNone,
  kNoSuchFile,
  kNoSuchPath,
  kTooManyOpenFiles,
  kAccessDenied,
  kIsDirectory,
  kNotRegularFile,
  kNoSpace,
  kFileTooLarge,
  kReadOnlyMedium,
  kNotReady,
  kInputOutput,
  kBrokenPipe,
  kInterrupted,
  kTryAgain,
  kNameTooLong,
  kTooManyLinks,
  kAlreadyExists,
  kLocked,
  kEndOfFile,
  kSymbolicLink,
  kOther,  // `code` says which
};

struct SystemFailure {
  Reason reason = Reason::kNone;
  int32_t code = 0;  // errno, or GetLastError's code
};

// What tells one file from another, and when it last changed.
struct FileInfo {
  uint64_t device = 0;  // the device, or the volume's serial number
  uint64_t number = 0;  // the inode, or the file index
  int64_t size = 0;
  int64_t modified = 0;  // nanoseconds since 1970 (100-ns steps on Windows)
  bool regular = false;
  uint32_t links = 1;  // the names the file has
  // Who may change the file, where the system keeps an owner and mode bits;
  // Windows keeps access lists instead, which these cannot say.
  bool has_owner = false;
  uint32_t owner = 0;  // the owner's user id
  uint32_t mode = 0;   // the permission bits, 0777 and the special ones
  friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

inline bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.number == b.number;
}

// A window of a file mapped into memory, stored into in place: a write that
// costs per page touched rather than per call. What is stored reaches the
// file as a write does, and the disk at the file's next sync.
struct FileView {
  uint8_t* bytes = nullptr;  // the file's byte at `offset`; null when no view is mapped
  int64_t offset = 0;
  size_t size = 0;
  intptr_t mapping = 0;  // the Windows mapping object's handle bits
};

// Where a view may begin: a multiple of this, which every system's page
// and Windows' allocation granularity divide.
inline constexpr int64_t kViewAlignment = 64 * 1024;

struct Platform {
  // Opens an existing file; never creates one.
  uint8_t (*open)(const char* name, OpenMode mode, FileHandle* file);
  // Creates a text file for writing, or empties an existing one; refuses
  // with 5 when the name leads to the file open as `world`.
  uint8_t (*create)(const char* name, FileHandle world, FileHandle* file);
  // Opens an existing regular file. A folder, FIFO, device or socket is
  // refused before any open that could block or act on it: 5 with the
  // reason kIsDirectory or kNotRegularFile.
  uint8_t (*open_regular)(const char* name, OpenMode mode, FileHandle* file);
  // Opens an existing regular file as open_regular does, but never through a
  // symbolic link at the name itself: a link is 5 with kSymbolicLink.
  uint8_t (*open_unlinked)(const char* name, OpenMode mode, FileHandle* file);
  // Creates a new file for reading and writing, never an existing one and
  // never through a symbolic link, with the permission bits `mode` (less the
  // umask) where the system keeps them.
  uint8_t (*create_new)(const char* name, uint32_t mode, FileHandle* file);
  uint8_t (*remove)(const char* name);
  // Puts the file `from` in the place of `to` in one step, replacing what
  // was there; both in one folder.
  uint8_t (*rename)(const char* from, const char* to);
  // The same, but never over a file: one at `to` is kAlreadyExists.
  uint8_t (*rename_new)(const char* from, const char* to);
  // The name that the open `file`, opened as `name`, goes by with every
  // link resolved: the same for every spelling of one file. A name that no
  // longer leads to `file` is kNoSuchFile; one that does not fit is
  // kNameTooLong. `into` ends with a zero.
  uint8_t (*final_name)(FileHandle file, const char* name, std::span<char> into);
  // The user the run acts for, as FileInfo's owner counts; 0 where files
  // have no owner.
  uint32_t (*user)();
  // The folder that holds `name` keeps what was created or removed in it.
  uint8_t (*sync_folder)(const char* name);
  uint8_t (*describe)(FileHandle file, FileInfo* info);
  // Follows links, as opening the name does.
  uint8_t (*describe_name)(const char* name, FileInfo* info);
  // An advisory lock of the whole file, shared or exclusive, held until the
  // file is closed; never waits: one held by another run is the reason
  // kLocked.
  uint8_t (*lock)(FileHandle file, bool exclusive);
  // Reads what one call yields, at most into.size() bytes; *got == 0 is the end.
  uint8_t (*read)(FileHandle file, std::span<uint8_t> into, size_t* got);
  uint8_t (*read_at)(FileHandle file, int64_t offset, std::span<uint8_t> into, size_t* got);
  // Standard input as a file to read; the tools never close it.
  FileHandle (*standard_input)();
  // Reads as `read` does, but a wait for more (a pipe, a FIFO, a terminal)
  // ends as soon as the user break or the interruption comes, as does every
  // call after it: 31 with the reason kInterrupted.
  uint8_t (*read_input)(FileHandle file, std::span<uint8_t> into, size_t* got);
  // Creates a regular file for writing, or empties an existing one, as
  // `create` does; a folder, FIFO, device or socket under the name (on
  // Windows, any name in the device namespace: COM1, aux.txt) is refused
  // before any open that could block or act on it: 5 with the reason
  // kIsDirectory or kNotRegularFile.
  uint8_t (*create_regular)(const char* name, FileHandle world, FileHandle* file);
  // Stores all bytes, or fails (101 when the medium takes none).
  uint8_t (*write)(FileHandle file, std::span<const uint8_t> bytes);
  uint8_t (*write_at)(FileHandle file, int64_t offset, std::span<const uint8_t> bytes);
  uint8_t (*size)(FileHandle file, int64_t* bytes);
  // Maps `size` bytes of the file open for reading and writing from
  // `offset` (a multiple of kViewAlignment) into `view`; the file must hold
  // them, and is never made longer by it.
  uint8_t (*map_view)(FileHandle file, int64_t offset, size_t size, FileView* view);
  // Copies `bytes` into the view at the file's `offset`, inside it. A page
  // the file no longer holds (another program cut it short meanwhile) or
  // cannot be read in fails the store with 162, kInputOutput, and never the
  // process; the bytes before it may be stored.
  uint8_t (*store)(const FileView& view, int64_t offset, std::span<const uint8_t> bytes);
  // Ends the view, which is empty after it; what was stored stays written,
  // for the file's next sync to bring to the disk.
  uint8_t (*unmap_view)(FileHandle file, FileView* view);
  // What was written to the file reaches the disk.
  uint8_t (*sync)(FileHandle file);
  uint8_t (*close)(FileHandle file);

  // The failure behind the last entry that answered an error number.
  SystemFailure (*last_failure)();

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
