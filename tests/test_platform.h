// A platform table for in-process runs of the tools: files in memory, the
// console apart from standard output, every file operation logged and able
// to fail on demand, and an exit that hands control back to the test.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/platform.h"

using Bytes = std::vector<uint8_t>;

enum class FileOp {
  kOpen,
  kCreate,
  kRead,
  kReadAt,
  kWrite,
  kWriteAt,
  kSize,
  kSync,
  kClose,
  kCreateNew,
  kRemove,
  kRename,
  kSyncFolder,
  kDescribe,
  kDescribeName,
  kLock,
  kRenameNew,
  kFinalName,
  kMapView,
  kStore,
  kUnmapView,
};
const char* FileOpName(FileOp op);

// The operations that put bytes into a file: a write, or a store into a
// view of its pages.
inline bool StoresBytes(FileOp op) {
  return op == FileOp::kWrite || op == FileOp::kWriteAt || op == FileOp::kStore;
}
// Those of them at an offset of their own, which world writes are.
inline bool WritesAt(FileOp op) { return op == FileOp::kWriteAt || op == FileOp::kStore; }

struct LoggedOp {
  FileOp op;
  std::string name;    // the file's name
  int64_t offset = 0;  // for kReadAt, kWriteAt, kMapView and kStore
  size_t size = 0;     // bytes asked for (reads) or given (writes)
  size_t done = 0;     // bytes a read yielded or a write stored
};

// What a failing operation does: its error number, or a short transfer.
struct Failure {
  enum Kind { kError, kShortRead, kShortWrite } kind = kError;
  uint8_t error = 0;
  // Why, as the platform says it, and the system's own code; by default
  // the reason the error number stands for, and the number.
  Reason reason = Reason::kNone;
  int32_t code = 0;
};

// The name under which a test gives a run its standard input.
inline constexpr const char* kStandardInput = "<standard input>";

struct TestPlatform {
  std::map<std::string, Bytes> files;
  std::set<std::string> read_only;  // opening these for writing is 5
  // Names that are no regular file: a folder, a FIFO.
  std::set<std::string> folders, fifos;
  // Files locked by another run.
  std::set<std::string> locked_elsewhere;
  // Each file's identity and time of its last change: numbers are given
  // as files are made, and every write moves the clock on. A test gives a
  // name a new number to replace the file under it.
  std::map<std::string, uint64_t> numbers;
  std::map<std::string, int64_t> modified;
  // Symbolic links: a name that leads to another, followed by every entry
  // but open_unlinked, which refuses it, and create_new, for which it exists.
  std::map<std::string, std::string> links_to;
  // Who owns each file, its mode bits and its number of names; by default
  // the run's user, 0644 (0600 and less the umask 022 for what create_new
  // makes) and one.
  uint32_t user = 1000;
  std::map<std::string, uint32_t> owners, modes, link_counts;
  uint64_t next_number = 1;
  int64_t clock = 1;
  size_t read_chunk = SIZE_MAX;  // most bytes one read call yields
  bool coprocessor = true;

  // Fails file operation number `fail_at` (counted from 0) as `failure` says.
  int fail_at = -1;
  Failure failure;

  // Raises the user break or the operating system's interruption while file
  // operation number N runs, or the user break while console line N (counted
  // from 0) is written, as if the key were pressed then.
  int user_break_at_op = -1;
  int interruption_at_op = -1;
  int user_break_at_console_line = -1;

  // Called before each file operation with its number, to change the files
  // while the run goes on.
  std::function<void(int)> before_op;

  // The crash model: what was written to a file since its last sync, by
  // write, write_at or a store into a view, or since create_new made it, is lost by Reboot; names
  // made, renamed and removed are kept. A run cut after operation N ends as
  // the machine would stop, with kCrashed; when `torn`, a write cut so
  // stores only the first half of its bytes, and Reboot keeps them.
  int crash_after_op = -1;
  bool torn = false;
  std::map<std::string, Bytes> unsynced;  // each file as its last sync left it

  // Every write to standard output fails with this error number (a full disk,
  // a pipe with no reader) when it is not 0, for this reason when one is given.
  uint8_t standard_output_error = 0;
  Failure standard_output_failure;  // its reason and code, where they matter

  // What a run left behind.
  std::string console;
  std::string standard_output;
  std::string standard_error;
  int keys_discarded = 0;
  std::vector<LoggedOp> log;
};

// What a run cut by the crash model ends with.
inline constexpr int kCrashed = -2;

// The machine starts again: every file holds what was synced of it (and a
// torn write), but those named `kept`, whose writes reached the disk all
// the same; nothing is open, and no crash is due.
void Reboot(TestPlatform& platform, const std::set<std::string>& kept = {});

struct RunResult {
  int exit_code;
  std::string console;
  std::string standard_output;
};

using ToolRun = void (*)(std::span<const char* const> args);

// Runs the tool over `platform` with the given arguments (the program name is
// added in front), and returns once it has ended.
RunResult RunInProcess(TestPlatform& platform, ToolRun tool, std::vector<std::string> args);
