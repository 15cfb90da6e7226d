// kartgrid undo: the newest edits of a world given back, one step of its
// history at a time, the newest completed or interrupted; the same undo as
// textkart's, through the checked write.
#include "edit/world_edit.h"
#include "kartgrid/arguments.h"
#include "kartgrid/kartgrid.h"
#include "kartgrid/messages.h"

namespace {

constexpr std::string_view kUsage = "kartgrid undo [-n] [-v] [--to N] WORLD";

constexpr std::string_view kAbout =
    "Usage: kartgrid undo [OPTION]... WORLD\n"
    "Give back the bytes that the newest edit of the world file WORLD not yet\n"
    "undone changed, by kartgrid import or patch or textkart, whether it was\n"
    "completed or interrupted; the same as 'textkart --undo WORLD'. Each further\n"
    "undo takes back one step more; 'kartgrid redo' writes it again, and\n"
    "'kartgrid log' lists the steps.\n"
    "\n";

// The long names are the keys RunUndoWorld looks up with OptionAt, so a renamed option has to
// change there too. A short letter of 0 leaves an option with its long spelling alone, as for
// --to.
constexpr Option kOptions[] = {
    {'n', "dry-run", Value::kNone, "check the newest step and show what it would change"},
    {'v', "verbose", Value::kNone, "a line for every byte given back"},
    {0, "to", Value::kCount, "undo the steps from the newest to position N of\nkartgrid log"},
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
  // operands[0] is null when the command line names no world, so this test has to come before the
  // name is used.
  if (world_name == nullptr) UsageError(kUsage, "no world file named");
  const OptionValue& to = line.options[OptionAt(kOptions, "to")];
  g_platform.install_signals();
  // Without --to the step count is 1, the newest edit alone; to.count is read only if the option
  // was given. With -n the same call is told to make a dry run, so both ways go through RunUndo.
  RunUndo(world_name, line.options[OptionAt(kOptions, "dry-run")].given,
          line.options[OptionAt(kOptions, "verbose")].given, kTool, to.given ? to.count : 1);
}
