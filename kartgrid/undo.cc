// kartgrid undo: the last edit of a world given back, completed or
// interrupted; the same undo as textkart's, through the checked write.
#include "edit/world_edit.h"
#include "kartgrid/arguments.h"
#include "kartgrid/kartgrid.h"
#include "kartgrid/messages.h"

namespace {

constexpr std::string_view kUsage = "kartgrid undo [-n] [-v] WORLD";

constexpr std::string_view kHelp =
    "Usage: kartgrid undo [OPTION]... WORLD\n"
    "Give back the bytes that the last edit of the world file WORLD changed, by\n"
    "kartgrid import or textkart, whether it was completed or interrupted; the\n"
    "same as 'textkart --undo WORLD'.\n"
    "\n"
    "  -n, --dry-run  check the undo and show what it would change\n"
    "  -v, --verbose  a line for every byte given back\n"
    "  -h, --help     show this help and exit\n"
    "\n"
    "Exit status: 0 done; 1 nothing to undo, or the undo was refused, and nothing\n"
    "was written; 2 a usage error, or a file that could not be used.\n";

enum OptionIndex : size_t { kDryRun, kVerbose, kHelpOption };
constexpr OptionSpec kOptions[] = {
    {'n', "dry-run", false}, {'v', "verbose", false}, {'h', "help", false}};

}  // namespace

int RunUndoWorld(std::span<const char* const> args) {
  bool dry_run = false, verbose = false;
  const char* world_name = nullptr;
  ArgumentReader reader{args, kOptions};
  for (Argument arg = NextArgument(reader); arg.kind != Argument::Kind::kEnd;
       arg = NextArgument(reader)) {
    switch (arg.kind) {
      case Argument::Kind::kUnknownOption:
        UsageError(kUsage, "unknown option", arg.text);
      case Argument::Kind::kMissingValue:
        UsageError(kUsage, "the option needs a value", arg.text);
      case Argument::Kind::kOperand:
        if (world_name != nullptr) UsageError(kUsage, "more than one world file", arg.text);
        world_name = arg.operand;
        continue;
      default:
        break;
    }
    switch (arg.option) {
      case kDryRun:
        dry_run = true;
        break;
      case kVerbose:
        verbose = true;
        break;
      case kHelpOption:
        EndAfterOutput(PrintText(kHelp), {});
    }
  }
  if (world_name == nullptr) UsageError(kUsage, "no world file named");
  g_platform.install_signals();
  RunUndo(world_name, dry_run, verbose, kTool);
}
