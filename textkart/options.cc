// Reading the command line.
#include "textkart/options.h"

#include <string_view>

namespace {

// Starts from fresh Options, so whatever was read before the error is dropped. Both views are
// kept, not copied, so the text behind them must outlive the result.
Options UsageError(std::string_view problem, std::string_view argument = {}) {
  Options options;
  options.action = Options::Action::kUsageError;
  options.problem = problem;
  options.argument = argument;
  return options;
}

}  // namespace

int RegionOfName(std::string_view name) {
  for (int region = 0; region < kRegionCount; ++region) {
    if (IsRegionFileName(name, region)) return region;
  }
  return -1;
}

Options ReadOptions(std::span<const char* const> args) {
  Options options;
  bool options_ended = false;
  bool undo = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // An empty argument or a lone "-" counts as a file name; testing the size first keeps arg[0]
    // off an empty view.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      // The first name is the world whatever it looks like, even BEREI_03.TXT; only later names
      // must be region files.
      if (options.world_name == nullptr) {
        options.world_name = args[i];
        continue;
      }
      const int region = RegionOfName(arg);
      if (region < 0) {
        return UsageError("not a region file name (BEREI_00.TXT to BEREI_14.TXT)", arg);
      }
      if (options.named.test(static_cast<size_t>(region))) {
        return UsageError("region file named twice", arg);
      }
      options.named.set(static_cast<size_t>(region));
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--dry-run") {
      options.dry_run = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--undo") {
      // Only noted here, since region names may still follow; the clash is judged after the loop.
      undo = true;
    } else if (arg == "--help") {
      // Returns at once, so later arguments go unread, but a mistake before this one has already
      // been reported.
      options.action = Options::Action::kHelp;
      return options;
    } else if (arg == "--version") {
      options.action = Options::Action::kVersion;
      return options;
    } else if (arg.starts_with("--")) {
      return UsageError("unknown option", arg);
    } else {
      // "-nv" sets both flags; "-nx" fails at x, and the error shows the whole group.
      for (const char letter : arg.substr(1)) {
        if (letter == 'n') {
          options.dry_run = true;
        } else if (letter == 'v') {
          options.verbose = true;
        } else if (letter == 'h') {
          options.action = Options::Action::kHelp;
          return options;
        } else {
          return UsageError("unknown option", arg);
        }
      }
    }
  }
  if (options.world_name == nullptr) return UsageError("no world file named");
  if (undo) {
    if (options.named.any()) return UsageError("--undo takes no region file");
    options.action = Options::Action::kUndo;
  }
  return options;
}
