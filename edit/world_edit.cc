// The checked world write: open and lock, the journal, the preimage check,
// the write, the sync and the undo; the edit's one state and its moves.
#include "edit/world_edit.h"

#include <algorithm>
#include <cstring>

#include "common/hex_forms.h"
#include "common/message_text.h"
#include "common/run.h"

namespace {

[[noreturn]] void End(int code) { EndTool(code); }

void AddWorld(MessageLine& line, const WorldEdit& edit) { AddName(line, edit.world_name); }

// The name of the journal this run works on.
const char* JournalInUse(const WorldEdit& edit) {
  return edit.state == EditState::kFill ? edit.filling_name.data() : edit.journal_name.data();
}

void AddJournal(MessageLine& line, const WorldEdit& edit) { AddName(line, JournalInUse(edit)); }

void AddCommand(MessageLine& line, const WorldEdit& edit, std::string_view command) {
  Add(line, "'");
  Add(line, command);
  Add(line, " ");
  AddWorld(line, edit);
  Add(line, "'");
}

// What a stop leaves of the world, said with every message once it is open.
void AddProgress(MessageLine& line, const WorldEdit& edit) {
  // An undo that wrote nothing leaves the world as it was, whatever the
  // state its journal is handed back.
  const bool undo = edit.undone_from != EditState::kIdle;
  if (undo && edit.runs_written == 0 && edit.state != EditState::kGone) {
    Add(line, "; nothing written to ");
    AddWorld(line, edit);
    return;
  }
  switch (edit.state) {
    case EditState::kIdle:
    case EditState::kFill:
      Add(line, "; nothing written to ");
      AddWorld(line, edit);
      return;
    case EditState::kLive:
    case EditState::kUndo:
      Add(line, "; ");
      AddDecimal(line, edit.runs_written);
      Add(line, " of ");
      AddDecimal(line, edit.header.runs);
      Add(line, edit.header.runs == 1 ? " run" : " runs");
      Add(line, " had been written to ");
      AddWorld(line, edit);
      Add(line, "; ");
      AddCommand(line, edit, UndoCommand(edit.tool));
      Add(line, " restores it");
      return;
    case EditState::kDone:
      Add(line, "; the edit is in ");
      AddWorld(line, edit);
      Add(line, ", and ");
      AddCommand(line, edit, UndoCommand(edit.tool));
      Add(line, " takes it back");
      return;
    case EditState::kGone:
      Add(line, "; ");
      AddWorld(line, edit);
      Add(line, " holds its bytes from before the edit");
      return;
  }
}

SystemFailure LastFailure() { return g_platform.last_failure(); }

// What was written before a stop reaches the disk all the same.
void SyncWhatWasWritten(const WorldEdit& edit) {
  if (!edit.world_synced) g_platform.sync(edit.world);
}

[[noreturn]] void FailWorld(WorldEdit& edit, std::string_view doing, SystemFailure failure) {
  FailEdit(edit, doing, edit.world_name, failure);
}

[[noreturn]] void FailJournal(WorldEdit& edit, std::string_view doing, SystemFailure failure) {
  FailEdit(edit, doing, JournalInUse(edit), failure);
}

void WriteJournalAt(WorldEdit& edit, int64_t offset, std::span<const uint8_t> bytes) {
  const uint8_t written = g_platform.write_at(edit.journal.file, offset, bytes);
  ActOnSignals(edit);
  if (written != 0) FailJournal(edit, "write", LastFailure());
}

void SyncJournal(WorldEdit& edit) {
  const uint8_t synced = g_platform.sync(edit.journal.file);
  ActOnSignals(edit);
  if (synced != 0) FailJournal(edit, "sync", LastFailure());
}

void WriteTag(WorldEdit& edit, EditState state) {
  const std::array<uint8_t, 4> tag = StateTag(state);
  WriteJournalAt(edit, kJournalStateOffset, tag);
  SyncJournal(edit);
  edit.header.state = state;
}

void CloseJournal(WorldEdit& edit) {
  const uint8_t closed = g_platform.close(edit.journal.file);
  edit.journal.file = kNoFile;
  ActOnSignals(edit);
  if (closed != 0) FailJournal(edit, "close", LastFailure());
}

// The name still leads to the file that was opened and locked.
void ExpectSameWorld(WorldEdit& edit) {
  FileInfo named;
  const uint8_t described = g_platform.describe_name(edit.world_name, &named);
  ActOnSignals(edit);
  if (described != 0 && LastFailure().reason != Reason::kNoSuchFile) {
    FailWorld(edit, "look at", LastFailure());
  }
  if (described != 0 || !SameFile(named, edit.world_info)) {
    SyncWhatWasWritten(edit);
    MessageLine line = ErrorLine(edit.tool);
    AddWorld(line, edit);
    Add(line, " was replaced while ");
    Add(line, edit.tool);
    Add(line, " ran");
    if (edit.state == EditState::kDone) {
      // The edit is whole, in the file the name no longer leads to.
      Add(line, ": the edit went to the file it replaced");
      Finish(line);
      End(kExitTrouble);
    }
    EndEdit(edit, line, kExitTrouble);
  }
}

// Another program wrote the world while the run went on: before the write,
// its size or time moved since it was opened; after it, its size.
bool WorldMoved(WorldEdit& edit, bool after_write) {
  FileInfo now;
  const uint8_t described = g_platform.describe(edit.world, &now);
  ActOnSignals(edit);
  if (described != 0) FailWorld(edit, "look at", LastFailure());
  return now.size != edit.world_info.size ||
         (!after_write && now.modified != edit.world_info.modified);
}

[[noreturn]] void RefuseMovedWorld(WorldEdit& edit) {
  MessageLine line = ErrorLine(edit.tool);
  AddWorld(line, edit);
  Add(line, " changed while ");
  Add(line, edit.tool);
  Add(line, " ran: another program wrote it");
  EndEdit(edit, line, kExitTrouble);
}

void ExpectUnchangedWorld(WorldEdit& edit, bool after_write) {
  if (WorldMoved(edit, after_write)) RefuseMovedWorld(edit);
}

[[noreturn]] void JournalRefused(WorldEdit& edit, std::string_view why, std::string_view way_out) {
  MessageLine line = ErrorLine(edit.tool);
  AddJournal(line, edit);
  Add(line, why);
  Add(line, "; ");
  Add(line, way_out);
  EndEdit(edit, line, kExitTrouble);
}

[[noreturn]] void RefuseWithForget(WorldEdit& edit, std::string_view why, int code) {
  MessageLine line = ErrorLine(edit.tool);
  AddJournal(line, edit);
  Add(line, why);
  Add(line, "; ");
  AddCommand(line, edit, kForgetCommand);
  Add(line, " sets it aside");
  EndEdit(edit, line, code);
}

// The one place the state changes. Each move is legal only from the state
// before it and only when the files say what the new state says; the
// move's own step on the disk is taken here too.
void MoveEdit(WorldEdit& edit, EditState to);

[[noreturn]] void BrokenMove(WorldEdit& edit, EditState to) {
  MessageLine line = ErrorLine(edit.tool);
  Add(line, "internal error: the edit cannot go from ");
  Add(line, StateName(edit.state));
  Add(line, " to ");
  Add(line, StateName(to));
  EndEdit(edit, line, kExitTrouble);
}

// What a check of the journal against the world found.
enum class Expected : uint8_t { kOld, kNew, kOldOrNew };

struct JournalCheck {
  bool damaged = false;
  std::string_view damage;
  bool differs = false;
  int64_t offset = 0;  // the first byte that holds what it should not
  uint8_t found = 0, wanted = 0;
  bool either = false;  // `other` would have done as well as `wanted`
  uint8_t other = 0;
  int64_t runs_new = 0;  // runs whose every byte holds its new value
  bool all_old = true;   // every byte of every run holds its old value
};

// What one run's bytes in the world hold.
struct RunFinding {
  int64_t misfit = -1;  // the first byte that does not hold what is expected
  uint8_t found = 0, wanted = 0;
  bool either = false;  // `other` would have done as well as `wanted`
  uint8_t other = 0;
  bool all_old = true, all_new = true;
};

// A change line: where the byte is on the map, its old and its new value.
void AddPlace(MessageLine& line, const WorldShape& shape, int64_t offset) {
  AddOffset(line, offset);
  if (offset < WorldLayout::kFileHeaderSize || !shape.has_header) {
    Add(line, " file header");
    return;
  }
  const int64_t step = BlockStep(shape);
  const int64_t in_blocks = offset - WorldLayout::kFileHeaderSize;
  const int64_t in_block = in_blocks % step;
  Add(line, " block ");
  AddDecimal(line, in_blocks / step + 1);
  if (in_block < WorldLayout::kBlockHeaderSize) {
    Add(line, " header byte ");
    AddDecimal(line, in_block);
    return;
  }
  const int64_t point = in_block - WorldLayout::kBlockHeaderSize;
  Add(line, " x ");
  AddDecimal(line, point % RowFields(shape));
  Add(line, " y ");
  AddDecimal(line, point / RowFields(shape));
}

void AddHexByte(MessageLine& line, uint8_t value) { Add(line, AsView(HexByte(value))); }

// The lines of -v: "OFFSET block B x X y Y: OLD -> NEW".
void ReportChangedByte(WorldEdit& edit, int64_t offset, uint8_t from, uint8_t to) {
  MessageLine line{g_platform.stdout_write};
  AddPlace(line, edit.shape, offset);
  Add(line, ": ");
  AddHexByte(line, from);
  Add(line, " -> ");
  AddHexByte(line, to);
  Finish(line);
}

void CloseRunRecord(WorldEdit& edit) {
  if (edit.run_size == 0) return;
  ++edit.header.runs;
  if (edit.mode == EditMode::kWrite) {
    AppendRecord(edit.journal, edit.run_start, {edit.run_old.data(), edit.run_size},
                 {edit.run_new.data(), edit.run_size});
    if (edit.journal.error != 0) FailJournal(edit, "write", edit.journal.failure);
  }
  edit.run_size = 0;
}

// Every byte of a run against what `expected` allows; with `report`, a -v
// line for each byte an undo gives back.
RunFinding CheckRunInWorld(WorldEdit& edit, const JournalRecord& record, Expected expected,
                           bool report) {
  RunFinding finding;
  const auto size = static_cast<int64_t>(record.old_bytes.size());
  for (int64_t i = 0; i < size;) {
    const std::span<const uint8_t> world = CurrentBytes(edit, record.offset + i);
    if (world.empty()) FailWorld(edit, "read", {Reason::kEndOfFile, 0});
    const size_t take = std::min(world.size(), static_cast<size_t>(size - i));
    for (size_t k = 0; k < take; ++k) {
      const auto at = static_cast<size_t>(i) + k;
      const uint8_t now = world[k], old_value = record.old_bytes[at],
                    new_value = record.new_bytes[at];
      finding.all_old = finding.all_old && now == old_value;
      finding.all_new = finding.all_new && now == new_value;
      const bool fits = expected == Expected::kOld   ? now == old_value
                        : expected == Expected::kNew ? now == new_value
                                                     : now == old_value || now == new_value;
      if (!fits && finding.misfit < 0) {
        finding.misfit = record.offset + static_cast<int64_t>(at);
        finding.found = now;
        finding.wanted = expected == Expected::kOld ? old_value : new_value;
        finding.either = expected == Expected::kOldOrNew;
        finding.other = old_value;
      }
      if (report && fits && now != old_value) {
        ReportChangedByte(edit, record.offset + static_cast<int64_t>(at), now, old_value);
      }
    }
    i += static_cast<int64_t>(take);
  }
  return finding;
}

// A run as the journal holds it may be written only inside the world as
// it was checked, in order.
bool RunInBounds(const JournalRecord& record, int64_t last, int64_t world_size) {
  const auto size = static_cast<int64_t>(record.old_bytes.size());
  return record.offset > last && record.offset >= 0 && record.offset <= world_size - size;
}

// Reads the journal whole, checking its form, its checksum and every run's
// bytes in the world against `expected`. After the first difference the
// rest is only read for the checksum, and to tell whether the world holds
// every old byte: a damaged journal is named as such, never as a world
// that changed.
JournalCheck CheckJournal(WorldEdit& edit, const JournalHeader& header, Expected expected,
                          bool report) {
  JournalCheck check;
  StartReading(edit.journal, ChunkUse::kKeep);
  ForgetWorldBytes(edit.reader);
  JournalRecord record;
  bool cut = false;
  int64_t runs = 0, bytes = 0, last = -1;
  while (NextRecord(edit.journal, &record, &cut)) {
    ActOnSignals(edit);
    if (!RunInBounds(record, last, header.world.size)) {
      check.damaged = true;
      check.damage = "a run out of order or past the world's end";
      return check;
    }
    const auto size = static_cast<int64_t>(record.old_bytes.size());
    ++runs;
    bytes += size;
    last = record.offset + size - 1;
    if (check.differs && !check.all_old) continue;
    const RunFinding finding = CheckRunInWorld(edit, record, expected, report && !check.differs);
    check.all_old = check.all_old && finding.all_old;
    if (finding.all_new) ++check.runs_new;
    if (finding.misfit >= 0 && !check.differs) {
      check.differs = true;
      check.offset = finding.misfit;
      check.found = finding.found;
      check.wanted = finding.wanted;
      check.either = finding.either;
      check.other = finding.other;
    }
  }
  if (edit.journal.error != 0) FailJournal(edit, "read", edit.journal.failure);
  if (cut) {
    check.damaged = true;
    check.damage = "it ends inside a run";
  } else if (runs != header.runs || bytes != header.bytes) {
    check.damaged = true;
    check.damage = "it holds another number of runs than its header says";
  } else if (JournalChecksum(header, edit.journal.checksum) != header.checksum) {
    check.damaged = true;
    check.damage = "its checksum does not match";
  }
  return check;
}

[[noreturn]] void RefuseChangedJournal(WorldEdit& edit) {
  MessageLine line = ErrorLine(edit.tool);
  AddJournal(line, edit);
  Add(line, " changed while ");
  Add(line, edit.tool);
  Add(line, " ran: another program wrote it");
  EndEdit(edit, line, kExitTrouble);
}

[[noreturn]] void RefuseChangedByte(WorldEdit& edit, std::string_view changed, int64_t offset,
                                    uint8_t found, uint8_t wanted, int code) {
  MessageLine line = ErrorLine(edit.tool);
  AddWorld(line, edit);
  Add(line, changed);
  Add(line, ": offset ");
  AddOffset(line, offset);
  Add(line, " holds ");
  AddHexByte(line, found);
  Add(line, ", not ");
  AddHexByte(line, wanted);
  EndEdit(edit, line, code);
}

// Writes each run's new bytes, or its old ones for an undo, exactly as they
// were checked: from the buffer that holds them all, or read again in
// chunks, each found as the check pass read it before any of its runs is
// written. A journal longer than the chunks kept has each run checked again
// as it is written: in order and inside the world as it was checked, its
// bytes in the world what `expected` allows, the checksum whole at the end.
// An undo of runs that the check did not find all new reads each run's
// bytes in the world again, and leaves out a run that already holds its
// old ones.
void WriteRuns(WorldEdit& edit, Expected expected, bool old_values, bool all_new) {
  const bool kept = ChunksKept(edit.journal);
  StartReading(edit.journal, ChunkUse::kExpect);
  ForgetWorldBytes(edit.reader);
  JournalRecord record;
  bool cut = false;
  int64_t runs = 0, last = -1;
  edit.runs_written = 0;
  while (NextRecord(edit.journal, &record, &cut)) {
    ++runs;
    if (!RunInBounds(record, last, edit.header.world.size)) RefuseChangedJournal(edit);
    last = record.offset + static_cast<int64_t>(record.old_bytes.size()) - 1;
    if (!kept || (old_values && !all_new)) {
      const RunFinding finding = CheckRunInWorld(edit, record, expected, false);
      if (finding.misfit >= 0) {
        RefuseChangedByte(edit, " changed while it was written", finding.misfit, finding.found,
                          finding.wanted, kExitTrouble);
      }
      if (old_values && finding.all_old) {
        ++edit.runs_written;
        continue;
      }
    }
    edit.world_synced = false;
    const uint8_t written = g_platform.write_at(edit.world, record.offset,
                                                old_values ? record.old_bytes : record.new_bytes);
    if (written != 0) FailWorld(edit, "write", LastFailure());
    ++edit.runs_written;
    ActOnSignals(edit);
  }
  if (edit.journal.error != 0) FailJournal(edit, "read", edit.journal.failure);
  if (edit.journal.changed || cut || runs != edit.header.runs ||
      JournalChecksum(edit.header, edit.journal.checksum) != edit.header.checksum) {
    RefuseChangedJournal(edit);
  }
}

void SyncWorld(WorldEdit& edit) {
  const uint8_t synced = g_platform.sync(edit.world);
  ActOnSignals(edit);
  if (synced != 0) FailWorld(edit, "sync", LastFailure());
  edit.world_synced = true;
}

void ReadShape(WorldEdit& edit) {
  edit.shape.length = edit.world_info.size;
  edit.shape.has_header = edit.shape.length >= WorldLayout::kFileHeaderSize;
  if (!edit.shape.has_header) return;
  uint8_t bytes[4];
  for (int64_t i = 0; i < 4; ++i) {
    const std::span<const uint8_t> at = CurrentBytes(edit, WorldLayout::kWidthOffset + i);
    if (at.empty()) FailWorld(edit, "read", {Reason::kEndOfFile, 0});
    bytes[i] = at[0];
  }
  edit.shape.width = Dimension(bytes[0], bytes[1]);
  edit.shape.height = Dimension(bytes[2], bytes[3]);
}

// The journal's names, from the name the open world goes by.
void NameJournals(WorldEdit& edit) {
  std::array<char, 4096>& final_name = edit.world_final;
  const uint8_t named = g_platform.final_name(edit.world, edit.world_name, final_name);
  ActOnSignals(edit);
  if (named != 0) {
    if (LastFailure().reason != Reason::kNoSuchFile) FailWorld(edit, "look at", LastFailure());
    ExpectSameWorld(edit);
    // Still the same file, whose name moved meanwhile.
    MessageLine line = ErrorLine(edit.tool);
    AddWorld(line, edit);
    Add(line, " was renamed while ");
    Add(line, edit.tool);
    Add(line, " ran");
    EndEdit(edit, line, kExitTrouble);
  }
  const std::string_view world = final_name.data();
  if (!NameJournal(edit.journal_name, world, JournalKind::kInPlace) ||
      !NameJournal(edit.filling_name, world, JournalKind::kFilling)) {
    FailWorld(edit, "name the journal of", {Reason::kNameTooLong, 0});
  }
}

// Opens the world and takes its lock; nothing is known of it yet.
void OpenWorld(WorldEdit& edit, const char* world_name, EditMode mode, std::string_view tool) {
  edit.tool = tool;
  edit.world_name = world_name;
  edit.mode = mode;
  const OpenMode open_mode = mode == EditMode::kDryRun ? OpenMode::kReadOnly : OpenMode::kReadWrite;
  const uint8_t opened = g_platform.open_regular(world_name, open_mode, &edit.world);
  ActOnSignals(edit);
  if (opened != 0) {
    const SystemFailure failure = LastFailure();
    MessageLine line = ErrorLine(tool);
    Add(line, "cannot open ");
    AddName(line, world_name);
    Add(line, ": ");
    AddReason(line, failure);
    if (failure.reason == Reason::kAccessDenied && mode == EditMode::kWrite) {
      // kartgrid's -n belongs to its subcommand.
      Add(line, tool == "kartgrid" ? " (" : " (textkart ");
      Add(line, "-n checks without writing)");
    }
    Finish(line);
    End(kExitTrouble);
  }
  const uint8_t locked = g_platform.lock(edit.world, mode == EditMode::kWrite);
  ActOnSignals(edit);
  if (locked != 0) {
    const SystemFailure failure = LastFailure();
    if (failure.reason != Reason::kLocked) FailWorld(edit, "lock", failure);
    MessageLine line = ErrorLine(tool);
    AddWorld(line, edit);
    Add(line, " is being changed by another run");
    EndEdit(edit, line, kExitTrouble);
  }
  const uint8_t described = g_platform.describe(edit.world, &edit.world_info);
  ActOnSignals(edit);
  if (described != 0) FailWorld(edit, "look at", LastFailure());
  // Locked after it was opened: the name must still lead to it, or another
  // run may hold the lock of the file that took its place.
  ExpectSameWorld(edit);
  NameJournals(edit);
  edit.reader.file = edit.world;
  edit.reader.length = edit.world_info.size;
}

// Opens the file at a journal's name, never through a link, and refuses it
// unless it is one to trust; false when there is none. A file left at the
// filling name is moved away by hand: forget sets aside the journal alone.
bool OpenTrustedJournal(WorldEdit& edit, const char* name, OpenMode mode, bool filling = false) {
  const uint8_t opened = g_platform.open_unlinked(name, mode, &edit.journal.file);
  ActOnSignals(edit);
  if (opened != 0) {
    const Reason reason = LastFailure().reason;
    if (reason == Reason::kNoSuchFile) return false;
    if (reason == Reason::kSymbolicLink || reason == Reason::kNotRegularFile ||
        reason == Reason::kIsDirectory) {
      MessageLine line = ErrorLine(edit.tool);
      AddName(line, name);
      const bool link = reason == Reason::kSymbolicLink;
      Add(line, link ? " is a symbolic link" : " is not a regular file");
      Add(line, ", not a journal to trust; ");
      if (link && !filling) {
        AddCommand(line, edit, kForgetCommand);
        Add(line, " sets it aside");
      } else {
        Add(line, "move it away to edit the world beside it");
      }
      EndEdit(edit, line, kExitTrouble);
    }
    FailEdit(edit, "open", name, LastFailure());
  }
  FileInfo info;
  const uint8_t described = g_platform.describe(edit.journal.file, &info);
  ActOnSignals(edit);
  if (described != 0) FailEdit(edit, "look at", name, LastFailure());
  const std::string_view distrust = JournalDistrust(info, edit.world_info, g_platform.user());
  if (!distrust.empty()) {
    MessageLine line = ErrorLine(edit.tool);
    AddName(line, name);
    Add(line, " cannot be trusted: ");
    Add(line, distrust);
    if ((info.mode & 022) != 0 && distrust.starts_with("others")) {
      Add(line, "; if it is yours, 'chmod go-w ");
      AddName(line, name);
      Add(line, "' and try again");
    }
    if (filling) {
      Add(line, "; move it away to edit the world beside it");
    } else {
      Add(line, "; ");
      AddCommand(line, edit, kForgetCommand);
      Add(line, " sets it aside");
    }
    EndEdit(edit, line, kExitTrouble);
  }
  return true;
}

// The header of the open journal, as it reads.
HeaderFault ReadHeaderBytes(WorldEdit& edit, const char* name, JournalHeader* header) {
  std::array<uint8_t, kJournalHeaderSize> bytes{};
  size_t size = 0;
  while (size < bytes.size()) {
    size_t got = 0;
    const uint8_t read = g_platform.read_at(edit.journal.file, static_cast<int64_t>(size),
                                            {bytes.data() + size, bytes.size() - size}, &got);
    ActOnSignals(edit);
    if (read != 0) FailEdit(edit, "read", name, LastFailure());
    if (got == 0) break;
    size += got;
  }
  return DecodeHeader({bytes.data(), size}, header);
}

// Reads the journal's header; false when there is none.
bool ReadJournalHeader(WorldEdit& edit, OpenMode mode, JournalHeader* header) {
  if (!OpenTrustedJournal(edit, edit.journal_name.data(), mode)) return false;
  switch (ReadHeaderBytes(edit, edit.journal_name.data(), header)) {
    case HeaderFault::kNone:
      return true;
    case HeaderFault::kEmpty:
      // Left by a stop as it was made: the world never saw it.
      header->state = EditState::kFill;
      return true;
    case HeaderFault::kForeign:
      JournalRefused(edit, " is not an edit journal", "move it away to edit the world beside it");
    case HeaderFault::kDamaged:
      break;
  }
  RefuseWithForget(edit, " is damaged: its header cannot be read", kExitTrouble);
}

[[noreturn]] void RefuseDamaged(WorldEdit& edit, const JournalCheck& check) {
  MessageLine line = ErrorLine(edit.tool);
  AddJournal(line, edit);
  Add(line, " is damaged: ");
  Add(line, check.damage);
  Add(line, "; ");
  AddCommand(line, edit, kForgetCommand);
  Add(line, " sets it aside");
  EndEdit(edit, line, kExitTrouble);
}

// The journal of another file, or of this one before it was replaced (a
// copy put in its place, a folder copied whole).
[[noreturn]] void RefuseForeignJournal(WorldEdit& edit, int code) {
  MessageLine line = ErrorLine(edit.tool);
  AddJournal(line, edit);
  Add(line, " was made for another file than ");
  AddWorld(line, edit);
  Add(line, " is now; ");
  AddCommand(line, edit, kForgetCommand);
  Add(line, " sets it aside");
  EndEdit(edit, line, code);
}

bool MadeForThisWorld(const WorldEdit& edit, const JournalHeader& header) {
  return SameFile(header.world, edit.world_info) && header.world.size == edit.world_info.size;
}

// An edit that went live and did not end is left to be undone first; a
// file in the journal's place that is no journal to trust is never put
// aside by an edit.
void RefuseUnfinishedEdit(WorldEdit& edit) {
  JournalHeader header;
  if (!ReadJournalHeader(edit, OpenMode::kReadOnly, &header)) return;
  if (header.state == EditState::kLive || header.state == EditState::kUndo) {
    if (!MadeForThisWorld(edit, header)) RefuseForeignJournal(edit, kExitTrouble);
    const JournalCheck check = CheckJournal(edit, header, Expected::kOldOrNew, false);
    if (check.damaged) RefuseDamaged(edit, check);
    MessageLine line = ErrorLine(edit.tool);
    AddWorld(line, edit);
    if (header.state == EditState::kUndo) {
      Add(line, " has an unfinished undo");
    } else {
      Add(line, " has an unfinished edit");
    }
    if (!check.differs) {
      Add(line, " (");
      AddDecimal(line, check.runs_new);
      Add(line, " of ");
      AddDecimal(line, header.runs);
      Add(line, header.runs == 1 ? " run" : " runs");
      Add(line, " written)");
    }
    Add(line, "; ");
    AddCommand(line, edit, UndoCommand(edit.tool));
    Add(line, " restores the world as it was before it");
    EndEdit(edit, line, kExitTrouble);
  }
  CloseJournal(edit);
}

// A world of more than one name would be edited under one of them, and
// its other names would have no journal to undo it by.
void RefuseLinkedWorld(WorldEdit& edit) {
  if (edit.world_info.links <= 1) return;
  MessageLine line = ErrorLine(edit.tool);
  AddWorld(line, edit);
  Add(line, " has ");
  AddDecimal(line, edit.world_info.links);
  Add(line, " names (hard links), and its other names would have no journal; edit a copy ");
  Add(line, "and put it in its place ('cp ");
  AddWorld(line, edit);
  Add(line, " COPY', edit COPY, then 'mv COPY ");
  AddWorld(line, edit);
  Add(line, "')");
  EndEdit(edit, line, kExitTrouble);
}

// A file left at the filling name goes only when it is a journal of ours,
// which a stop left before it went live.
void RemoveLeftFilling(WorldEdit& edit) {
  const char* name = edit.filling_name.data();
  // The filling name is this run's from here on, for its messages.
  if (!OpenTrustedJournal(edit, name, OpenMode::kReadOnly, true)) return;
  JournalHeader header;
  if (ReadHeaderBytes(edit, name, &header) == HeaderFault::kForeign) {
    MessageLine line = ErrorLine(edit.tool);
    AddName(line, name);
    Add(line, " is not an edit journal; move it away to edit the world beside it");
    EndEdit(edit, line, kExitTrouble);
  }
  CloseJournal(edit);
  const uint8_t removed = g_platform.remove(name);
  ActOnSignals(edit);
  if (removed != 0) FailEdit(edit, "remove", name, LastFailure());
}

// Made by this run under a name of its own, never through a link, with no
// more rights than the world gives; one left there by a stop while it was
// filled never went live, and goes.
void BeginJournal(WorldEdit& edit) {
  RemoveLeftFilling(edit);
  const char* name = edit.filling_name.data();
  const uint32_t mode = edit.world_info.has_owner ? (edit.world_info.mode & 0644) | 0600 : 0600;
  const uint8_t created = g_platform.create_new(name, mode, &edit.journal.file);
  ActOnSignals(edit);
  if (created != 0) FailEdit(edit, "create", name, LastFailure());
  MoveEdit(edit, EditState::kFill);
  edit.header = {};
  edit.header.world = edit.world_info;
  // The magic and the state first, so a stop in what follows leaves a
  // journal that says it never went live.
  WriteJournalAt(edit, 0, EncodeHeader(edit.header));
  edit.journal.position = kJournalHeaderSize;
  edit.journal.used = 0;
  edit.journal.whole = false;
  edit.journal.checksum = kChecksumStart;
}

// The journal, complete, synced and checked, takes the last edit's place
// in one step; opened again under its name, as not every system renames a
// file that is open, and held to be the file it was.
void PutJournalInPlace(WorldEdit& edit) {
  FileInfo made;
  const uint8_t described = g_platform.describe(edit.journal.file, &made);
  ActOnSignals(edit);
  if (described != 0) FailJournal(edit, "look at", LastFailure());
  CloseJournal(edit);
  const uint8_t renamed = g_platform.rename(edit.filling_name.data(), edit.journal_name.data());
  // Live from the moment it is in place, whatever stops the run next.
  if (renamed == 0) edit.state = EditState::kLive;
  ActOnSignals(edit);
  if (renamed != 0) FailEdit(edit, "rename", edit.filling_name.data(), LastFailure());
  const uint8_t kept = g_platform.sync_folder(edit.journal_name.data());
  ActOnSignals(edit);
  if (kept != 0) FailJournal(edit, "sync the folder of", LastFailure());
  const uint8_t opened =
      g_platform.open_unlinked(edit.journal_name.data(), OpenMode::kReadWrite, &edit.journal.file);
  ActOnSignals(edit);
  if (opened != 0) FailJournal(edit, "open", LastFailure());
  FileInfo reopened;
  const uint8_t looked = g_platform.describe(edit.journal.file, &reopened);
  ActOnSignals(edit);
  if (looked != 0) FailJournal(edit, "look at", LastFailure());
  if (!SameFile(made, reopened)) RefuseChangedJournal(edit);
}

void MoveEdit(WorldEdit& edit, EditState to) {
  const EditState from = edit.state;
  const bool journal_open = edit.journal.file != kNoFile;
  bool legal = false;
  switch (to) {
    case EditState::kIdle:
      // A journal begun and dropped: the world never saw it.
      legal = from == EditState::kFill && !journal_open && edit.runs_written == 0;
      break;
    case EditState::kFill:
      legal = from == EditState::kIdle && journal_open && edit.mode == EditMode::kWrite;
      break;
    case EditState::kLive:
      // Only with every run checked against the world as it is now, and
      // the journal whole and synced under the filling name; or an undo
      // that wrote nothing handing back the state it found.
      legal = (from == EditState::kFill && journal_open && edit.checked && edit.runs_written == 0 &&
               edit.header.state == EditState::kLive) ||
              (from == EditState::kUndo && edit.undone_from == EditState::kLive &&
               edit.runs_written == 0 && edit.world_synced);
      break;
    case EditState::kDone:
      // The world synced with every run in it; or an undo that wrote
      // nothing handing back the state it found.
      legal = (from == EditState::kLive && edit.world_synced &&
               edit.runs_written == edit.header.runs) ||
              (from == EditState::kUndo && edit.undone_from == EditState::kDone &&
               edit.runs_written == 0 && edit.world_synced);
      break;
    case EditState::kUndo:
      legal = from == EditState::kIdle && journal_open && edit.mode == EditMode::kWrite &&
              (edit.undone_from == EditState::kDone || edit.undone_from == EditState::kLive ||
               edit.undone_from == EditState::kUndo);
      break;
    case EditState::kGone:
      // Every run holds its old bytes in the synced world.
      legal = (from == EditState::kUndo || from == EditState::kIdle) && journal_open &&
              edit.checked && edit.world_synced && edit.mode == EditMode::kWrite;
      break;
  }
  if (!legal) BrokenMove(edit, to);
  switch (to) {
    case EditState::kIdle:
    case EditState::kFill:
      edit.state = to;
      return;
    case EditState::kLive:
      if (from == EditState::kFill) {
        PutJournalInPlace(edit);
        return;
      }
      [[fallthrough]];
    case EditState::kDone:
    case EditState::kUndo:
    case EditState::kGone:
      // The tag is on the disk before the state says so; a stop within
      // leaves the state before, which holds for what is on the disk.
      WriteTag(edit, to);
      edit.state = to;
      return;
  }
}

// The journal of an edit that wrote nothing to the world is of no use.
void DropUnusedJournal(WorldEdit& edit) {
  if (edit.state != EditState::kFill) return;
  g_platform.close(edit.journal.file);
  edit.journal.file = kNoFile;
  g_platform.remove(edit.filling_name.data());
  MoveEdit(edit, EditState::kIdle);
}

void AddRange(MessageLine& line, int64_t first, int64_t last) {
  if (first == last) {
    Add(line, ", offset ");
    AddOffset(line, first);
  } else {
    Add(line, ", offsets ");
    AddOffset(line, first);
    Add(line, " to ");
    AddOffset(line, last);
  }
}

void AddBytes(MessageLine& line, int64_t bytes) {
  AddDecimal(line, bytes);
  Add(line, bytes == 1 ? " byte" : " bytes");
}

void AddHeldEdit(MessageLine& line, const JournalHeader& header) {
  AddBytes(line, header.bytes);
  Add(line, " in ");
  AddDecimal(line, header.runs);
  Add(line, header.runs == 1 ? " run" : " runs");
  if (header.bytes > 0) AddRange(line, header.first, header.last);
}

// `done` says what holds whether the line could be written or not.
[[noreturn]] void EndWithLine(MessageLine& line, const WorldEdit& edit, std::string_view done) {
  Finish(line);
  if (line.error != 0) {
    MessageLine problem = ErrorLine(edit.tool);
    Add(problem, "cannot write to standard output: ");
    AddReason(problem, g_platform.last_failure());
    if (!done.empty()) {
      Add(problem, "; ");
      AddWorld(problem, edit);
      Add(problem, done);
    }
    Finish(problem);
    End(kExitTrouble);
  }
  End(kExitDone);
}

}  // namespace

