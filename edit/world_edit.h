// The one way textkart and kartgrid write into a world. The world is
// locked for the whole edit; every approved change goes into the edit's
// journal, which is complete and synced before the first byte of the world
// is written; the world's bytes are compared with the old values first, and
// any difference refuses the whole edit; after the world is synced the
// journal is kept as the edit's undo. Failures end the run here, with the
// tool's message and exit status.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/message_text.h"
#include "common/platform.h"
#include "common/tool_end.h"
#include "common/world_layout.h"
#include "edit/history.h"
#include "edit/journal.h"
#include "edit/world_reader.h"

enum class EditMode : uint8_t { kWrite, kDryRun };

// What one source of changes (a region file, a picture) changes.
struct SourceChanges {
  int64_t bytes = 0;
  int64_t first = -1, last = -1;  // world offsets of the first and last changed byte
};

struct WorldEdit {
  std::string_view tool;  // names the tool in its messages: "textkart", "kartgrid"
  bool verbose = false;   // a line for every changed byte on standard output
  const char* world_name = nullptr;
  EditMode mode = EditMode::kWrite;
  FileHandle world = kNoFile;
  FileInfo world_info;  // as the world was opened: its size and time are checked again
  // The size another program gave the world while the run went on; -1
  // while none is seen.
  int64_t moved_size = -1;
  WorldShape shape;
  WorldReader reader;
  // Named from the name the world goes by with its links resolved, so that
  // every name of the world finds them.
  std::array<char, 4096> world_final{};
  JournalName journal_name{};
  JournalName filling_name{};
  // The one state of the edit, moved by MoveEdit alone.
  EditState state = EditState::kIdle;
  EditState undone_from = EditState::kIdle;  // an undo's journal, as it was found
  bool checked = false;                      // the journal's runs hold what the world holds now
  bool world_synced = true;                  // nothing written to the world since its last sync
  // The pages of the world that the runs are stored into, one window at a
  // time; once the world cannot be mapped, each run is written by a call.
  FileView view;
  bool unmappable = false;
  JournalHeader header;  // of this run's edit, or of the journal undone
  JournalFile journal;
  int64_t runs_written = 0;
  // The run being gathered: `run_size` changed bytes from `run_start` on.
  int64_t run_start = 0;
  size_t run_size = 0;
  std::array<uint8_t, kMaxRun> run_old, run_new;
  // The step the edit makes in the world's history: the command that made
  // it ("kartgrid import") and the inputs it named, set before the commit.
  std::string_view command;
  std::span<const char* const> inputs;
  HistoryLimits limits;
  HistoryIndex history;
  JournalName history_name{}, history_filling{}, step_name{};
  // The newest step done (history.first - 1 when none is), and whether the
  // history beside the world is of another file.
  uint32_t top = 0;
  bool foreign_history = false;
  bool redoing = false;                 // the journal's new bytes being written again
  const char* other_journal = nullptr;  // a step's journal this run works on
};

// Opens WORLD (refusing a folder, FIFO, device or socket, and a world of
// more than one name), locks it for the whole edit, refuses when an
// unfinished edit of it is pending or a file at its journal's name is not
// a journal to trust, and reads its size, width and height.
void OpenEdit(WorldEdit& edit, const char* world_name, EditMode mode, std::string_view tool);

// The world's current bytes from `offset` on, as many as the buffer holds:
// empty only at or past the end of the file. Read at ascending offsets.
std::span<const uint8_t> CurrentBytes(WorldEdit& edit, int64_t offset);

// One approved change; offsets strictly ascending over the whole edit.
void RecordChange(WorldEdit& edit, int64_t offset, uint8_t old_value, uint8_t new_value);

// The same for a change next to the last, where the run goes on: the most
// of a large edit, kept out of a call.
inline void RecordNextChange(WorldEdit& edit, int64_t offset, uint8_t old_value,
                             uint8_t new_value) {
  const bool extends = edit.run_size > 0 && edit.run_size < kMaxRun && !edit.verbose &&
                       offset == edit.run_start + static_cast<int64_t>(edit.run_size);
  if (!extends) {
    RecordChange(edit, offset, old_value, new_value);
    return;
  }
  edit.run_old[edit.run_size] = old_value;
  edit.run_new[edit.run_size] = new_value;
  ++edit.run_size;
  ++edit.header.bytes;
  edit.header.last = offset;
}

// The bytes from `offset` on against the world's as it is now: each byte
// that differs is one approved change, counted in `changes`. A world that
// ends before them was cut short by another program while the run went on.
void RecordDifferences(WorldEdit& edit, int64_t offset, std::span<const uint8_t> bytes,
                       SourceChanges& changes);

// The input was refused: nothing is written, and the journal begun is
// removed. The tool says why and ends with kExitRefused.
void AbandonEdit(WorldEdit& edit);

// Checks the recorded changes against the world as it is now, before the
// journal takes the last undo's place, then writes them (a dry run writes
// nothing), syncs the world and completes the journal; returns only when
// the edit is whole in the file that the world's name names.
void CommitEdit(WorldEdit& edit);

// A signal ends the run here, saying what the world holds.
void ActOnSignals(WorldEdit& edit);

// Ends the run with the tool's own message: "cannot DOING NAME: REASON",
// or the line begun, and what the world holds.
[[noreturn]] void FailEdit(WorldEdit& edit, std::string_view doing, std::string_view name,
                           SystemFailure failure);
[[noreturn]] void EndEdit(WorldEdit& edit, MessageLine& line, int code);

// Gives back the old bytes of the newest `steps` steps of WORLD's history
// not yet undone, the first completed or interrupted: `textkart --undo` and
// `kartgrid undo`.
[[noreturn]] void RunUndo(const char* world_name, bool dry_run, bool verbose, std::string_view tool,
                          int64_t steps = 1);

// Writes again the new bytes of the newest undone step of WORLD, or
// finishes the undo or redo that a stop interrupted: `kartgrid redo`.
[[noreturn]] void RunRedo(const char* world_name, bool dry_run, std::string_view tool);

// Lists the steps of WORLD's history, newest first, the undone apart, as
// tab-separated lines or as JSON: `kartgrid log`.
[[noreturn]] void RunLog(const char* world_name, bool json, std::string_view tool);

// Shows what the journal of WORLD holds and sets it aside beside the world
// with every other file of its history, never deleting one: `kartgrid
// forget`.
[[noreturn]] void RunForget(const char* world_name, bool dry_run, std::string_view tool);

// The report lines every edit ends with: one per source that changes
// something, then the total; they answer the first failure to write them.
uint8_t ReportSource(std::string_view name, const SourceChanges& changes, bool dry_run);
uint8_t ReportTotal(int64_t bytes, int changed_sources, int sources, std::string_view kind,
                    bool dry_run);

// Ends the run: standard output that refused the report is exit 2, saying
// that the world holds the edit all the same.
[[noreturn]] void EndAfterReport(const WorldEdit& edit, uint8_t output_error);

// The command that undoes an edit made by `tool`.
std::string_view UndoCommand(std::string_view tool);
// The command that sets a journal aside.
inline constexpr std::string_view kForgetCommand = "kartgrid forget";
