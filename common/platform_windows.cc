// The platform on Windows: the only file that includes <windows.h> (through
// the table of its calls) and reads GetLastError.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/platform.h"
#include "common/platform_main.h"
#include "common/run.h"
#include "common/windows_calls.h"
#include "common/windows_text.h"

WindowsCalls g_windows_calls{
    .CreateFileW = CreateFileW,
    .ReadFile = ReadFile,
    .WriteFile = WriteFile,
    .GetFileSizeEx = GetFileSizeEx,
    .GetFileInformationByHandle = GetFileInformationByHandle,
    .GetFileType = GetFileType,
    .SetEndOfFile = SetEndOfFile,
    .FlushFileBuffers = FlushFileBuffers,
    .CloseHandle = CloseHandle,
    .CreateFileMappingW = CreateFileMappingW,
    .MapViewOfFile = MapViewOfFile,
    .FlushViewOfFile = FlushViewOfFile,
    .UnmapViewOfFile = UnmapViewOfFile,
    .GetFullPathNameW = GetFullPathNameW,
    .GetFileAttributesW = GetFileAttributesW,
    .DeleteFileW = DeleteFileW,
    .MoveFileExW = MoveFileExW,
    .GetFinalPathNameByHandleW = GetFinalPathNameByHandleW,
    .LockFileEx = LockFileEx,
    .SetConsoleCtrlHandler = SetConsoleCtrlHandler,
    .SetErrorMode = SetErrorMode,
    .GetStdHandle = GetStdHandle,
    .FlushConsoleInputBuffer = FlushConsoleInputBuffer,
    .GetCommandLineW = GetCommandLineW,
    .Sleep = Sleep,
    .PeekNamedPipe = PeekNamedPipe,
    .ExitProcess = ExitProcess,
};

namespace {

WindowsCalls& Os() { return g_windows_calls; }

// The console screen buffer when the process has a console, else standard
// output; a console that Windows gave is never bypassed through standard
// output.
HANDLE g_console = INVALID_HANDLE_VALUE;
bool g_console_is_screen = false;

// The longest command line Windows passes, in UTF-16 units.
constexpr size_t kLineUnits = 32768;

HANDLE HandleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file.value); }
FileHandle FileOf(HANDLE handle) { return FileHandle{reinterpret_cast<intptr_t>(handle)}; }

SystemFailure g_last_failure;

// Answers `number`, keeping why for the tools that say it in words.
uint8_t Failed(uint8_t number, Reason reason, DWORD code) {
  g_last_failure = {reason, static_cast<int32_t>(code)};
  return number;
}

// The codes of Windows below 100 are the tools' own numbers for the same
// failures, apart from the device errors, which get the numbers from 150.
uint8_t TableNumber(DWORD code) {
  switch (code) {
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return 101;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return 3;
    default:
      break;
  }
  // No code at all would read as success.
  if (code == ERROR_SUCCESS) return 31;
  if (code >= ERROR_WRITE_PROTECT && code <= ERROR_GEN_FAILURE) {
    return static_cast<uint8_t>(150 + (code - ERROR_WRITE_PROTECT));
  }
  if (code < 100) return static_cast<uint8_t>(code);
  return 31;
}

// A sharing violation means that another program has the file open in a
// way that excludes this open, as a running edit or the game holds a world:
// the remedy is to wait for it, as for a lock, not to change permissions.
Reason ReasonOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return Reason::kNoSuchFile;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return Reason::kNoSuchPath;
    case ERROR_FILENAME_EXCED_RANGE:
      return Reason::kNameTooLong;
    case ERROR_CANT_RESOLVE_FILENAME:
      return Reason::kTooManyLinks;
    case ERROR_TOO_MANY_OPEN_FILES:
      return Reason::kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return Reason::kAccessDenied;
    case ERROR_DIRECTORY:
      return Reason::kIsDirectory;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Reason::kLocked;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return Reason::kNoSpace;
    case ERROR_FILE_TOO_LARGE:
      return Reason::kFileTooLarge;
    case ERROR_WRITE_PROTECT:
      return Reason::kReadOnlyMedium;
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
      return Reason::kNotReady;
    case ERROR_IO_DEVICE:
      return Reason::kInputOutput;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return Reason::kBrokenPipe;
    case ERROR_OPERATION_ABORTED:
      return Reason::kInterrupted;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Reason::kAlreadyExists;
    case ERROR_HANDLE_EOF:
      return Reason::kEndOfFile;
    default:
      break;
  }
  // The other device errors, from a bad command to the general failure.
  if (code > ERROR_NOT_READY && code <= ERROR_GEN_FAILURE) return Reason::kInputOutput;
  return Reason::kOther;
}