std::string_view UndoCommand(std::string_view tool) {
  return tool == "kartgrid" ? "kartgrid undo" : "textkart --undo";
}

void EndEdit(WorldEdit& edit, MessageLine& line, int code) {
  AddProgress(line, edit);
  Finish(line);
  DropUnusedJournal(edit);
  End(code);
}

void FailEdit(WorldEdit& edit, std::string_view doing, std::string_view name,
              SystemFailure failure) {
  SyncWhatWasWritten(edit);
  MessageLine line = ErrorLine(edit.tool);
  Add(line, "cannot ");
  Add(line, doing);
  Add(line, " ");
  AddName(line, name);
  Add(line, ": ");
  AddReason(line, failure);
  EndEdit(edit, line, kExitTrouble);
}

void ActOnSignals(WorldEdit& edit) {
  const bool interrupted = g_os_interrupt.load();
  if (!interrupted && !g_user_break.load()) return;
  SyncWhatWasWritten(edit);
  MessageLine line = ErrorLine(edit.tool);
  Add(line, "interrupted");
  EndEdit(edit, line, interrupted ? kExitInterrupted : kExitUserBreak);
}

void OpenEdit(WorldEdit& edit, const char* world_name, EditMode mode, std::string_view tool) {
  OpenWorld(edit, world_name, mode, tool);
  RefuseLinkedWorld(edit);
  RefuseUnfinishedEdit(edit);
  ReadShape(edit);
}

