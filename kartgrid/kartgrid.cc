// The table of subcommands: main looks the word up and hands on the rest,
// and the help is printed from the same table.
#include "kartgrid/kartgrid.h"

#include "common/platform.h"
#include "kartgrid/messages.h"

namespace {

// One row per subcommand serves both the dispatch in RunKartgrid and the list in PrintHelp, so a
// new subcommand needs only a row here. The help shows the rows in this order.
constexpr Subcommand kSubcommands[] = {
    {"export", RunExport, "write blocks or an area of a world as pictures (PNG, PGM)"},
    {"import", RunImport, "write pictures back into the world, checked whole first"},
    {"diff", RunDiff, "list the bytes in which two worlds differ"},
    {"patch", RunPatch, "apply a list of diff to a world, checked whole first"},
    {"undo", RunUndoWorld, "give back the bytes of the world's newest edit not undone"},
    {"redo", RunRedoWorld, "write again the newest edit that undo gave back"},
    {"log", RunLogWorld, "list the world's edits that undo and redo can take back"},
    {"forget", RunForgetJournal, "show the world's journal and set its history aside"},
    {"view", RunView, "write a page that shows the world in a browser, offline"},
};

constexpr std::string_view kUsage = "kartgrid SUBCOMMAND [OPTION]... ARGUMENT...";

uint8_t PrintHelp() {
  MessageLine line{g_platform.stdout_write};
  Add(line,
      "Usage: kartgrid SUBCOMMAND [OPTION]... ARGUMENT...\n"
      "A world's blocks as pictures, one pixel per map point, and edited pictures\n"
      "written back into the world.\n"
      "\n"
      "Subcommands:\n");
  for (const Subcommand& subcommand : kSubcommands) {
    Add(line, "  ");
    Add(line, subcommand.name);
    // Pads the name to ten columns so the help texts line up: "export" has six letters and gets
    // four spaces. A name of ten letters or more would get none and run into its help text.
    for (size_t i = subcommand.name.size(); i < 10; ++i) Add(line, " ");
    Add(line, subcommand.help);
    Add(line, "\n");
  }
  Add(line,
      "\n"
      "  -h, --help     show this help and exit\n"
      "      --version  show the version and exit\n"
      "\n"
      "'kartgrid SUBCOMMAND --help' tells the options of each subcommand.\n"
      "Exit status: 0 done; 1 input refused and nothing written; 2 a usage error,\n"
      "or a file that could not be used.");
  return PrintLine(line);
}

}  // namespace

void RunKartgrid(std::span<const char* const> args) {
  // args[0] is the program name, so fewer than two entries means no word was given. This must come
  // before args[1] is read, since a span does not check its index.
  if (args.size() < 2) UsageError(kUsage, "no subcommand named");
  const std::string_view word = args[1];
  if (word == "--help" || word == "-h" || word == "help") EndAfterOutput(PrintHelp(), {});
  if (word == "--version") {
    EndAfterOutput(PrintText("kartgrid (weltwerk) " WELT_VERSION "\n"), {});
  }
  for (const Subcommand& subcommand : kSubcommands) {
    // The word must match a name in full; no abbreviation is taken. subspan(1) drops the program
    // name, so the subcommand finds its own word at args[0].
    if (subcommand.name == word) EndTool(subcommand.run(args.subspan(1)));
  }
  // Reached when no row matched. The leading dash only picks the wording: "--foo" is an unknown
  // option, "foo" an unknown subcommand.
  UsageError(kUsage, word.starts_with("-") ? "unknown option" : "unknown subcommand", word);
}