// Every error number the platform answers for a code of Windows comes
// through here, so last_failure tells why.
uint8_t ErrorNumber(DWORD code) { return Failed(TableNumber(code), ReasonOf(code), code); }

uint8_t LastErrorNumber() { return ErrorNumber(GetLastError()); }

// A name the tools hold in UTF-8, as Windows takes it; nullptr when it
// cannot be a name, with the failure recorded: too long for Windows, or
// bytes that no name of Windows gives.
const wchar_t* WideName(const char* name, std::span<wchar_t> into) {
  if (WideFromUtf8(name, into) != kTextTooLong) return into.data();
  // A name of fewer bytes than there is room for would have fitted.
  const bool too_long = std::strlen(name) >= into.size();
  Failed(3, too_long ? Reason::kNameTooLong : Reason::kNoSuchPath,
         too_long ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME);
  return nullptr;
}

// The world file and the anchor list are shared for reading only: no other
// program writes to them or removes them while a tool has them open.
uint8_t Open(const char* name, OpenMode mode, FileHandle* file) {
  *file = kNoFile;
  wchar_t wide[kLineUnits];
  if (WideName(name, wide) == nullptr) return 3;
  const DWORD access = mode == OpenMode::kReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const HANDLE handle = Os().CreateFileW(wide, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorNumber();
  *file = FileOf(handle);
  return 0;
}

// GetFileType answers FILE_TYPE_UNKNOWN both for a file of no known type and
// when it fails; only the last error tells them apart.
uint8_t TypeOf(HANDLE handle, DWORD* type) {
  *type = Os().GetFileType(handle);
  if (*type != FILE_TYPE_UNKNOWN) return 0;
  const DWORD code = GetLastError();
  return code == NO_ERROR ? 0 : ErrorNumber(code);
}

// Only a file on a disk can be the world file's content: a device or a pipe
// under a region file's name is never the same file.
uint8_t SameFile(HANDLE handle, DWORD type, FileHandle world, bool* same) {
  *same = false;
  if (world == kNoFile || type != FILE_TYPE_DISK) return 0;
  DWORD kept_type = 0;
  if (const uint8_t error = TypeOf(HandleOf(world), &kept_type)) return error;
  if (kept_type != FILE_TYPE_DISK) return 0;
  BY_HANDLE_FILE_INFORMATION made{}, kept{};
  if (!Os().GetFileInformationByHandle(handle, &made)) return LastErrorNumber();
  if (!Os().GetFileInformationByHandle(HandleOf(world), &kept)) return LastErrorNumber();
  *same = made.dwVolumeSerialNumber == kept.dwVolumeSerialNumber &&
          made.nFileIndexHigh == kept.nFileIndexHigh && made.nFileIndexLow == kept.nFileIndexLow;
  return 0;
}

// The world file is open without write sharing, so a name that leads to it
// cannot be opened for writing at all. Opened with no access to its data,
// which no sharing forbids, it shows whether it is the world file.
uint8_t SharingRefused(const wchar_t* name, FileHandle world) {
  const HANDLE handle = Os().CreateFileW(name, FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorNumber();
  DWORD type = 0;
  bool same = false;
  uint8_t result = TypeOf(handle, &type);
  if (result == 0) result = SameFile(handle, type, world, &same);
  Os().CloseHandle(handle);
  if (result != 0) return result;
  return same ? Failed(5, Reason::kAccessDenied, ERROR_ACCESS_DENIED)
              : ErrorNumber(ERROR_SHARING_VIOLATION);
}

// Opened before it is emptied, so the check against the world file sees the
// file itself, whatever link leads to it. Unlike a FIFO's open on Linux,
// CreateFileW never waits for the other end of a pipe: a pipe with no free
// instance is ERROR_PIPE_BUSY at once, so there is no wait to break.
uint8_t Create(const char* name, FileHandle world, FileHandle* file) {
  *file = kNoFile;
  wchar_t wide[kLineUnits];
  if (WideName(name, wide) == nullptr) return 3;
  const HANDLE handle = Os().CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION && world != kNoFile) return SharingRefused(wide, world);
    return ErrorNumber(code);
  }
  DWORD type = 0;
  bool same = false;
  LARGE_INTEGER size{};
  uint8_t result = TypeOf(handle, &type);
  if (result == 0) result = SameFile(handle, type, world, &same);
  if (result == 0 && same) {
    result = Failed(5, Reason::kAccessDenied, ERROR_ACCESS_DENIED);
  } else if (result == 0 && type == FILE_TYPE_DISK) {
    // The file pointer of a file just opened is at its start.
    if (!Os().GetFileSizeEx(handle, &size)) {
      result = LastErrorNumber();
    } else if (size.QuadPart > 0 && !Os().SetEndOfFile(handle)) {
      result = LastErrorNumber();
    }
  }
  if (result != 0) {
    Os().CloseHandle(handle);
    return result;
  }
  *file = FileOf(handle);
  return 0;
}