std::span<const uint8_t> CurrentBytes(WorldEdit& edit, int64_t offset) {
  const std::span<const uint8_t> bytes = WorldBytes(edit.reader, offset);
  if (edit.reader.error != 0) FailWorld(edit, "read", edit.reader.failure);
  return bytes;
}

void RecordChange(WorldEdit& edit, int64_t offset, uint8_t old_value, uint8_t new_value) {
  if (edit.mode == EditMode::kWrite && edit.state == EditState::kIdle) BeginJournal(edit);
  if (edit.verbose) ReportChangedByte(edit, offset, old_value, new_value);
  const bool extends = edit.run_size > 0 && edit.run_size < kMaxRun &&
                       offset == edit.run_start + static_cast<int64_t>(edit.run_size);
  if (!extends) {
    CloseRunRecord(edit);
    edit.run_start = offset;
  }
  edit.run_old[edit.run_size] = old_value;
  edit.run_new[edit.run_size] = new_value;
  ++edit.run_size;
  ++edit.header.bytes;
  if (edit.header.first < 0) edit.header.first = offset;
  edit.header.last = offset;
}

void RecordDifferences(WorldEdit& edit, int64_t offset, std::span<const uint8_t> bytes,
                       SourceChanges& changes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const std::span<const uint8_t> current = CurrentBytes(edit, offset);
    if (current.empty()) RefuseMovedWorld(edit);
    const size_t count = std::min(current.size(), bytes.size() - done);
    for (size_t k = 0; k < count; ++k) {
      const uint8_t new_value = bytes[done + k];
      if (current[k] == new_value) continue;
      const int64_t at = offset + static_cast<int64_t>(k);
      RecordNextChange(edit, at, current[k], new_value);
      if (changes.bytes++ == 0) changes.first = at;
      changes.last = at;
    }
    done += count;
    offset += static_cast<int64_t>(count);
  }
}

