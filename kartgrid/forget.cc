// kartgrid forget: the journal of a world shown and set aside beside it, the
// way out when an undo cannot be had (a world put back from a copy, a
// journal of another file, one that cannot be trusted); never deleted.
#include "edit/world_edit.h"
#include "kartgrid/arguments.h"
#include "kartgrid/kartgrid.h"
#include "kartgrid/messages.h"

namespace {

constexpr std::string_view kUsage = "kartgrid forget [-n] WORLD";

constexpr std::string_view kAbout =
    "Usage: kartgrid forget [OPTION]... WORLD\n"
    "Show what the journal WORLD-journal holds and set it aside as\n"
    "WORLD-journal-forgotten (or -2, -3 ...), so that new edits of WORLD can go\n"
    "on. Nothing is deleted: 'mv' brings the journal back. Says so when the\n"
    "journal is the only way to undo an interrupted edit of WORLD.\n"
    "\n";

constexpr Option kOptions[] = {
    {'n', "dry-run", Value::kNone, "show what the journal holds and where it would go"},
};

constexpr std::string_view kNotes =
    "Exit status: 0 done; 1 no journal to forget, or a file in its place that is\n"
    "no journal, and nothing moved; 2 a usage error, or a file that could not be\n"
    "used.";

constexpr CommandTable kCommand = {
    kUsage, kAbout, kOptions, 17, kNotes, 1, "more than one world file",
};

}  // namespace

int RunForgetJournal(std::span<const char* const> args) {
  const CommandLine line = ReadCommandLine(args, kCommand);
  const char* world_name = line.operands[0];
  if (world_name == nullptr) UsageError(kUsage, "no world file named");
  g_platform.install_signals();
  RunForget(world_name, line.options[OptionAt(kOptions, "dry-run")].given, kTool);
}