DWORD ChunkOf(size_t size) { return static_cast<DWORD>(std::min<size_t>(size, MAXDWORD)); }

OVERLAPPED At(int64_t offset) {
  OVERLAPPED at{};
  const auto position = static_cast<uint64_t>(offset);
  at.Offset = static_cast<DWORD>(position);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  return at;
}

// A pipe whose writer has gone ends as a file does.
uint8_t Read(FileHandle file, std::span<uint8_t> into, size_t* got) {
  DWORD n = 0;
  *got = 0;
  if (!Os().ReadFile(HandleOf(file), into.data(), ChunkOf(into.size()), &n, nullptr)) {
    const DWORD code = GetLastError();
    return code == ERROR_BROKEN_PIPE ? 0 : ErrorNumber(code);
  }
  *got = n;
  return 0;
}

// A positioned read at or past the end fails with ERROR_HANDLE_EOF: the end.
// Unlike pread it moves the file pointer; no tool mixes it with plain reads
// of the same file.
uint8_t ReadAt(FileHandle file, int64_t offset, std::span<uint8_t> into, size_t* got) {
  DWORD n = 0;
  *got = 0;
  OVERLAPPED at = At(offset);
  if (!Os().ReadFile(HandleOf(file), into.data(), ChunkOf(into.size()), &n, &at)) {
    const DWORD code = GetLastError();
    return code == ERROR_HANDLE_EOF ? 0 : ErrorNumber(code);
  }
  *got = n;
  return 0;
}

// A write that stores some bytes goes on with the rest; one that stores none
// is the full medium.
uint8_t WriteFrom(FileHandle file, const int64_t* offset, std::span<const uint8_t> bytes) {
  int64_t position = offset == nullptr ? 0 : *offset;
  while (!bytes.empty()) {
    DWORD n = 0;
    OVERLAPPED at = At(position);
    if (!Os().WriteFile(HandleOf(file), bytes.data(), ChunkOf(bytes.size()), &n,
                        offset == nullptr ? nullptr : &at)) {
      return LastErrorNumber();
    }
    if (n == 0) return Failed(101, Reason::kNoSpace, ERROR_DISK_FULL);
    bytes = bytes.subspan(n);
    position += n;
  }
  return 0;
}

uint8_t Write(FileHandle file, std::span<const uint8_t> bytes) {
  return WriteFrom(file, nullptr, bytes);
}

uint8_t WriteAt(FileHandle file, int64_t offset, std::span<const uint8_t> bytes) {
  return WriteFrom(file, &offset, bytes);
}

// A page of a view that Windows cannot read in (the disk or the network
// failed under it) raises EXCEPTION_IN_PAGE_ERROR in the copy. A vectored
// handler, set only while a view is mapped, resumes the thread in
// StoreFault instead, which jumps back out of the copy without unwinding
// through it: the store fails, not the process. The tools are
// single-threaded. A mapped file cannot be cut short by another program.
void* g_store_jump[5];
volatile LONG g_storing = 0;
PVOID g_page_handler = nullptr;