void AbandonEdit(WorldEdit& edit) {
  DropUnusedJournal(edit);
  g_platform.close(edit.world);
  edit.world = kNoFile;
}

void CommitEdit(WorldEdit& edit) {
  CloseRunRecord(edit);
  if (edit.mode == EditMode::kDryRun || edit.header.bytes == 0) {
    // Nothing was written: the world has nothing to lose at its close.
    g_platform.close(edit.world);
    return;
  }
  // A journal whose records all fit the buffer is checked and written from
  // there; a larger one is read back for both.
  edit.journal.whole = edit.journal.position == kJournalHeaderSize;
  edit.journal.held = edit.journal.used;
  FlushJournal(edit.journal);
  if (edit.journal.error != 0) FailJournal(edit, "write", edit.journal.failure);
  // Complete, and live once it is in place: until the first byte of the
  // world is written, every byte of it still holds its old value, which an
  // undo of a live journal takes as it is.
  edit.header.state = EditState::kLive;
  edit.header.checksum = JournalChecksum(edit.header, edit.journal.checksum);
  WriteJournalAt(edit, 0, EncodeHeader(edit.header));
  SyncJournal(edit);
  // Whether the world still holds what the check pass read, before the new
  // journal takes the last undo's place: a refusal here keeps that undo.
  ExpectSameWorld(edit);
  ExpectUnchangedWorld(edit, false);
  const JournalCheck check = CheckJournal(edit, edit.header, Expected::kOld, false);
  if (check.damaged) FailJournal(edit, "read back", {Reason::kInputOutput, 0});
  if (check.differs) {
    RefuseChangedByte(edit, " changed after it was read", check.offset, check.found, check.wanted,
                      kExitTrouble);
  }
  edit.checked = true;
  MoveEdit(edit, EditState::kLive);
  WriteRuns(edit, Expected::kOld, false, false);
  SyncWorld(edit);
  ExpectUnchangedWorld(edit, true);
  MoveEdit(edit, EditState::kDone);
  CloseJournal(edit);
  ExpectSameWorld(edit);
  const uint8_t closed = g_platform.close(edit.world);
  edit.world = kNoFile;
  if (closed != 0) FailWorld(edit, "close", LastFailure());
}

