// kartgrid: a world's blocks as pictures, and edited pictures written back.
#pragma once

#include <span>
#include <string_view>

// One subcommand: its word, its run (args from the word on, which answers
// its exit status or ends the run itself) and its line in the help.
struct Subcommand {
  std::string_view name;
  int (*run)(std::span<const char* const> args);
  std::string_view help;
};

int RunExport(std::span<const char* const> args);
int RunImport(std::span<const char* const> args);
int RunDiff(std::span<const char* const> args);
int RunPatch(std::span<const char* const> args);
int RunUndoWorld(std::span<const char* const> args);
int RunRedoWorld(std::span<const char* const> args);
int RunLogWorld(std::span<const char* const> args);
int RunForgetJournal(std::span<const char* const> args);
int RunView(std::span<const char* const> args);

// The whole run of the tool; args as main has them, the program name first.
[[noreturn]] void RunKartgrid(std::span<const char* const> args);
