// The run: the command line, the world file, the check of every region file
// present, then, only when all of them passed, the write pass over the ones
// that change something, the sync, and the report.
#include "textkart/textkart.h"

#include <cstdlib>

#include "common/platform.h"
#include "common/region_files.h"
#include "common/run.h"
#include "textkart/changes.h"
#include "textkart/message_text.h"
#include "textkart/options.h"
#include "textkart/region_check.h"
#include "textkart/region_layout.h"
#include "textkart/region_reader.h"
#include "textkart/world_reader.h"

namespace {

// At most this many messages about region files, then the check stops.
constexpr int kMaxRefused = 5;

constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;
constexpr int kExitTrouble = 2;  // a usage error, or a file that could not be used
// As a shell reports a run ended by SIGINT, or by SIGTERM.
constexpr int kExitUserBreak = 130;
constexpr int kExitInterrupted = 143;

constexpr std::string_view kHelp =
    "Usage: textkart [OPTION]... WORLD\n"
    "Write the edits made in the region files BEREI_00.TXT to BEREI_14.TXT of the\n"
    "current folder back into the world file WORLD, in place. Every region file\n"
    "present is read and checked first; if one is refused, nothing is written.\n"
    "\n"
    "  -n, --dry-run  check everything and show what would change; WORLD is\n"
    "                 opened for reading only\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 done, also when nothing changed; 1 a region file was refused\n"
    "and nothing was written; 2 a usage error, or a file that could not be\n"
    "opened, read or written.\n";

enum class Phase { kStart, kChecking, kWriting };

struct TextkartState {
  Options options;
  Phase phase = Phase::kStart;
  FileHandle world_file = kNoFile;
  WorldShape shape;
  WorldReader world;
  RegionReader text;
  Runs runs;
  std::array<RegionChanges, kRegionCount> changes;  // as the check pass found them
  int present = 0;                                  // region files found
  int64_t runs_to_write = 0;
};

[[noreturn]] void End(int code) {
  g_platform.exit(code);
  std::abort();
}

MessageLine ErrorLine() {
  MessageLine line{g_platform.stderr_write};
  Add(line, "textkart: ");
  return line;
}

void AddReason(MessageLine& line, uint8_t error) {
  const std::string_view reason = ErrorReason(error);
  if (!reason.empty()) {
    Add(line, reason);
  } else {
    Add(line, "system error ");
    AddDecimal(line, error);
  }
}

// What a stop leaves of the world file, said with every message after the
// world file was opened.
void AddProgress(MessageLine& line, const TextkartState& state) {
  if (state.phase == Phase::kStart) return;
  if (state.phase == Phase::kChecking) {
    Add(line, "; nothing written to ");
  } else {
    Add(line, "; ");
    AddDecimal(line, state.runs.closed);
    Add(line, " of ");
    AddDecimal(line, state.runs_to_write);
    Add(line, " runs had been written to ");
  }
  Add(line, state.options.world_name);
}

// What was written before a stop is synced all the same, as far as it goes.
void SyncWhatWasWritten(const TextkartState& state) {
  if (state.phase == Phase::kWriting && state.runs.closed > 0) g_platform.sync(state.world_file);
}

[[noreturn]] void Fail(TextkartState& state, std::string_view doing, const char* name,
                       uint8_t error) {
  SyncWhatWasWritten(state);
  MessageLine line = ErrorLine();
  Add(line, "cannot ");
  Add(line, doing);
  Add(line, " ");
  Add(line, name);
  Add(line, ": ");
  AddReason(line, error);
  AddProgress(line, state);
  // A write that fails may have stored part of its run.
  if (doing == "write") Add(line, ", the next one perhaps in part");
  if (state.phase == Phase::kStart && error == 5 && !state.options.dry_run) {
    Add(line, " (textkart -n checks without writing)");
  }
  Finish(line);
  End(kExitTrouble);
}

// A signal stops the run at the next point where it is looked at: before
// the write pass nothing has been written; during it, the runs written so
// far stay, and a second run of the tool writes the rest.
void ActOnSignals(TextkartState& state) {
  const bool interrupted = g_os_interrupt.load();
  if (!interrupted && !g_user_break.load()) return;
  SyncWhatWasWritten(state);
  MessageLine line = ErrorLine();
  Add(line, "interrupted");
  AddProgress(line, state);
  if (state.phase == Phase::kWriting) Add(line, "; running textkart again writes the rest");
  Finish(line);
  End(interrupted ? kExitInterrupted : kExitUserBreak);
}

// After each region file: a signal, or a failed read or write, ends the run.
void ActOnCheckEnd(TextkartState& state, const char* region_name) {
  ActOnSignals(state);
  if (state.text.error != 0) Fail(state, "read", region_name, state.text.error);
  if (state.world.error != 0) Fail(state, "read", state.options.world_name, state.world.error);
  if (state.runs.error != 0) Fail(state, "write", state.options.world_name, state.runs.error);
}

void OpenWorld(TextkartState& state) {
  const char* name = state.options.world_name;
  const OpenMode mode = state.options.dry_run ? OpenMode::kReadOnly : OpenMode::kReadWrite;
  const uint8_t opened = g_platform.open(name, mode, &state.world_file);
  ActOnSignals(state);
  if (opened != 0) Fail(state, "open", name, opened);
  state.phase = Phase::kChecking;
  int64_t length = 0;
  const uint8_t sized = g_platform.size(state.world_file, &length);
  ActOnSignals(state);
  if (sized != 0) Fail(state, "read", name, sized);
  state.world.file = state.world_file;
  state.world.length = length;
  state.shape.length = length;
  state.shape.has_header = length >= WorldLayout::kFileHeaderSize;
  if (!state.shape.has_header) return;
  uint8_t dimensions[4];
  for (int64_t i = 0; i < 4; ++i) {
    const std::span<const uint8_t> bytes = WorldBytes(state.world, WorldLayout::kWidthOffset + i);
    ActOnSignals(state);
    if (bytes.empty()) Fail(state, "read", name, state.world.error);
    dimensions[i] = bytes[0];
  }
  state.shape.width = Dimension(dimensions[0], dimensions[1]);
  state.shape.height = Dimension(dimensions[2], dimensions[3]);
}

// Opens a region file to read; false when there is none.
bool OpenRegion(TextkartState& state, const char* name) {
  FileHandle file = kNoFile;
  const uint8_t opened = g_platform.open(name, OpenMode::kReadOnly, &file);
  ActOnSignals(state);
  if (opened == 2) return false;
  if (opened != 0) Fail(state, "open", name, opened);
  StartRegionReader(state.text, file);
  return true;
}

// A file that was only read has nothing to lose at its close.
void CloseRegion(TextkartState& state) {
  g_platform.close(state.text.file);
  state.text.file = kNoFile;
}

RegionCheck CheckOf(TextkartState& state, int region) {
  RegionCheck check;
  check.region = region;
  check.shape = &state.shape;
  check.text = &state.text;
  check.world = &state.world;
  check.runs = &state.runs;
  return check;
}

void ReportRefusal(const char* name, const RegionCheck& check) {
  MessageLine line = ErrorLine();
  Add(line, name);
  Add(line, ":");
  AddDecimal(line, check.line);
  Add(line, ":");
  AddDecimal(line, check.column);
  Add(line, ": ");
  Add(line, check.fault.view());
  Finish(line);
}

void CheckPass(TextkartState& state) {
  int refused = 0;
  bool stopped_early = false;
  for (int region = 0; region < kRegionCount; ++region) {
    if (refused == kMaxRefused) {
      stopped_early = true;
      break;
    }
    const RegionName name = RegionFileName(region);
    if (!OpenRegion(state, name.data())) continue;
    ++state.present;
    RegionCheck check = CheckOf(state, region);
    CheckRegion(check);
    CloseRegion(state);
    ActOnCheckEnd(state, name.data());
    if (check.refused) {
      ReportRefusal(name.data(), check);
      ++refused;
    } else {
      state.changes[static_cast<size_t>(region)] = check.changes;
    }
  }
  CloseRun(state.runs);
  if (state.present == 0) {
    MessageLine line = ErrorLine();
    Add(line, "no region file (BEREI_00.TXT to BEREI_14.TXT) in the current folder");
    AddProgress(line, state);
    Finish(line);
    End(kExitTrouble);
  }
  if (refused > 0) {
    MessageLine line = ErrorLine();
    if (stopped_early) {
      Add(line, "stopped after ");
      AddDecimal(line, refused);
      Add(line, " refused region files");
    } else {
      AddDecimal(line, refused);
      Add(line, refused == 1 ? " region file refused" : " region files refused");
    }
    AddProgress(line, state);
    Finish(line);
    End(kExitRefused);
  }
}

[[noreturn]] void ChangedDuringTheRun(TextkartState& state, const char* name) {
  SyncWhatWasWritten(state);
  MessageLine line = ErrorLine();
  Add(line, name);
  Add(line, " or ");
  Add(line, state.options.world_name);
  Add(line, " changed while textkart ran");
  AddProgress(line, state);
  Finish(line);
  End(kExitTrouble);
}

// The region files that change something are read and checked once more,
// and each change is written on the way, in runs, in ascending order. The
// second reading must find exactly what the first found.
void WritePass(TextkartState& state) {
  state.runs_to_write = state.runs.closed;
  state.runs.closed = 0;
  state.runs.world = state.world_file;
  ForgetWorldBytes(state.world);
  state.phase = Phase::kWriting;
  for (int region = 0; region < kRegionCount; ++region) {
    const RegionChanges& expected = state.changes[static_cast<size_t>(region)];
    if (expected.bytes == 0) continue;
    const RegionName name = RegionFileName(region);
    if (!OpenRegion(state, name.data())) ChangedDuringTheRun(state, name.data());
    RegionCheck check = CheckOf(state, region);
    check.expected = &expected;
    CheckRegion(check);
    CloseRegion(state);
    ActOnCheckEnd(state, name.data());
    if (check.refused || check.changes != expected) ChangedDuringTheRun(state, name.data());
  }
  // The last run is written whatever signal came meanwhile: all is written then.
  CloseRun(state.runs);
  if (state.runs.error != 0) {
    Fail(state, "write", state.options.world_name, state.runs.error);
  }
  if (state.runs.closed != state.runs_to_write) {
    ChangedDuringTheRun(state, state.options.world_name);
  }
  const uint8_t synced = g_platform.sync(state.world_file);
  if (synced != 0) Fail(state, "sync", state.options.world_name, synced);
  const uint8_t closed = g_platform.close(state.world_file);
  if (closed != 0) Fail(state, "close", state.options.world_name, closed);
}

void AddBytes(MessageLine& line, int64_t bytes) {
  AddDecimal(line, bytes);
  Add(line, bytes == 1 ? " byte" : " bytes");
}

// One line per region file with changes, and the total, on standard output;
// answers the first failure to write them.
uint8_t Report(const TextkartState& state) {
  const std::string_view verb = state.options.dry_run ? "would change " : "changed ";
  int64_t total = 0;
  int changed_files = 0;
  uint8_t error = 0;
  for (int region = 0; region < kRegionCount; ++region) {
    const RegionChanges& changes = state.changes[static_cast<size_t>(region)];
    if (changes.bytes == 0) continue;
    total += changes.bytes;
    ++changed_files;
    MessageLine line{g_platform.stdout_write};
    Add(line, RegionFileName(region).data());
    Add(line, ": ");
    Add(line, verb);
    AddBytes(line, changes.bytes);
    if (changes.first == changes.last) {
      Add(line, ", offset ");
      AddOffset(line, changes.first);
    } else {
      Add(line, ", offsets ");
      AddOffset(line, changes.first);
      Add(line, " to ");
      AddOffset(line, changes.last);
    }
    Finish(line);
    if (error == 0) error = line.error;
  }
  MessageLine line{g_platform.stdout_write};
  Add(line, "total: ");
  Add(line, verb);
  AddBytes(line, total);
  Add(line, " in ");
  AddDecimal(line, changed_files);
  Add(line, " of ");
  AddDecimal(line, state.present);
  Add(line, state.present == 1 ? " region file" : " region files");
  Finish(line);
  return error != 0 ? error : line.error;
}

// Standard output that refuses the last lines is still a failure to tell,
// though the work itself is done: the message says what the world got.
[[noreturn]] void EndAfterOutput(const TextkartState& state, uint8_t error) {
  if (error == 0) End(kExitDone);
  MessageLine line = ErrorLine();
  Add(line, "cannot write to standard output: ");
  AddReason(line, error);
  AddProgress(line, state);
  Finish(line);
  End(kExitTrouble);
}

[[noreturn]] void UsageError(const Options& options) {
  MessageLine line = ErrorLine();
  Add(line, options.problem);
  if (!options.argument.empty()) {
    Add(line, ": ");
    Add(line, options.argument);
  }
  Finish(line);
  g_platform.stderr_write("Usage: textkart [-n] WORLD\nTry 'textkart --help' for more.\n");
  End(kExitTrouble);
}

}  // namespace

void RunTextkart(std::span<const char* const> args) {
  // Cleared whole, so the run's memory is the same whatever the map's size.
  TextkartState state{};
  state.options = ReadOptions(args);
  switch (state.options.action) {
    case Options::Action::kHelp:
      EndAfterOutput(state, g_platform.stdout_write(kHelp));
    case Options::Action::kVersion:
      EndAfterOutput(state, g_platform.stdout_write("textkart (weltwerk) " WELT_VERSION "\n"));
    case Options::Action::kUsageError:
      UsageError(state.options);
    case Options::Action::kRun:
      break;
  }
  g_platform.install_signals();
  OpenWorld(state);
  CheckPass(state);
  if (!state.options.dry_run && state.runs.closed > 0) WritePass(state);
  // Nothing was written: the world file has nothing to lose at its close.
  if (state.phase != Phase::kWriting) g_platform.close(state.world_file);
  EndAfterOutput(state, Report(state));
}
