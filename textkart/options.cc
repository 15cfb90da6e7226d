// Reading the command line.
#include "textkart/options.h"

namespace {

Options UsageError(std::string_view problem, std::string_view argument = {}) {
  Options options;
  options.action = Options::Action::kUsageError;
  options.problem = problem;
  options.argument = argument;
  return options;
}

}  // namespace

Options ReadOptions(std::span<const char* const> args) {
  Options options;
  bool options_ended = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      if (options.world_name != nullptr) return UsageError("more than one world file", arg);
      options.world_name = args[i];
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--dry-run") {
      options.dry_run = true;
    } else if (arg == "--help") {
      options.action = Options::Action::kHelp;
      return options;
    } else if (arg == "--version") {
      options.action = Options::Action::kVersion;
      return options;
    } else if (arg.starts_with("--")) {
      return UsageError("unknown option", arg);
    } else {
      for (const char letter : arg.substr(1)) {
        if (letter == 'n') {
          options.dry_run = true;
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
  return options;
}
