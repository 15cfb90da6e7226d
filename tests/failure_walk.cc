// Where a run stood at each of its file operations.
#include "tests/failure_walk.h"

#include <map>
#include <utility>

// Sorts file operations into reads, writes and the rest to tell which failures each can meet, and
// replays a log into the totals that stood before each operation.
bool IsRead(FileOp op) { return op == FileOp::kRead || op == FileOp::kReadAt; }
bool IsWrite(FileOp op) { return StoresBytes(op); }

bool CanMeet(FileOp op, const Failure& failure) {
  switch (failure.kind) {
    case Failure::kShortRead:
      return IsRead(op);
    case Failure::kShortWrite:
      return IsWrite(op);
    default:
      return true;
  }
}

uint8_t ErrorNumberOf(FileOp op, const Failure& failure) {
  if (failure.kind == Failure::kError) return failure.error;
  // A short failure in the shared table carries error 0, so the operation picks the number.
  if (IsRead(op)) return 100;
  return IsWrite(op) ? 101 : 31;
}

std::vector<OpPlace> PlacesOf(const std::vector<LoggedOp>& log) {
  struct FileSoFar {
    int64_t read = 0;
    size_t written = 0;
    std::map<FileOp, size_t> ops;
  };
  std::map<std::string, FileSoFar> files;
  std::vector<OpPlace> places;
  int creates = 0;
  for (const LoggedOp& op : log) {
    FileSoFar& file = files[op.name];
    if (op.op == FileOp::kCreate) {
      ++creates;
      // Only the written count restarts; bytes read and operation counts run on under the same
      // name.
      file.written = 0;
    }
    // Taken before the totals grow: after kCreate and two equal-kind writes of 10 and 5 bytes, the
    // third gets written 15, earlier 2.
    places.push_back({op, places.size(), creates, file.read, file.written, file.ops[op.op]++});
    if (IsRead(op.op)) file.read += static_cast<int64_t>(op.done);
    if (IsWrite(op.op)) file.written += op.done;
  }
  return places;
}