void RunUndo(const char* world_name, bool dry_run, bool verbose, std::string_view tool) {
  // Cleared whole, so the run's memory is the same whatever the edit's size.
  WorldEdit edit{};
  edit.verbose = verbose;
  OpenWorld(edit, world_name, dry_run ? EditMode::kDryRun : EditMode::kWrite, tool);
  ReadShape(edit);
  JournalHeader header;
  const bool found =
      ReadJournalHeader(edit, dry_run ? OpenMode::kReadOnly : OpenMode::kReadWrite, &header);
  if (!found || header.state == EditState::kFill || header.state == EditState::kGone) {
    MessageLine line = ErrorLine(tool);
    Add(line, "nothing to undo for ");
    AddWorld(line, edit);
    Finish(line);
    End(kExitRefused);
  }
  if (!MadeForThisWorld(edit, header)) RefuseForeignJournal(edit, kExitRefused);
  edit.header = header;
  edit.undone_from = header.state;
  HoldWholeJournal(edit.journal);
  if (edit.journal.error != 0) FailJournal(edit, "read", edit.journal.failure);
  // The tag goes first, so nothing but the check stands between it and the
  // first write; a refusal below hands the journal back its state.
  if (!dry_run) MoveEdit(edit, EditState::kUndo);
  // A completed edit is taken back only while the world holds all of it;
  // an interrupted one, or an undo of it, left each byte old or new.
  const Expected expected = header.state == EditState::kDone ? Expected::kNew : Expected::kOldOrNew;
  const JournalCheck check = CheckJournal(edit, header, expected, verbose);
  const auto hand_back = [&edit] {
    if (edit.state == EditState::kUndo && edit.undone_from != EditState::kUndo) {
      MoveEdit(edit, edit.undone_from);
    }
  };
  if (check.damaged) {
    hand_back();
    RefuseDamaged(edit, check);
  }
  if (check.all_old) {
    // Given back already (by hand, or by an undo stopped before it said
    // so): the journal is cleared, as an undo would leave it.
    edit.checked = true;
    if (!dry_run) MoveEdit(edit, EditState::kGone);
    MessageLine line{g_platform.stdout_write};
    AddWorld(line, edit);
    Add(line, dry_run
                  ? " holds its bytes from before the edit already; the journal would be cleared"
                  : " holds its bytes from before the edit already; the journal is cleared");
    CloseJournal(edit);
    EndWithLine(line, edit, dry_run ? "" : " holds its bytes from before the edit all the same");
  }
  if (check.differs) {
    hand_back();
    MessageLine line = ErrorLine(tool);
    AddWorld(line, edit);
    Add(line, " has changed since the edit: offset ");
    AddOffset(line, check.offset);
    Add(line, " holds ");
    AddHexByte(line, check.found);
    Add(line, ", not ");
    AddHexByte(line, check.wanted);
    if (check.either) {
      Add(line, " or ");
      AddHexByte(line, check.other);
    }
    Add(line, "; ");
    AddCommand(line, edit, kForgetCommand);
    Add(line, " sets the journal aside");
    EndEdit(edit, line, kExitRefused);
  }
  edit.checked = true;
  if (!dry_run) {
    if (WorldMoved(edit, false)) {
      hand_back();
      RefuseMovedWorld(edit);
    }
    WriteRuns(edit, Expected::kOldOrNew, true, check.runs_new == header.runs);
    SyncWorld(edit);
    ExpectUnchangedWorld(edit, true);
    MoveEdit(edit, EditState::kGone);
    CloseJournal(edit);
    ExpectSameWorld(edit);
  }
  MessageLine line{g_platform.stdout_write};
  Add(line, dry_run ? "would restore " : "restored ");
  AddHeldEdit(line, header);
  Add(line, " of ");
  AddWorld(line, edit);
  EndWithLine(line, edit, dry_run ? "" : " is restored all the same");
}

