// kartgrid log: the steps of a world's history, newest first, and apart
// from them those undone that redo can bring back.
#include "edit/world_edit.h"
#include "kartgrid/arguments.h"
#include "kartgrid/kartgrid.h"
#include "kartgrid/messages.h"

namespace {

constexpr std::string_view kUsage = "kartgrid log [-f tsv|json] WORLD";

constexpr std::string_view kAbout =
    "Usage: kartgrid log [OPTION]... WORLD\n"
    "List the edits of the world file WORLD that its history keeps, newest\n"
    "first, a line each: position (1, the newest, is what undo takes back\n"
    "next), time (UTC), command, bytes changed and the inputs named; then the\n"
    "steps undone, +1 the one redo brings back next. The first line tells the\n"
    "history's size, the steps dropped and the limits kept.\n"
    "\n";

// RunLogWorld compares the chosen word with "json" alone, so a third format added here would be
// listed as tsv until that test is changed too.
constexpr Option kOptions[] = {
    {'f', "format", Value::kChoice, "tab-separated lines (the default) or JSON", "tsv|json"},
};

constexpr std::string_view kNotes =
    "Exit status: 0 done; 1 the history is of another file; 2 a usage error, or a\n"
    "file that could not be used.";

constexpr CommandTable kCommand = {
    kUsage, kAbout, kOptions, 17, kNotes, 1, "more than one world file",
};

}  // namespace

// There is no return statement, so the run has to end inside RunLog; were it to come back, control
// would run off the end of an int function.
int RunLogWorld(std::span<const char* const> args) {
  const CommandLine line = ReadCommandLine(args, kCommand);
  const char* world_name = line.operands[0];
  if (world_name == nullptr) UsageError(kUsage, "no world file named");
  g_platform.install_signals();
  // True for "-f json" alone; "-f tsv" and no -f at all both give false. The option is found by
  // its long name, not by its position in kOptions.
  RunLog(world_name, line.options[OptionAt(kOptions, "format")].word == "json", kTool);
}
