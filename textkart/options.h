// The command line: options in the manner of Unix tools, one world file,
// and the region files to apply, if they are named.
#pragma once

#include <bitset>
#include <span>
#include <string_view>

#include "common/region_files.h"

struct Options {
  enum class Action { kRun, kUndo, kHelp, kVersion, kUsageError } action = Action::kRun;
  bool dry_run = false;
  bool verbose = false;
  const char* world_name = nullptr;
  // The region files named after the world; none named is all of them.
  std::bitset<kRegionCount> named;
  // For a usage error: what is wrong, and the argument it is about, if any.
  std::string_view problem;
  std::string_view argument;
};

// Options may come before or after the file names; "--" ends them, so a
// name that starts with "-" can follow it. Short options may be grouped.
Options ReadOptions(std::span<const char* const> args);

// The region a name names, or -1: BEREI_00.TXT to BEREI_14.TXT, as the
// dump writes them.
int RegionOfName(std::string_view name);
