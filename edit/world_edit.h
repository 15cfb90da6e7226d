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
#include "edit/journal.h"
#include "edit/world_reader.h"

enum class EditMode : uint8_t { kWrite, kDryRun };

// What one source of changes (a region file, a picture) changes.
struct SourceChanges {
  int64_t bytes = 0;
  int64_t first = -1, last = -1;  // world offsets of the first and last changed byte
};

// The world name and "-journal" (or "-journal-new" while it is being
// filled), for names of up to 4095 bytes.
using JournalName = std::array<char, 4096 + 16>;

enum class EditStage : uint8_t {
  kChecking,  // nothing written to the world
  kWriting,   // the journal is live: the world is being written
  kWritten,   // the edit is in the world and the journal is its undo
};

struct WorldEdit {
  std::string_view tool;  // names the tool in its messages: "textkart", "kartgrid"
  bool verbose = false;   // a line for every changed byte on standard output
  const char* world_name = nullptr;
  EditMode mode = EditMode::kWrite;
  FileHandle world = kNoFile;
  FileInfo world_info;
  WorldShape shape;
  WorldReader reader;
  JournalName journal_name{};
  // The journal being filled, kept apart so that the last edit's undo
  // stays until this edit goes live.
  JournalName filling_name{};
  EditStage stage = EditStage::kChecking;
  bool journal_begun = false;     // this run created the journal
  bool journal_in_place = false;  // and it has taken the last one's place
  JournalHeader header;           // of this run's edit
  JournalFile journal;
  int64_t runs_written = 0;
  // The run being gathered: `run_size` changed bytes from `run_start` on.
  int64_t run_start = 0;
  size_t run_size = 0;
  std::array<uint8_t, kMaxRun> run_old, run_new;
};

// Opens WORLD (refusing a folder, FIFO, device or socket), locks it for the
// whole edit, refuses when an unfinished edit of it is pending, and reads
// its size, width and height.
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

// The input was refused: nothing is written, and the journal begun is
// removed. The tool says why and ends with kExitRefused.
void AbandonEdit(WorldEdit& edit);

// Writes the recorded changes (a dry run writes nothing), syncs the world
// and completes the journal; returns only when the edit is whole in the
// file that the world's name names.
void CommitEdit(WorldEdit& edit);

// A signal ends the run here, saying what the world holds.
void ActOnSignals(WorldEdit& edit);

// Ends the run with the tool's own message: "cannot DOING NAME: REASON",
// or the line begun, and what the world holds.
[[noreturn]] void FailEdit(WorldEdit& edit, std::string_view doing, std::string_view name,
                           SystemFailure failure);
[[noreturn]] void EndEdit(WorldEdit& edit, MessageLine& line, int code);

// Gives back the old bytes of the last edit of WORLD, completed or
// interrupted: `textkart --undo` and `kartgrid undo`.
[[noreturn]] void RunUndo(const char* world_name, bool dry_run, bool verbose,
                          std::string_view tool);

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
