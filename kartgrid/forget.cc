// kartgrid forget: the journal of a world shown and set aside beside it, the
// way out when an undo cannot be had (a world put back from a copy, a
// journal of another file, one that cannot be trusted); never deleted.
#include "edit/world_edit.h"
#include "kartgrid/arguments.h"
#include "kartgrid/kartgrid.h"
#include "kartgrid/messages.h"

namespace {

constexpr std::string_view kUsage = "kartgrid forget [-n] WORLD";

constexpr std::string_view kHelp =
    "Usage: kartgrid forget [OPTION]... WORLD\n"
    "Show what the journal WORLD-journal holds and set it aside as\n"
    "WORLD-journal-forgotten (or -2, -3 ...), so that new edits of WORLD can go\n"
    "on. Nothing is deleted: 'mv' brings the journal back. Says so when the\n"
    "journal is the only way to undo an interrupted edit of WORLD.\n"
    "\n"
    "  -n, --dry-run  show what the journal holds and where it would go\n"
    "  -h, --help     show this help and exit\n"
    "\n"
    "Exit status: 0 done; 1 no journal to forget, or a file in its place that is\n"
    "no journal, and nothing moved; 2 a usage error, or a file that could not be\n"
    "used.\n";

enum OptionIndex : size_t { kDryRun, kHelpOption };
constexpr OptionSpec kOptions[] = {{'n', "dry-run", false}, {'h', "help", false}};

}  // namespace

int RunForgetJournal(std::span<const char* const> args) {
  bool dry_run = false;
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
      case kHelpOption:
        EndAfterOutput(g_platform.stdout_write(kHelp), {});
    }
  }
  if (world_name == nullptr) UsageError(kUsage, "no world file named");
  g_platform.install_signals();
  RunForget(world_name, dry_run, kTool);
}
