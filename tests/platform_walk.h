// What the walks over the real platform files share: the platform entry in
// progress while a system call is made, the runs they walk, the in-memory
// platform as the oracle of each outcome, and the comparison.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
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
