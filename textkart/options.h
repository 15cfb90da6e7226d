// The command line: options in the manner of Unix tools, and one world file.
#pragma once

#include <span>
#include <string_view>

struct Options {
  enum class Action { kRun, kHelp, kVersion, kUsageError } action = Action::kRun;
  bool dry_run = false;
  const char* world_name = nullptr;
  // For a usage error: what is wrong, and the argument it is about, if any.
  std::string_view problem;
  std::string_view argument;
};

// Options may come before or after the world file name; "--" ends them, so
// a name that starts with "-" can follow it. Short options may be grouped.
Options ReadOptions(std::span<const char* const> args);
