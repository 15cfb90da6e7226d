// The run: the command line, the world opened and locked, the check of
// every region file present (or named) with each approved change going to
// the edit's journal, then, only when all of them passed, the checked write
// and the report.
#include "textkart/textkart.h"

#include "common/line_end.h"
#include "common/message_text.h"
#include "common/platform.h"
#include "common/region_files.h"
#include "common/run.h"
#include "edit/world_edit.h"
#include "textkart/options.h"
#include "textkart/region_check.h"
#include "textkart/region_layout.h"
#include "textkart/region_reader.h"

namespace {

constexpr std::string_view kTool = "textkart";

// At most this many messages about region files, then the check stops.
constexpr int kMaxRefused = 5;

constexpr MessageLines kHelp(
    "Usage: textkart [OPTION]... WORLD [REGION]...\n"
    "       textkart --undo [-n] [-v] WORLD\n"
    "Write the edits made in the region files BEREI_00.TXT to BEREI_14.TXT of the\n"
    "current folder back into the world file WORLD, in place. Every region file\n"
    "present (or each REGION named) is read and checked first; if one is refused,\n"
    "nothing is written. The changes go to the journal WORLD-journal first, which\n"
    "is kept as the undo of the edit, a step of the world's history ('kartgrid\n"
    "log WORLD' lists the steps, 'kartgrid redo WORLD' writes an undone one again).\n"
    "\n"
    "  -n, --dry-run  check everything and show what would change; WORLD is\n"
    "                 opened for reading only\n"
    "  -v, --verbose  a line for every changed byte: its offset, its place on the\n"
    "                 map, its old and its new value\n"
    "      --undo     give back the bytes of the newest edit of WORLD not yet\n"
    "                 undone, completed or interrupted; each further undo one more\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "A region file not newer than WORLD's last change that would change it is\n"
    "refused as possibly stale, unless it is named.\n"
    "\n"
    "Exit status: 0 done, also when nothing changed; 1 a region file was refused,\n"
    "or an undo was refused or had nothing to undo, and nothing was written;\n"
    "2 a usage error, a file that could not be opened, read or written, a world\n"
    "locked by another run, replaced while textkart ran, or with an unfinished\n"
    "edit; 130 ended by Ctrl-C (SIGINT); 143 ended by SIGTERM or SIGHUP.\n");

constexpr MessageLines kUsage(
    "Usage: textkart [-n] [-v] WORLD [REGION]...\n"
    "       textkart --undo [-n] [-v] WORLD\n"
    "Try 'textkart --help' for more.\n");

constexpr MessageLines kVersion("textkart (weltwerk) " WELT_VERSION "\n");

struct TextkartState {
  Options options;
  WorldEdit edit;
  RegionReader text;
  std::array<SourceChanges, kRegionCount> changes;  // as the check found them
  int present = 0;                                  // region files checked
  // The region files that change bytes: the inputs of the history's step.
  std::array<RegionName, kRegionCount> input_names;
  std::array<const char*, kRegionCount> inputs;
};

void NameInputs(TextkartState& state) {
  size_t count = 0;
  for (int region = 0; region < kRegionCount; ++region) {
    if (state.changes[static_cast<size_t>(region)].bytes == 0) continue;
    state.input_names[count] = RegionFileName(region);
    state.inputs[count] = state.input_names[count].data();
    ++count;
  }
  state.edit.command = "textkart";
  state.edit.inputs = {state.inputs.data(), count};
}

// Opens a region file to read; false when there is none and it was not named.
bool OpenRegion(TextkartState& state, const char* name, bool named) {
  FileHandle file = kNoFile;
  const uint8_t opened = g_platform.open_regular(name, OpenMode::kReadOnly, &file);
  ActOnSignals(state.edit);
  if (opened != 0) {
    const SystemFailure failure = g_platform.last_failure();
    if (failure.reason == Reason::kNoSuchFile && !named) return false;
    FailEdit(state.edit, "open", name, failure);
  }
  StartRegionReader(state.text, file);
  return true;
}

// When the region file last changed; a file that was only read has nothing
// to lose at its close.
int64_t CloseRegion(TextkartState& state, const char* name) {
  FileInfo info;
  const uint8_t described = g_platform.describe(state.text.file, &info);
  const SystemFailure failure = g_platform.last_failure();
  g_platform.close(state.text.file);
  state.text.file = kNoFile;
  ActOnSignals(state.edit);
  if (described != 0) FailEdit(state.edit, "look at", name, failure);
  return info.modified;
}

void ReportRefusal(const char* name, const RegionCheck& check) {
  MessageLine line = ErrorLine(kTool);
  AddName(line, name);
  Add(line, ":");
  AddDecimal(line, check.line);
  Add(line, ":");
  AddDecimal(line, check.column);
  Add(line, ": ");
  Add(line, check.fault.view());
  Finish(line);
}

// A dump made before the world's last change would undo that change.
void ReportStale(const TextkartState& state, const char* name, const SourceChanges& changes) {
  MessageLine line = ErrorLine(kTool);
  AddName(line, name);
  Add(line, " is older than ");
  AddName(line, state.options.world_name);
  Add(line, "'s last change and would change ");
  AddDecimal(line, changes.bytes);
  Add(line, changes.bytes == 1 ? " byte" : " bytes");
  Add(line, ": it may undo that change; dump again, or name the region files to apply");
  Finish(line);
}

// Every region file is read once: each approved change goes to the edit as
// it is found, and a refusal anywhere abandons all of them.
void CheckPass(TextkartState& state) {
  WorldEdit& edit = state.edit;
  const bool any_named = state.options.named.any();
  int refused = 0;
  bool stopped_early = false;
  for (int region = 0; region < kRegionCount; ++region) {
    const bool named = state.options.named.test(static_cast<size_t>(region));
    if (any_named && !named) continue;
    if (refused == kMaxRefused) {
      stopped_early = true;
      break;
    }
    const RegionName name = RegionFileName(region);
    if (!OpenRegion(state, name.data(), named)) continue;
    ++state.present;
    RegionCheck check;
    check.region = region;
    check.text = &state.text;
    check.edit = &edit;
    CheckRegion(check);
    const int64_t modified = CloseRegion(state, name.data());
    if (state.text.error != 0) FailEdit(edit, "read", name.data(), state.text.failure);
    if (check.refused) {
      ReportRefusal(name.data(), check);
      ++refused;
    } else if (check.changes.bytes > 0 && !named && modified <= edit.world_info.modified) {
      // Equal times count: many file systems keep whole seconds, and a dump
      // made in the second of the world's last change may be older.
      ReportStale(state, name.data(), check.changes);
      ++refused;
    } else {
      state.changes[static_cast<size_t>(region)] = check.changes;
    }
  }
  if (state.present == 0) {
    MessageLine line = ErrorLine(kTool);
    Add(line, "no region file (BEREI_00.TXT to BEREI_14.TXT) in the current folder");
    EndEdit(edit, line, kExitTrouble);
  }
  if (refused > 0) {
    AbandonEdit(edit);
    MessageLine line = ErrorLine(kTool);
    if (stopped_early) {
      Add(line, "stopped after ");
      AddDecimal(line, refused);
      Add(line, " refused region files");
    } else {
      AddDecimal(line, refused);
      Add(line, refused == 1 ? " region file refused" : " region files refused");
    }
    EndEdit(edit, line, kExitRefused);
  }
}

// One line per region file with changes, and the total, on standard output;
// answers the first failure to write them.
uint8_t Report(const TextkartState& state) {
  int64_t total = 0;
  int changed_files = 0;
  uint8_t error = 0;
  for (int region = 0; region < kRegionCount; ++region) {
    const SourceChanges& changes = state.changes[static_cast<size_t>(region)];
    if (changes.bytes == 0) continue;
    total += changes.bytes;
    ++changed_files;
    const uint8_t reported =
        ReportSource(RegionFileName(region).data(), changes, state.options.dry_run);
    if (error == 0) error = reported;
  }
  const uint8_t reported =
      ReportTotal(total, changed_files, state.present, "region file", state.options.dry_run);
  return error != 0 ? error : reported;
}

[[noreturn]] void EndAfterOutput(uint8_t error) {
  if (error == 0) EndTool(kExitDone);
  MessageLine line = ErrorLine(kTool);
  Add(line, "cannot write to standard output: ");
  AddReason(line, g_platform.last_failure());
  Finish(line);
  EndTool(kExitTrouble);
}

[[noreturn]] void UsageError(const Options& options) {
  MessageLine line = ErrorLine(kTool);
  Add(line, options.problem);
  if (!options.argument.empty()) {
    Add(line, ": ");
    AddName(line, options.argument);
  }
  Finish(line);
  g_platform.stderr_write(kUsage.view());
  EndTool(kExitTrouble);
}

}  // namespace

void RunTextkart(std::span<const char* const> args) {
  // Cleared whole, so the run's memory is the same whatever the map's size.
  TextkartState state{};
  state.options = ReadOptions(args);
  switch (state.options.action) {
    case Options::Action::kHelp:
      EndAfterOutput(g_platform.stdout_write(kHelp.view()));
    case Options::Action::kVersion:
      EndAfterOutput(g_platform.stdout_write(kVersion.view()));
    case Options::Action::kUsageError:
      UsageError(state.options);
    case Options::Action::kUndo:
      g_platform.install_signals();
      RunUndo(state.options.world_name, state.options.dry_run, state.options.verbose, kTool);
    case Options::Action::kRun:
      break;
  }
  g_platform.install_signals();
  WorldEdit& edit = state.edit;
  edit.verbose = state.options.verbose;
  OpenEdit(edit, state.options.world_name,
           state.options.dry_run ? EditMode::kDryRun : EditMode::kWrite, kTool);
  CheckPass(state);
  NameInputs(state);
  CommitEdit(edit);
  EndAfterReport(edit, Report(state));
}
