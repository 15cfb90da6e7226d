// kartgrid redo: the newest step that undo gave back written again, checked
// as an edit is, or the undo or redo that a stop interrupted finished.
#include "edit/world_edit.h"
#include "kartgrid/arguments.h"
#include "kartgrid/kartgrid.h"
#include "kartgrid/messages.h"

namespace {

constexpr std::string_view kUsage = "kartgrid redo [-n] WORLD";

constexpr std::string_view kAbout =
    "Usage: kartgrid redo [OPTION]... WORLD\n"
    "Write again the bytes of the newest edit of the world file WORLD that\n"
    "undo gave back, while the world still holds what the undo left. After a\n"
    "stop in an undo or a redo, finish it. A new edit drops the steps undone.\n"
    "\n";

constexpr Option kOptions[] = {
    {'n', "dry-run", Value::kNone, "check the step and show what it would change"},
};

constexpr std::string_view kNotes =
    "Exit status: 0 done; 1 nothing to redo, or the redo was refused, and nothing\n"
    "was written; 2 a usage error, or a file that could not be used.";

constexpr CommandTable kCommand = {
    kUsage, kAbout, kOptions, 17, kNotes, 1, "more than one world file",
};

}  // namespace

int RunRedoWorld(std::span<const char* const> args) {
  const CommandLine line = ReadCommandLine(args, kCommand);
  const char* world_name = line.operands[0];
  if (world_name == nullptr) UsageError(kUsage, "no world file named");
  g_platform.install_signals();
  RunRedo(world_name, line.options[OptionAt(kOptions, "dry-run")].given, kTool);
}
