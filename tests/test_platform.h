// A platform table for in-process runs of the tools: files in memory, the
// console apart from standard output, every file operation countable and able
// to fail on demand, and an exit that hands control back to the test.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

enum class FileOp { kOpen, kCreate, kRead, kReadAt, kWrite, kWriteAt, kSize, kSync, kClose };
const char* FileOpName(FileOp op);

struct LoggedOp {
  FileOp op;
  std::string name;    // the file's name
  int64_t offset = 0;  // for kReadAt and kWriteAt
  size_t size = 0;     // bytes asked for (reads) or given (writes)
};

// What a failing operation does: its error number, or a short transfer.
struct Failure {
  enum Kind { kError, kShortRead, kShortWrite } kind = kError;
  uint8_t error = 0;
};

struct TestPlatform {
  std::map<std::string, Bytes> files;
  std::set<std::string> read_only;           // opening these for writing is 5
  std::map<std::string, std::string> links;  // another name for a file
  size_t read_chunk = SIZE_MAX;              // most bytes one read call yields
  bool coprocessor = true;

  // Fails file operation number `fail_at` (counted from 0); with
  // `fail_from_then_on`, every later one too.
  int fail_at = -1;
  bool fail_from_then_on = false;
  Failure failure;

  // Called before each file operation with its number, to raise a signal
  // flag at a chosen point.
  std::function<void(int)> before_op;

  // What a run left behind.
  std::string console;
  std::string standard_output;
  std::string standard_error;
  int keys_discarded = 0;
  std::vector<LoggedOp> log;
};

struct RunResult {
  int exit_code;
  std::string console;
  std::string standard_output;
};

using ToolRun = void (*)(std::span<const char* const> args);

// Runs the tool over `platform` with the given arguments (the program name is
// added in front), and returns once it has ended.
RunResult RunInProcess(TestPlatform& platform, ToolRun tool, std::vector<std::string> args);

// The number of file operations a run makes, for loops that fail each one.
int CountFileOps(TestPlatform platform, ToolRun tool, const std::vector<std::string>& args);
