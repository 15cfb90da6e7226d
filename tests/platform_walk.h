// What the walks over the real platform files share: the platform entry in
// progress while a system call is made, the record of a walked run's calls and
// the failure injected into one of them, the runs they walk, the in-memory
// platform as the oracle of each outcome, and the comparison. Each platform's
// test fills its table of system calls with stand-ins that call Enter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/test_platform.h"

using Files = std::map<std::string, Bytes>;

// The file entry of g_platform in progress, counted as the test table counts
// them: `op` -1 and `name` "" outside any.
struct EntryInProgress {
  int op = -1;
  const char* name = "";
  int count = 0;
};
extern EntryInProgress g_entry;

// Wraps the file entries of g_platform, as the platform file filled it, so
// that g_entry names the one in progress; starts the count afresh.
void CountPlatformEntries();

// How one system call is made to fail: with an error code (an errno on
// Linux, a GetLastError code on Windows), cut short, or storing nothing.
struct Injection {
  enum Kind { kError, kShort, kNothingStored } kind = kError;
  int64_t code = 0;
};

// Thrown by the walk's stand-in for the exit call, in place of ending the
// process.
struct ToolExit {
  int code;
};

// One system call as the run made it.
struct Call {
  std::string name;
  int op;                           // the platform entry it was made in, counted as the test
  const char* op_name;              // table does, and that entry's name; -1 and "" outside any
  int64_t clean_failure = 0;        // the code the real call itself failed with, or 0
  bool to_standard_output = false;  // a write to standard output
};

// One run on the real platform file: which calls fail, and what it did.
struct Walk {
  std::map<size_t, Injection> injections;  // by call number
  std::vector<Call> calls;
  std::set<intptr_t> open_files;  // descriptors or handles a stop left open, closed after the run
  // Kept, not written; on Linux the console's lines too, since a walked run
  // has no terminal.
  std::string standard_output, standard_error;
  const char* break_on = "";  // the user break comes as a call of this name is made
};
// The walk under way, while the stand-ins are in the table.
extern Walk* g_walk;

// Records call `name` of the walk under way (in the entry in progress), and
// says how it fails, or nullptr.
const Injection* Enter(const char* name);

// What a transfer of `size` bytes does under `injection`: a short read yields
// one byte, a short write stores half, a write that stores nothing none.
size_t Shortened(const Injection* injection, size_t size, bool reading);

// A fresh folder that is the current directory while it lives.
class CurrentScratchFolder {
 public:
  CurrentScratchFolder();
  ~CurrentScratchFolder();
  CurrentScratchFolder(const CurrentScratchFolder&) = delete;
  CurrentScratchFolder& operator=(const CurrentScratchFolder&) = delete;

 private:
  std::filesystem::path path_, previous_;
};

// Into the current directory, making the folders the names lead through.
void WriteFiles(const Files& files);
// Every file below the current directory, by its name relative to it.
Files FilesHere();

struct Outcome {
  int exit_code = -1;
  std::string standard_output;  // the console first: a walk's run has no terminal
  std::string standard_error;
  Files files;
};

// The run over the in-memory platform, file operation `op` failing, or every
// write to standard output refused with `standard_output_error`.
Outcome RunModel(ToolRun tool, const Files& files, const std::vector<std::string>& args,
                 int op = -1, Failure failure = {}, uint8_t standard_output_error = 0,
                 Failure standard_output_failure = {});

// Exit code and files always; what was written to standard output and error
// unless a failure there may cut it short.
void ExpectSameOutcome(const Outcome& real, const Outcome& model, bool output_may_differ);

struct Scenario {
  const char* name;
  ToolRun tool;
  Files files;
  std::vector<std::string> args;
  // textkart tells of a report that standard output refused; for the other
  // two the exit code tells all.
  bool tells_standard_output_failure = false;
};

// kartex on a world and on a world named like one of its region files, anker
// on an anchor list, textkart on edited region files.
std::vector<Scenario> Scenarios();