void RunForget(const char* world_name, bool dry_run, std::string_view tool) {
  WorldEdit edit{};
  OpenWorld(edit, world_name, EditMode::kDryRun, tool);
  const char* name = edit.journal_name.data();
  const uint8_t opened = g_platform.open_unlinked(name, OpenMode::kReadOnly, &edit.journal.file);
  ActOnSignals(edit);
  if (opened != 0) {
    const Reason reason = LastFailure().reason;
    if (reason == Reason::kNoSuchFile) {
      MessageLine line = ErrorLine(tool);
      Add(line, "no journal to forget for ");
      AddWorld(line, edit);
      Finish(line);
      End(kExitRefused);
    }
    if (reason != Reason::kSymbolicLink) FailEdit(edit, "open", name, LastFailure());
  }
  MessageLine held{g_platform.stdout_write};
  AddName(held, name);
  JournalHeader header;
  bool needed = false;
  if (opened != 0) {
    Add(held, ": a symbolic link, not a journal");
  } else {
    switch (ReadHeaderBytes(edit, name, &header)) {
      case HeaderFault::kForeign: {
        // Not ours to move: whatever it is, its owner decides.
        MessageLine line = ErrorLine(tool);
        AddName(line, name);
        Add(line, " is not an edit journal; move it away yourself");
        Finish(line);
        End(kExitRefused);
      }
      case HeaderFault::kEmpty:
        Add(held, ": empty, left by a stop before it was filled");
        break;
      case HeaderFault::kDamaged:
        Add(held, ": damaged, its header cannot be read");
        break;
      case HeaderFault::kNone: {
        const bool ours = MadeForThisWorld(edit, header);
        switch (header.state) {
          case EditState::kDone:
            Add(held, ": the undo of a completed edit of ");
            break;
          case EditState::kLive:
            Add(held, ": an interrupted edit of ");
            needed = ours;
            break;
          case EditState::kUndo:
            Add(held, ": an interrupted undo of ");
            needed = ours;
            break;
          default:
            Add(held, ": nothing to undo, an edit of ");
            break;
        }
        AddHeldEdit(held, header);
        if (!ours) {
          Add(held, ", made for another file than ");
          AddWorld(held, edit);
          Add(held, " is now");
        }
        break;
      }
    }
    CloseJournal(edit);
  }
  Finish(held);
  if (needed) {
    MessageLine warning = ErrorLine(tool);
    AddWorld(warning, edit);
    Add(warning, " may hold part of that edit, which only this journal can undo: ");
    AddCommand(warning, edit, UndoCommand(tool));
    Add(warning, " restores it");
    Finish(warning);
  }
  // Never over another file: the first free name of the set-aside ones.
  JournalName aside{};
  for (int number = 1;; ++number) {
    if (number > 999 ||
        !NameJournal(aside, edit.world_final.data(), JournalKind::kSetAside, number)) {
      FailEdit(edit, "name a place for", name, {Reason::kAlreadyExists, 0});
    }
    if (dry_run) {
      FileInfo existing;
      if (g_platform.describe_name(aside.data(), &existing) == 0) continue;
      break;
    }
    const uint8_t moved = g_platform.rename_new(name, aside.data());
    ActOnSignals(edit);
    if (moved == 0) break;
    if (LastFailure().reason != Reason::kAlreadyExists)
      FailEdit(edit, "rename", name, LastFailure());
  }
  if (!dry_run) {
    const uint8_t kept = g_platform.sync_folder(aside.data());
    ActOnSignals(edit);
    if (kept != 0) FailEdit(edit, "sync the folder of", aside.data(), LastFailure());
  }
  MessageLine line{g_platform.stdout_write};
  Add(line, dry_run ? "would set " : "set ");
  AddName(line, name);
  Add(line, " aside as ");
  AddName(line, aside.data());
  EndWithLine(line, edit, "");
}