[[noreturn]] __attribute__((noinline)) void StoreFault() { __builtin_longjmp(g_store_jump, 1); }

LONG CALLBACK OnInPageError(EXCEPTION_POINTERS* info) {
  if (g_storing == 0 || info->ExceptionRecord->ExceptionCode != EXCEPTION_IN_PAGE_ERROR) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
#if defined(__x86_64__)
  // As if StoreFault had been called, below the copy's frame: aligned as a
  // function's entry expects, with room for its spill slots.
  CONTEXT& context = *info->ContextRecord;
  context.Rsp = ((context.Rsp - 256) & ~DWORD64{15}) - 8;
  context.Rip = reinterpret_cast<DWORD64>(&StoreFault);
  return EXCEPTION_CONTINUE_EXECUTION;
#else
  return EXCEPTION_CONTINUE_SEARCH;
#endif
}

uint8_t MapView(FileHandle file, int64_t offset, size_t size, FileView* view) {
  *view = {};
  if (offset < 0 || offset % kViewAlignment != 0 || size == 0) {
    return Failed(31, Reason::kOther, ERROR_INVALID_PARAMETER);
  }
  // Of the file's size as it is: a mapping never makes the file longer.
  HANDLE mapping = Os().CreateFileMappingW(HandleOf(file), nullptr, PAGE_READWRITE, 0, 0, nullptr);
  if (mapping == nullptr) return LastErrorNumber();
  const auto at = static_cast<uint64_t>(offset);
  void* bytes = Os().MapViewOfFile(mapping, FILE_MAP_WRITE, static_cast<DWORD>(at >> 32),
                                   static_cast<DWORD>(at), size);
  if (bytes == nullptr) {
    const DWORD code = GetLastError();
    Os().CloseHandle(mapping);
    return ErrorNumber(code);
  }
  if (g_page_handler == nullptr) g_page_handler = AddVectoredExceptionHandler(1, OnInPageError);
  *view = {static_cast<uint8_t*>(bytes), offset, size, reinterpret_cast<intptr_t>(mapping)};
  return 0;
}

uint8_t Store(const FileView& view, int64_t offset, std::span<const uint8_t> bytes) {
  uint8_t* const into = view.bytes + (offset - view.offset);
  if (__builtin_setjmp(g_store_jump) != 0) {
    g_storing = 0;
    return ErrorNumber(ERROR_GEN_FAILURE);
  }
  g_storing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(into, bytes.data(), bytes.size());
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_storing = 0;
  return 0;
}

// The view's pages are handed to the disk before it goes, so that the
// file's sync (FlushFileBuffers) finds them written.
uint8_t UnmapView(FileHandle, FileView* view) {
  if (view->bytes == nullptr) return 0;
  const FileView ended = *view;
  *view = {};
  uint8_t result = 0;
  if (!Os().FlushViewOfFile(ended.bytes, ended.size)) result = LastErrorNumber();
  if (!Os().UnmapViewOfFile(ended.bytes) && result == 0) result = LastErrorNumber();
  if (!Os().CloseHandle(reinterpret_cast<HANDLE>(ended.mapping)) && result == 0) {
    result = LastErrorNumber();
  }
  if (g_page_handler != nullptr) {
    RemoveVectoredExceptionHandler(g_page_handler);
    g_page_handler = nullptr;
  }
  return result;
}

uint8_t Size(FileHandle file, int64_t* bytes) {
  LARGE_INTEGER size{};
  if (!Os().GetFileSizeEx(HandleOf(file), &size)) return LastErrorNumber();
  *bytes = size.QuadPart;
  return 0;
}

uint8_t Sync(FileHandle file) {
  return Os().FlushFileBuffers(HandleOf(file)) ? 0 : LastErrorNumber();
}

uint8_t Close(FileHandle file) { return Os().CloseHandle(HandleOf(file)) ? 0 : LastErrorNumber(); }

