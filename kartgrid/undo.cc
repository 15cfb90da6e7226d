// kartgrid undo: the last edit of a world given back, completed or
// interrupted; the same undo as textkart's, through the checked write.
#include "edit/world_edit.h"
#include "kartgrid/arguments.h"
#include "kartgrid/kartgrid.h"
#include "kartgrid/messages.h"

namespace {

constexpr std::string_view kUsage = "kartgrid undo [-n] [-v] WORLD";

constexpr std::string_view kAbout =
    "Usage: kartgrid undo [OPTION]... WORLD\n"
    "Give back the bytes that the last edit of the world file WORLD changed, by\n"
    "kartgrid import or textkart, whether it was completed or interrupted; the\n"
    "same as 'textkart --undo WORLD'.\n"
    "\n";

constexpr Option kOptions[] = {
    {'n', "dry-run", Value::kNone, "check the undo and show what it would change"},
    {'v', "verbose", Value::kNone, "a line for every byte given back"},
};

constexpr std::string_view kNotes =
    "Exit status: 0 done; 1 nothing to undo, or the undo was refused, and nothing\n"
    "was written; 2 a usage error, or a file that could not be used.";

constexpr CommandTable kCommand = {
    kUsage, kAbout, kOptions, 17, kNotes, 1, "more than one world file",
};

}  // namespace

int RunUndoWorld(std::span<const char* const> args) {
  const CommandLine line = ReadCommandLine(args, kCommand);
  const char* world_name = line.operands[0];
  if (world_name == nullptr) UsageError(kUsage, "no world file named");
  g_platform.install_signals();
  RunUndo(world_name, line.options[OptionAt(kOptions, "dry-run")].given,
          line.options[OptionAt(kOptions, "verbose")].given, kTool);
}