uint8_t ReportSource(std::string_view name, const SourceChanges& changes, bool dry_run) {
  MessageLine line{g_platform.stdout_write};
  Add(line, name);
  Add(line, dry_run ? ": would change " : ": changed ");
  AddBytes(line, changes.bytes);
  AddRange(line, changes.first, changes.last);
  Finish(line);
  return line.error;
}

uint8_t ReportTotal(int64_t bytes, int changed_sources, int sources, std::string_view kind,
                    bool dry_run) {
  MessageLine line{g_platform.stdout_write};
  Add(line, dry_run ? "total: would change " : "total: changed ");
  AddBytes(line, bytes);
  Add(line, " in ");
  AddDecimal(line, changed_sources);
  Add(line, " of ");
  AddDecimal(line, sources);
  Add(line, " ");
  Add(line, kind);
  if (sources != 1) Add(line, "s");
  Finish(line);
  return line.error;
}

void EndAfterReport(const WorldEdit& edit, uint8_t output_error) {
  if (output_error == 0) End(kExitDone);
  MessageLine line = ErrorLine(edit.tool);
  Add(line, "cannot write to standard output: ");
  AddReason(line, g_platform.last_failure());
  if (edit.world_name != nullptr) {
    if (edit.mode == EditMode::kDryRun || edit.header.bytes == 0) {
      Add(line, "; nothing written to ");
    } else {
      Add(line, "; the edit is in ");
    }
    AddName(line, edit.world_name);
  }
  Finish(line);
  End(kExitTrouble);
}