// Names in the device namespace: NUL, COM1, CONIN$ (in any folder, on older
// systems), a named pipe. Their attributes read as a file's, and looking at
// a pipe's may take one of its instances, so the name alone decides.
uint8_t RefuseDevice(const wchar_t* name) {
  wchar_t full[kLineUnits];
  const DWORD units = Os().GetFullPathNameW(name, kLineUnits, full, nullptr);
  if (units == 0) return LastErrorNumber();
  if (units >= kLineUnits) return Failed(3, Reason::kNameTooLong, ERROR_FILENAME_EXCED_RANGE);
  if (std::wstring_view(full, units).starts_with(L"\\\\.\\")) {
    return Failed(5, Reason::kNotRegularFile, 0);
  }
  return 0;
}

// Looked at by name first, so that a device or a pipe is never opened; then
// opened as `open` opens, and looked at again, in case the name was changed
// in between. CreateFileW never opens a folder without backup semantics.
uint8_t OpenRegular(const char* name, OpenMode mode, FileHandle* file) {
  *file = kNoFile;
  wchar_t wide[kLineUnits];
  if (WideName(name, wide) == nullptr) return 3;
  if (const uint8_t refused = RefuseDevice(wide)) return refused;
  const DWORD attributes = Os().GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrorNumber();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return Failed(5, Reason::kIsDirectory, ERROR_DIRECTORY);
  }
  if (attributes & FILE_ATTRIBUTE_DEVICE) return Failed(5, Reason::kNotRegularFile, 0);
  const DWORD access = mode == OpenMode::kReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const HANDLE handle = Os().CreateFileW(wide, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorNumber();
  DWORD type = 0;
  uint8_t result = TypeOf(handle, &type);
  if (result == 0 && type != FILE_TYPE_DISK) result = Failed(5, Reason::kNotRegularFile, 0);
  if (result != 0) {
    // The failure already found is the one reported.
    Os().CloseHandle(handle);
    return result;
  }
  *file = FileOf(handle);
  return 0;
}

// The name is looked at as OpenRegular looks at it, and what Create opened
// once more, before anything is written to it.
uint8_t CreateRegular(const char* name, FileHandle world, FileHandle* file) {
  *file = kNoFile;
  wchar_t wide[kLineUnits];
  if (WideName(name, wide) == nullptr) return 3;
  if (const uint8_t refused = RefuseDevice(wide)) return refused;
  const DWORD attributes = Os().GetFileAttributesW(wide);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      return Failed(5, Reason::kIsDirectory, ERROR_DIRECTORY);
    }
    if (attributes & FILE_ATTRIBUTE_DEVICE) return Failed(5, Reason::kNotRegularFile, 0);
  }
  FileHandle created = kNoFile;
  if (const uint8_t failed = Create(name, world, &created)) return failed;
  DWORD type = 0;
  uint8_t result = TypeOf(HandleOf(created), &type);
  if (result == 0 && type != FILE_TYPE_DISK) result = Failed(5, Reason::kNotRegularFile, 0);
  if (result != 0) {
    Os().CloseHandle(HandleOf(created));
    return result;
  }
  *file = created;
  return 0;
}

bool SignalCame() { return g_user_break.load() || g_os_interrupt.load(); }

// A pipe is looked at in short steps until it holds something, so that a
// break ends the wait; a console read returns when Ctrl-C is pressed; a
// disk file is always ready.
uint8_t ReadInput(FileHandle file, std::span<uint8_t> into, size_t* got) {
  *got = 0;
  DWORD type = 0;
  if (const uint8_t failed = TypeOf(HandleOf(file), &type)) return failed;
  for (;;) {
    if (SignalCame()) return Failed(31, Reason::kInterrupted, ERROR_OPERATION_ABORTED);
    if (type != FILE_TYPE_PIPE) break;
    DWORD available = 0;
    if (!Os().PeekNamedPipe(HandleOf(file), nullptr, 0, nullptr, &available, nullptr)) {
      // A pipe whose writer has gone ends as a file does.
      const DWORD code = GetLastError();
      return code == ERROR_BROKEN_PIPE ? 0 : ErrorNumber(code);
    }
    if (available > 0) break;
    Os().Sleep(20);
  }
  const uint8_t result = Read(file, into, got);
  if ((result != 0 || *got == 0) && SignalCame()) {
    *got = 0;
    return Failed(31, Reason::kInterrupted, ERROR_OPERATION_ABORTED);
  }
  return result;
}

// A link under the name is opened as itself, never followed, and refused.
uint8_t OpenUnlinked(const char* name, OpenMode mode, FileHandle* file) {
  *file = kNoFile;
  wchar_t wide[kLineUnits];
  if (WideName(name, wide) == nullptr) return 3;
  if (const uint8_t refused = RefuseDevice(wide)) return refused;
  const DWORD access = mode == OpenMode::kReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const HANDLE handle =
      Os().CreateFileW(wide, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorNumber();
  BY_HANDLE_FILE_INFORMATION about{};
  DWORD type = 0;
  uint8_t result = TypeOf(handle, &type);
  if (result == 0 && type != FILE_TYPE_DISK) result = Failed(5, Reason::kNotRegularFile, 0);
  if (result == 0 && !Os().GetFileInformationByHandle(handle, &about)) result = LastErrorNumber();
  if (result == 0 && (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    result = Failed(5, Reason::kSymbolicLink, 0);
  }
  if (result == 0 && (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result = Failed(5, Reason::kIsDirectory, ERROR_DIRECTORY);
  }
  if (result != 0) {
    Os().CloseHandle(handle);
    return result;
  }
  *file = FileOf(handle);
  return 0;
}

// A link under the name makes the name exist: it is never followed. Windows
// keeps access lists, not mode bits: the file takes its folder's.
uint8_t CreateNew(const char* name, uint32_t, FileHandle* file) {
  *file = kNoFile;
  wchar_t wide[kLineUnits];
  if (WideName(name, wide) == nullptr) return 3;
  const HANDLE handle =
      Os().CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorNumber();
  *file = FileOf(handle);
  return 0;
}

uint8_t Remove(const char* name) {
  wchar_t wide[kLineUnits];
  if (WideName(name, wide) == nullptr) return 3;
  return Os().DeleteFileW(wide) ? 0 : LastErrorNumber();
}

// The file named `to` is replaced in one step, and the rename reaches the
// disk before the call returns.
uint8_t Rename(const char* from, const char* to) {
  wchar_t wide_from[kLineUnits], wide_to[kLineUnits];
  if (WideName(from, wide_from) == nullptr || WideName(to, wide_to) == nullptr) return 3;
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  return Os().MoveFileExW(wide_from, wide_to, flags) ? 0 : LastErrorNumber();
}

uint8_t RenameNew(const char* from, const char* to) {
  wchar_t wide_from[kLineUnits], wide_to[kLineUnits];
  if (WideName(from, wide_from) == nullptr || WideName(to, wide_to) == nullptr) return 3;
  return Os().MoveFileExW(wide_from, wide_to, MOVEFILE_WRITE_THROUGH) ? 0 : LastErrorNumber();
}

// The handle's own path, without the \\?\ that marks it as one.
uint8_t HandlePath(HANDLE handle, std::span<wchar_t> into, std::wstring_view* path) {
  const DWORD units = Os().GetFinalPathNameByHandleW(
      handle, into.data(), static_cast<DWORD>(into.size()), FILE_NAME_NORMALIZED);
  if (units == 0) return LastErrorNumber();
  if (units >= into.size()) return Failed(3, Reason::kNameTooLong, ERROR_FILENAME_EXCED_RANGE);
  *path = std::wstring_view(into.data(), units);
  if (path->starts_with(L"\\\\?\\UNC\\")) {
    // \\?\UNC\server\share as \\server\share.
    into[6] = L'\\';
    *path = std::wstring_view(into.data() + 6, units - 6);
  } else if (path->starts_with(L"\\\\?\\")) {
    path->remove_prefix(4);
  }
  return 0;
}

size_t FolderLength(std::wstring_view name) {
  const size_t last = name.find_last_of(L"\\/:");
  return last == std::wstring_view::npos ? 0 : last + 1;
}

// The open handle's final path: every spelling of one file (a short name,
// trailing dots and blanks, another case) gives its one long name. Kept as
// the name was given, but for its last part, when the file lies in the
// folder the name says, so that messages name files as the user did.
uint8_t FinalName(FileHandle file, const char* name, std::span<char> into) {
  // Kept off the stack, which holds the edit's buffers already.
  static wchar_t wide[kLineUnits], final_units[kLineUnits], folder_units[kLineUnits],
      folder_name[kLineUnits], kept[kLineUnits];
  if (WideName(name, wide) == nullptr) return 3;
  std::wstring_view final_path;
  if (const uint8_t failed = HandlePath(HandleOf(file), final_units, &final_path)) return failed;
  const std::wstring_view given(wide);
  const size_t given_folder = FolderLength(given);
  if (given_folder == 0) {
    folder_name[0] = L'.';
    folder_name[1] = L'\0';
  } else {
    given.substr(0, given_folder).copy(folder_name, given_folder);
    folder_name[given_folder] = L'\0';
  }
  const HANDLE folder =
      Os().CreateFileW(folder_name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return LastErrorNumber();
  std::wstring_view folder_path;
  const uint8_t looked = HandlePath(folder, folder_units, &folder_path);
  Os().CloseHandle(folder);
  if (looked != 0) return looked;
  const size_t final_folder = FolderLength(final_path);
  std::wstring_view in_folder = final_path.substr(0, final_folder);
  if (in_folder.ends_with(L'\\')) in_folder.remove_suffix(1);
  if (folder_path.ends_with(L'\\')) folder_path.remove_suffix(1);
  std::wstring_view chosen = final_path;
  if (in_folder == folder_path) {
    const std::wstring_view last = final_path.substr(final_folder);
    if (given_folder + last.size() >= kLineUnits) {
      return Failed(3, Reason::kNameTooLong, ERROR_FILENAME_EXCED_RANGE);
    }
    given.substr(0, given_folder).copy(kept, given_folder);
    last.copy(kept + given_folder, last.size());
    chosen = std::wstring_view(kept, given_folder + last.size());
  }
  if (Utf8FromWide(chosen, into) == kTextTooLong) {
    return Failed(3, Reason::kNameTooLong, ERROR_FILENAME_EXCED_RANGE);
  }
  return 0;
}

// Windows keeps no user ids; access lists guard its files.
uint32_t User() { return 0; }

// Nothing to do: the file system's own journal makes a folder's entries
// durable, and FlushFileBuffers on a folder's handle needs backup rights.
uint8_t SyncFolder(const char*) { return 0; }

// FILETIME counts 100-ns steps from 1601; FileInfo counts nanoseconds from
// 1970. Times outside what 64 bits of nanoseconds hold (before 1678, after
// 2262) stay at its ends.
int64_t Nanoseconds(FILETIME time) {
  constexpr int64_t kStepsTo1970 = 116'444'736'000'000'000;
  constexpr int64_t kLastStep = INT64_MAX / 100;
  const uint64_t steps = uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
  const int64_t since_1970 =
      static_cast<int64_t>(std::min<uint64_t>(steps, INT64_MAX)) - kStepsTo1970;
  return std::clamp(since_1970, -kLastStep, kLastStep) * 100;
}

uint8_t Describe(HANDLE handle, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION about{};
  if (!Os().GetFileInformationByHandle(handle, &about)) return LastErrorNumber();
  info->device = about.dwVolumeSerialNumber;
  info->number = uint64_t{about.nFileIndexHigh} << 32 | about.nFileIndexLow;
  info->size = static_cast<int64_t>(uint64_t{about.nFileSizeHigh} << 32 | about.nFileSizeLow);
  info->modified = Nanoseconds(about.ftLastWriteTime);
  info->regular = (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  info->links = about.nNumberOfLinks;
  return 0;
}

uint8_t DescribeFile(FileHandle file, FileInfo* info) { return Describe(HandleOf(file), info); }

// Opened with no access to the data, which no sharing forbids, so a file
// that another program holds open can still be told apart; a folder too.
uint8_t DescribeName(const char* name, FileInfo* info) {
  wchar_t wide[kLineUnits];
  if (WideName(name, wide) == nullptr) return 3;
  const HANDLE handle =
      Os().CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorNumber();
  const uint8_t result = Describe(handle, info);
  // A handle that only looked has nothing to lose at its close.
  Os().CloseHandle(handle);
  return result;
}

// Locks of Windows bar other handles from reading and writing the bytes
// they cover, so the lock covers one byte far past any world's end: it is
// kept between the tools alone, and other programs read the data as before.
// It belongs to this handle, and goes with its close.
constexpr int64_t kLockOffset = int64_t{0x7FFFFFFF} << 32;

uint8_t Lock(FileHandle file, bool exclusive) {
  OVERLAPPED at = At(kLockOffset);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (Os().LockFileEx(HandleOf(file), flags, 0, 1, 0, &at)) return 0;
  const DWORD code = GetLastError();
  // A handle opened for overlapped use would answer this instead.
  if (code == ERROR_IO_PENDING) return Failed(TableNumber(code), Reason::kLocked, code);
  return ErrorNumber(code);
}

SystemFailure LastFailure() { return g_last_failure; }

// Runs on a thread of its own. Ctrl-C and Ctrl-Break are the user break, and
// the work goes on. Closing the console, logging off and shutting down are
// the system's interruption: the run ends after the call it is in, and until
// then the handler holds, since its return would let Windows end the process
// before the stop has written anything out.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_user_break = true;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      g_os_interrupt = true;
      for (;;) Os().Sleep(INFINITE);
    default:
      return FALSE;
  }
}

// A failing device is reported to the tool by its code; Windows asks the
// user nothing.
void InstallSignals() {
  Os().SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  Os().SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// The processors Windows runs these on all have floating-point hardware.
bool HasCoprocessor() { return true; }

void ConsoleSetup() {
  g_console =
      Os().CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  g_console_is_screen = g_console != INVALID_HANDLE_VALUE;
  if (!g_console_is_screen) g_console = Os().GetStdHandle(STD_OUTPUT_HANDLE);
}

void WriteWhole(HANDLE handle, std::string_view text) {
  while (!text.empty()) {
    DWORD n = 0;
    if (!Os().WriteFile(handle, text.data(), ChunkOf(text.size()), &n, nullptr) || n == 0) return;
    text.remove_prefix(n);
  }
}

void ConsoleWriteText(std::string_view text) { WriteWhole(g_console, text); }

void DiscardTypedKeys() {
  if (!g_console_is_screen) return;
  const HANDLE keyboard =
      Os().CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  if (keyboard == INVALID_HANDLE_VALUE) return;
  Os().FlushConsoleInputBuffer(keyboard);
  Os().CloseHandle(keyboard);
}

// Without a handle there is nowhere to write, as with /dev/null on Linux.
uint8_t WriteStandard(DWORD which, std::string_view text) {
  const HANDLE handle = Os().GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return 0;
  return Write(FileOf(handle), {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

uint8_t StdoutWrite(std::string_view text) { return WriteStandard(STD_OUTPUT_HANDLE, text); }
uint8_t StderrWrite(std::string_view text) { return WriteStandard(STD_ERROR_HANDLE, text); }

// Ends every thread, the control handler's too; nothing is flushed, since
// the tools write through no buffer of the C runtime.
void Exit(int code) { Os().ExitProcess(static_cast<UINT>(code)); }

// The arguments as UTF-8, held for the whole run.
wchar_t g_wide_text[kLineUnits + 1];
const wchar_t* g_wide_args[kLineUnits / 2 + 1];
char g_arg_text[3 * (kLineUnits + 1)];
const char* g_args[kLineUnits / 2 + 1];

std::span<const char* const> CommandLineArguments() {
  const wchar_t* line = Os().GetCommandLineW();
  const size_t count = SplitCommandLine(line == nullptr ? L"" : line, g_wide_text, g_wide_args);
  if (count == kTextTooLong) return {};
  std::span<char> text = g_arg_text;
  for (size_t i = 0; i < count; ++i) {
    const size_t used = Utf8FromWide(g_wide_args[i], text);
    if (used == kTextTooLong) return {};
    g_args[i] = text.data();
    text = text.subspan(used + 1);
  }
  return {g_args, count};
}

}  // namespace

std::span<const char* const> UsePlatform(int, char**) {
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
      .standard_input = [] { return FileOf(Os().GetStdHandle(STD_INPUT_HANDLE)); },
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
  return CommandLineArguments();
}
