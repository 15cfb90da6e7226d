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
  if (edit.other_journal != nullptr) return edit.other_journal;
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

// "N bytes long now, not M: no undo gives back a world of another size".
void AddSizeMoved(MessageLine& line, int64_t journal_size, int64_t size) {
  AddDecimal(line, size);
  Add(line, " bytes long now, not ");
  AddDecimal(line, journal_size);
  Add(line, ": no undo gives back a world of another size");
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
      if (edit.moved_size >= 0 && edit.moved_size != edit.header.world.size) {
        // The journal holds a world of its size alone; the bytes another
        // program cut off or added are not its to give back.
        Add(line, ", ");
        AddSizeMoved(line, edit.header.world.size, edit.moved_size);
        Add(line, "; ");
        AddCommand(line, edit, kForgetCommand);
        Add(line, " sets the journal aside");
        return;
      }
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

// Ends the window of the world that runs were stored into; what they
// stored stays written, for the world's sync.
uint8_t CloseWorldView(WorldEdit& edit) {
  if (edit.view.bytes == nullptr) return 0;
  return g_platform.unmap_view(edit.world, &edit.view);
}

// What was written before a stop reaches the disk all the same.
void SyncWhatWasWritten(WorldEdit& edit) {
  CloseWorldView(edit);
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
  if (now.size != edit.world_info.size) edit.moved_size = now.size;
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
    // A stretch that holds all its old bytes, or all its new ones, is told
    // at the speed of memory; the bytes one by one only where it holds
    // neither or a -v line is due.
    const auto from = static_cast<size_t>(i);
    const bool stretch_old = std::memcmp(world.data(), &record.old_bytes[from], take) == 0;
    const bool stretch_new = std::memcmp(world.data(), &record.new_bytes[from], take) == 0;
    const bool stretch_fits = expected == Expected::kOld   ? stretch_old
                              : expected == Expected::kNew ? stretch_new
                                                           : stretch_old || stretch_new;
    if (stretch_fits && (!report || stretch_old)) {
      finding.all_old = finding.all_old && stretch_old;
      finding.all_new = finding.all_new && stretch_new;
      i += static_cast<int64_t>(take);
      continue;
    }
    for (size_t k = 0; k < take; ++k) {
      const auto at = from + k;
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
  edit.journal.version = header.version;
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

// The world's pages are written a window at a time: stored into a view of
// them, a scattered edit costs a copy for each run and the kernel's work for
// each page, where a write of its own for each run costs a system call. Only
// the runs' own bytes are stored, never a byte between two of them (another
// program may have changed it since it was read), and the view never makes
// the world longer.
constexpr int64_t kViewSize = 256 * 1024;

// A store or write that failed because another program cut the world short
// meanwhile is said as such; any other failure is the system's.
[[noreturn]] void FailWorldWrite(WorldEdit& edit) {
  const SystemFailure failure = LastFailure();
  CloseWorldView(edit);
  if (WorldMoved(edit, true)) RefuseMovedWorld(edit);
  FailWorld(edit, "write", failure);
}

void WriteRun(WorldEdit& edit, int64_t offset, std::span<const uint8_t> bytes) {
  const int64_t end = offset + static_cast<int64_t>(bytes.size());
  const int64_t length = std::min(edit.world_info.size, edit.header.world.size);
  FileView& view = edit.view;
  bool inside = view.bytes != nullptr && offset >= view.offset &&
                end <= view.offset + static_cast<int64_t>(view.size);
  if (!inside && !edit.unmappable && end <= length) {
    if (CloseWorldView(edit) != 0) FailWorldWrite(edit);
    ActOnSignals(edit);
    const int64_t start = offset / kViewAlignment * kViewAlignment;
    const int64_t size = std::min(std::max(kViewSize, end - start), length - start);
    // A world that cannot be mapped (a file system without it, no address
    // space left) is written a run at a time instead.
    edit.unmappable = g_platform.map_view(edit.world, start, static_cast<size_t>(size), &view) != 0;
    inside = !edit.unmappable;
    ActOnSignals(edit);
  }
  edit.world_synced = false;
  const uint8_t written = inside ? g_platform.store(view, offset, bytes)
                                 : g_platform.write_at(edit.world, offset, bytes);
  if (written != 0) FailWorldWrite(edit);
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
    WriteRun(edit, record.offset, old_values ? record.old_bytes : record.new_bytes);
    ++edit.runs_written;
    ActOnSignals(edit);
  }
  if (CloseWorldView(edit) != 0) FailWorldWrite(edit);
  ActOnSignals(edit);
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
      !NameJournal(edit.filling_name, world, JournalKind::kFilling) ||
      !NameJournal(edit.history_name, world, JournalKind::kHistory) ||
      !NameJournal(edit.history_filling, world, JournalKind::kHistoryFilling)) {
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
[[noreturn]] void RefuseForeignJournal(WorldEdit& edit, int code,
                                       const JournalHeader* header = nullptr) {
  MessageLine line = ErrorLine(edit.tool);
  AddJournal(line, edit);
  if (header != nullptr && SameFile(header->world, edit.world_info)) {
    // This world, cut short or grown by another program since.
    Add(line, " was made for ");
    AddWorld(line, edit);
    Add(line, ", which is ");
    AddSizeMoved(line, header->world.size, edit.world_info.size);
  } else {
    Add(line, " was made for another file than ");
    AddWorld(line, edit);
    Add(line, " is now");
  }
  Add(line, "; ");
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
    if (!MadeForThisWorld(edit, header)) RefuseForeignJournal(edit, kExitTrouble, &header);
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
  edit.journal.version = edit.header.version;
  StartSum(edit.journal.checksum, edit.header.version);
}

// The name of step `step`'s journal when it is not the newest done.
const char* StepName(WorldEdit& edit, uint32_t step) {
  if (!NameJournal(edit.step_name, edit.world_final.data(), JournalKind::kStep,
                   static_cast<int>(std::min<uint32_t>(step, INT32_MAX)))) {
    FailWorld(edit, "name the journal of", {Reason::kNameTooLong, 0});
  }
  return edit.step_name.data();
}

// A journal of before the history is its first step.
uint32_t StepOf(const JournalHeader& header) { return header.step == 0 ? 1 : header.step; }

void SyncFolder(WorldEdit& edit, const char* name) {
  const uint8_t kept = g_platform.sync_folder(name);
  ActOnSignals(edit);
  if (kept != 0) FailEdit(edit, "sync the folder of", name, LastFailure());
}

// Moves a journal of the history to a name where no file is; false when
// there is none at `from`.
bool MoveStep(WorldEdit& edit, const char* from, const char* to) {
  const uint8_t moved = g_platform.rename_new(from, to);
  ActOnSignals(edit);
  if (moved == 0) return true;
  if (LastFailure().reason == Reason::kNoSuchFile) return false;
  FailEdit(edit, "rename", from, LastFailure());
}

// Reads WORLD-journal-history whole into the index, trusted as a journal is.
// Leniently, a damaged index counts as found, with no steps.
void LoadHistoryIndex(WorldEdit& edit, bool lenient = false) {
  HistoryIndex& index = edit.history;
  index.found = false;
  index.first = 1;
  index.last = 0;
  index.dropped = 0;
  index.size = 0;
  const char* name = edit.history_name.data();
  if (lenient) {
    // Whatever is there, forget sets it aside; steps it cannot read stay.
    FileInfo info;
    const uint8_t opened = g_platform.open_unlinked(name, OpenMode::kReadOnly, &edit.journal.file);
    ActOnSignals(edit);
    if (opened != 0) {
      index.found = LastFailure().reason != Reason::kNoSuchFile;
      return;
    }
    const uint8_t described = g_platform.describe(edit.journal.file, &info);
    const bool trusted =
        described == 0 && JournalDistrust(info, edit.world_info, g_platform.user()).empty();
    CloseJournal(edit);
    if (!trusted) {
      index.found = true;
      return;
    }
  }
  edit.other_journal = name;
  if (!OpenTrustedJournal(edit, name, OpenMode::kReadOnly)) {
    edit.other_journal = nullptr;
    return;
  }
  size_t size = 0;
  for (;;) {
    size_t got = 0;
    if (size == index.lines.size()) break;
    const uint8_t read = g_platform.read_at(
        edit.journal.file, static_cast<int64_t>(size),
        {reinterpret_cast<uint8_t*>(index.lines.data()) + size, index.lines.size() - size}, &got);
    ActOnSignals(edit);
    if (read != 0) FailJournal(edit, "read", LastFailure());
    if (got == 0) break;
    size += got;
  }
  index.size = size;
  if (size == index.lines.size() || !ParseHistoryIndex(index)) {
    if (lenient) {
      CloseJournal(edit);
      edit.other_journal = nullptr;
      index.found = true;
      index.size = 0;
      return;
    }
    RefuseWithForget(edit, " is damaged: it is no history of edits", kExitTrouble);
  }
  CloseJournal(edit);
  edit.other_journal = nullptr;
}

// Writes the index under a name of its own and puts it in place in one step.
void SaveHistoryIndex(WorldEdit& edit) {
  const char* name = edit.history_filling.data();
  edit.other_journal = name;
  // One left by a stop goes, when it is an index of ours.
  if (OpenTrustedJournal(edit, name, OpenMode::kReadOnly, true)) {
    std::array<uint8_t, 8> head{};
    size_t got = 0;
    const uint8_t read = g_platform.read_at(edit.journal.file, 0, head, &got);
    ActOnSignals(edit);
    if (read != 0) FailJournal(edit, "read", LastFailure());
    CloseJournal(edit);
    if (got != 0 && std::memcmp(head.data(), "WELTHST1", got) != 0) {
      JournalRefused(edit, " is no history of edits", "move it away to edit the world beside it");
    }
    const uint8_t removed = g_platform.remove(name);
    ActOnSignals(edit);
    if (removed != 0) FailJournal(edit, "remove", LastFailure());
  }
  const uint32_t mode = edit.world_info.has_owner ? (edit.world_info.mode & 0644) | 0600 : 0600;
  const uint8_t created = g_platform.create_new(name, mode, &edit.journal.file);
  ActOnSignals(edit);
  if (created != 0) FailJournal(edit, "create", LastFailure());
  std::array<char, 80> head;
  const size_t head_size = EncodeHistoryHead(edit.history, head);
  WriteJournalAt(edit, 0, {reinterpret_cast<const uint8_t*>(head.data()), head_size});
  if (edit.history.size > 0) {
    WriteJournalAt(
        edit, static_cast<int64_t>(head_size),
        {reinterpret_cast<const uint8_t*>(edit.history.lines.data()), edit.history.size});
  }
  SyncJournal(edit);
  CloseJournal(edit);
  const uint8_t renamed = g_platform.rename(name, edit.history_name.data());
  ActOnSignals(edit);
  if (renamed != 0) FailJournal(edit, "rename", LastFailure());
  SyncFolder(edit, edit.history_name.data());
  edit.history.found = true;
  edit.other_journal = nullptr;
}

// The header of a step's journal; false when there is no file at its name.
bool ReadStepHeader(WorldEdit& edit, uint32_t step, OpenMode mode, JournalHeader* header) {
  const char* name = StepName(edit, step);
  edit.other_journal = name;
  if (!OpenTrustedJournal(edit, name, mode)) {
    edit.other_journal = nullptr;
    return false;
  }
  if (ReadHeaderBytes(edit, name, header) != HeaderFault::kNone) {
    RefuseWithForget(edit, " is damaged: its header cannot be read", kExitTrouble);
  }
  if (!MadeForThisWorld(edit, *header)) RefuseForeignJournal(edit, kExitTrouble, header);
  return true;
}

// Reads the history and finds its newest step done. With `settle`, a step
// that a stop between two renames left at the wrong name is put at its
// own: an undone one at its number, the newest done at WORLD-journal.
// Returns the state of WORLD-journal, kIdle when there is none.
EditState SettleHistory(WorldEdit& edit, bool settle) {
  LoadHistoryIndex(edit);
  HistoryIndex& index = edit.history;
  edit.foreign_history = false;
  JournalHeader header;
  EditState top_state = EditState::kIdle;
  uint32_t below = index.last;
  if (ReadJournalHeader(edit, OpenMode::kReadOnly, &header) && header.state != EditState::kFill) {
    FileInfo info;
    const uint8_t described = g_platform.describe(edit.journal.file, &info);
    ActOnSignals(edit);
    if (described != 0) FailJournal(edit, "look at", LastFailure());
    CloseJournal(edit);
    if (!MadeForThisWorld(edit, header)) {
      edit.foreign_history = true;
      edit.top = index.first - 1;
      return header.state;
    }
    const uint32_t step = StepOf(header);
    if (!index.found && header.step == 0) {
      // The undo of an edit made before the history: its first step.
      index.first = index.last = 1;
      AddHistoryEntry(index, {1, info.modified, "", header.bytes, info.size, {}}, {});
      if (settle) SaveHistoryIndex(edit);
    }
    index.last = std::max(index.last, step);
    top_state = header.state;
    if (header.state != EditState::kGone) {
      edit.top = step - 1;
      if (header.state == EditState::kDone) edit.top = step;
      return top_state;
    }
    if (settle) {
      MoveStep(edit, edit.journal_name.data(), StepName(edit, step));
      SyncFolder(edit, edit.journal_name.data());
      top_state = EditState::kIdle;
    }
    below = step - 1;
  } else if (edit.journal.file != kNoFile) {
    CloseJournal(edit);
  }
  edit.top = index.first - 1;
  for (uint32_t step = below; step >= index.first && step > 0; --step) {
    if (!ReadStepHeader(edit, step, OpenMode::kReadOnly, &header)) continue;
    CloseJournal(edit);
    edit.other_journal = nullptr;
    if (header.state != EditState::kDone) continue;
    edit.top = step;
    if (settle && top_state == EditState::kIdle) {
      MoveStep(edit, StepName(edit, step), edit.journal_name.data());
      SyncFolder(edit, edit.journal_name.data());
    }
    break;
  }
  return top_state;
}

// Removes an undone step's journal, which must be one of ours.
void RemoveStep(WorldEdit& edit, uint32_t step) {
  JournalHeader header;
  if (!ReadStepHeader(edit, step, OpenMode::kReadOnly, &header)) return;
  CloseJournal(edit);
  const char* name = StepName(edit, step);
  const uint8_t removed = g_platform.remove(name);
  ActOnSignals(edit);
  if (removed != 0) FailJournal(edit, "remove", LastFailure());
  edit.other_journal = nullptr;
}

// The first free name of `name` set aside: NAME-forgotten, -2, -3 ...
bool SetAside(WorldEdit& edit, const char* name, bool dry_run, JournalName& aside) {
  for (int number = 1; number <= 999; ++number) {
    const std::string_view base = name;
    const std::string_view suffix = "-forgotten";
    char count[8] = "";
    size_t count_size = 0;
    if (number > 1) {
      count[count_size++] = '-';
      for (int place = number >= 100 ? 100 : number >= 10 ? 10 : 1; place > 0; place /= 10) {
        count[count_size++] = static_cast<char>('0' + number / place % 10);
      }
    }
    if (base.size() + suffix.size() + count_size >= aside.size()) break;
    std::memcpy(aside.data(), base.data(), base.size());
    std::memcpy(aside.data() + base.size(), suffix.data(), suffix.size());
    std::memcpy(aside.data() + base.size() + suffix.size(), count, count_size);
    aside[base.size() + suffix.size() + count_size] = '\0';
    if (dry_run) {
      FileInfo existing;
      if (g_platform.describe_name(aside.data(), &existing) == 0) continue;
      return true;
    }
    const uint8_t moved = g_platform.rename_new(name, aside.data());
    ActOnSignals(edit);
    if (moved == 0) return true;
    if (LastFailure().reason == Reason::kNoSuchFile) return false;
    if (LastFailure().reason != Reason::kAlreadyExists)
      FailEdit(edit, "rename", name, LastFailure());
  }
  FailEdit(edit, "name a place for", name, {Reason::kAlreadyExists, 0});
}

// Every file of the history but WORLD-journal set aside, never deleted;
// how many steps went.
int64_t SetStepsAside(WorldEdit& edit, bool dry_run, JournalName& index_aside) {
  int64_t moved = 0;
  JournalName aside{};
  // An index that cannot be read says no steps: they are looked for by
  // number then, until a run of numbers longer than any history has none.
  const bool looked_for = edit.history.found && edit.history.last < edit.history.first;
  uint32_t missing = 0;
  for (uint32_t step = edit.history.first; step > 0; ++step) {
    if (!looked_for && step > edit.history.last) break;
    if (looked_for && missing > 2 * kMostHistorySteps) break;
    FileInfo existing;
    const char* name = StepName(edit, step);
    if (g_platform.describe_name(name, &existing) != 0) {
      ++missing;
      continue;
    }
    missing = 0;
    if (SetAside(edit, name, dry_run, aside)) ++moved;
  }
  if (edit.history.found) SetAside(edit, edit.history_name.data(), dry_run, index_aside);
  if (!dry_run) SyncFolder(edit, edit.journal_name.data());
  edit.history = HistoryIndex{};
  edit.top = 0;
  return moved;
}

void AddSteps(MessageLine& line, int64_t steps) {
  AddDecimal(line, steps);
  Add(line, steps == 1 ? " step" : " steps");
}

// The new edit becomes the newest step: the undone steps are dropped, the
// index says what the step is, and the last step done gives up the
// journal's name. Before the journal goes live, once the edit is checked.
void AdvanceHistory(WorldEdit& edit, int64_t time, int64_t size) {
  HistoryIndex& index = edit.history;
  if (edit.foreign_history) {
    // A history of another file never blocks work: it is set aside whole.
    JournalName aside{};
    SetStepsAside(edit, false, aside);
    SetAside(edit, edit.journal_name.data(), false, aside);
    SyncFolder(edit, edit.journal_name.data());
    MessageLine line = ErrorLine(edit.tool);
    AddWorld(line, edit);
    Add(line, ": the history beside it was made for another file; set aside as ");
    AddName(line, aside.data());
    Add(line, " and its neighbours");
    Finish(line);
    edit.foreign_history = false;
  }
  const uint32_t step = edit.header.step;
  int64_t undone = 0;
  for (uint32_t later = index.last; later >= step && later > 0; --later) {
    RemoveStep(edit, later);
    ++undone;
  }
  if (index.first > step) index.first = step;
  KeepHistorySteps(index, index.first, step - 1);
  index.last = step;
  AddHistoryEntry(
      index,
      {step, time, edit.command.empty() ? edit.tool : edit.command, edit.header.bytes, size, {}},
      edit.inputs);
  SaveHistoryIndex(edit);
  if (edit.top >= index.first && edit.top > 0) {
    MoveStep(edit, edit.journal_name.data(), StepName(edit, edit.top));
  }
  if (undone > 0) {
    MessageLine line = ErrorLine(edit.tool);
    AddWorld(line, edit);
    Add(line, ": ");
    AddSteps(line, undone);
    Add(line, undone == 1 ? " undone before this edit is dropped; redo cannot bring it back"
                          : " undone before this edit are dropped; redo cannot bring them back");
    Finish(line);
  }
}

// The oldest steps dropped whole while more are kept than the limits
// allow; the newest stays whatever its size. After the edit is done.
void TrimHistory(WorldEdit& edit) {
  HistoryIndex& index = edit.history;
  int64_t size = HistorySize(index);
  const uint32_t first = index.first;
  uint32_t kept_from = first;
  while (kept_from < index.last &&
         (index.last - kept_from + 1 > edit.limits.steps || size > edit.limits.bytes)) {
    HistoryEntry entry;
    if (FindHistoryEntry(index, kept_from, &entry)) size -= entry.size;
    ++kept_from;
  }
  if (kept_from == first) return;
  // The index first: a stop before the journals go leaves them unlisted,
  // never listed and gone.
  index.dropped += kept_from - first;
  KeepHistorySteps(index, kept_from, index.last);
  SaveHistoryIndex(edit);
  for (uint32_t step = first; step < kept_from; ++step) RemoveStep(edit, step);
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
  AdvanceHistory(edit, made.modified, made.size);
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
      // A journal begun and dropped: the world never saw it; or a step
      // undone whole, its journal closed, before the next.
      legal = (from == EditState::kFill && !journal_open && edit.runs_written == 0) ||
              (from == EditState::kGone && !journal_open && edit.world_synced);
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
               edit.runs_written == 0 && edit.world_synced) ||
              // A redo: the journal of an undone step, checked in its place.
              (from == EditState::kIdle && edit.redoing && journal_open && edit.checked &&
               edit.runs_written == 0 && edit.world_synced && edit.mode == EditMode::kWrite);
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
      edit.state = to;
      edit.undone_from = EditState::kIdle;
      edit.checked = false;
      edit.runs_written = 0;
      return;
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

// The line said, or the run ended with exit 2 when standard output refuses
// it; `done` says what holds all the same.
void SayLine(MessageLine& line, const WorldEdit& edit, std::string_view done) {
  Finish(line);
  if (line.error == 0) return;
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

[[noreturn]] void EndWithLine(MessageLine& line, const WorldEdit& edit, std::string_view done) {
  SayLine(line, edit, done);
  End(kExitDone);
}

// The undone step gives up the journal's name to the step before it.
void StepBack(WorldEdit& edit, uint32_t step) {
  MoveStep(edit, edit.journal_name.data(), StepName(edit, step));
  edit.top = edit.history.first - 1;
  // Moved only once it is found a journal to trust, and done.
  JournalHeader before;
  if (step > edit.history.first && ReadStepHeader(edit, step - 1, OpenMode::kReadOnly, &before)) {
    CloseJournal(edit);
    edit.other_journal = nullptr;
    if (before.state == EditState::kDone &&
        MoveStep(edit, StepName(edit, step - 1), edit.journal_name.data())) {
      edit.top = step - 1;
    }
  }
  SyncFolder(edit, edit.journal_name.data());
}

// Undoes the newest step not undone, completed or interrupted, and says
// so; false when there is none. A dry run checks it and says what it
// would give back.
bool UndoStep(WorldEdit& edit, bool dry_run, bool verbose) {
  JournalHeader header;
  const bool found =
      ReadJournalHeader(edit, dry_run ? OpenMode::kReadOnly : OpenMode::kReadWrite, &header);
  if (!found || header.state == EditState::kFill || header.state == EditState::kGone) {
    if (found) CloseJournal(edit);
    return false;
  }
  if (!MadeForThisWorld(edit, header)) RefuseForeignJournal(edit, kExitRefused, &header);
  edit.header = header;
  edit.undone_from = header.state;
  edit.checked = false;
  edit.runs_written = 0;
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
    if (!dry_run) StepBack(edit, StepOf(header));
    SayLine(line, edit, dry_run ? "" : " holds its bytes from before the edit all the same");
    if (!dry_run) MoveEdit(edit, EditState::kIdle);
    return true;
  }
  if (check.differs) {
    hand_back();
    MessageLine line = ErrorLine(edit.tool);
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
    StepBack(edit, StepOf(header));
    // The time this run's own writes left is the one the next step holds
    // the world to.
    const uint8_t described = g_platform.describe(edit.world, &edit.world_info);
    ActOnSignals(edit);
    if (described != 0) FailWorld(edit, "look at", LastFailure());
  } else {
    CloseJournal(edit);
  }
  MessageLine line{g_platform.stdout_write};
  Add(line, dry_run ? "would restore " : "restored ");
  AddHeldEdit(line, header);
  Add(line, " of ");
  AddWorld(line, edit);
  SayLine(line, edit, dry_run ? "" : " is restored all the same");
  if (!dry_run) MoveEdit(edit, EditState::kIdle);
  return true;
}

// "nothing to undo for W", or to redo, and the way on when there is one.
[[noreturn]] void RefuseNothing(WorldEdit& edit, bool redo) {
  MessageLine line = ErrorLine(edit.tool);
  Add(line, redo ? "nothing to redo for " : "nothing to undo for ");
  AddWorld(line, edit);
  if (!redo && edit.history.last > edit.top && edit.history.last >= edit.history.first) {
    Add(line, "; ");
    AddCommand(line, edit, "kartgrid redo");
    Add(line, " brings back the last step undone");
  }
  Finish(line);
  End(kExitRefused);
}

// Text as a JSON string: quotes, backslashes and control bytes escaped.
void AddJsonString(MessageLine& line, std::string_view text) {
  Add(line, "\"");
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != 0x7F) continue;
    Add(line, text.substr(plain, i - plain));
    constexpr char kDigits[] = "0123456789abcdef";
    const char form[6] = {'\\', 'u', '0', '0', kDigits[byte >> 4], kDigits[byte & 15]};
    Add(line, std::string_view(form, 6));
    plain = i + 1;
  }
  Add(line, text.substr(plain));
  Add(line, "\"");
}

// One step of `kartgrid log`.
void AddLogEntry(MessageLine& line, const HistoryEntry& entry, int64_t position,
                 std::string_view mark, bool json) {
  const std::array<char, 32> time = IsoTime(entry.time);
  const std::string_view command = entry.command.empty() ? "-" : entry.command;
  std::string_view inputs = entry.inputs, name;
  if (!json) {
    // Each row begins its own line, so the last ends where Finish ends it.
    Add(line, "\n");
    Add(line, mark);
    AddDecimal(line, position);
    Add(line, "\t");
    Add(line, time.data());
    Add(line, "\t");
    Add(line, command);
    Add(line, "\t");
    AddDecimal(line, entry.bytes);
    while (NextInput(inputs, &name)) {
      Add(line, "\t");
      Add(line, name);
    }
    return;
  }
  Add(line, "{\"position\": ");
  AddDecimal(line, position);
  Add(line, ", \"step\": ");
  AddDecimal(line, entry.step);
  Add(line, ", \"time\": \"");
  Add(line, time.data());
  Add(line, "\", \"command\": ");
  AddJsonString(line, entry.command);
  Add(line, ", \"bytes\": ");
  AddDecimal(line, entry.bytes);
  Add(line, ", \"size\": ");
  AddDecimal(line, entry.size);
  Add(line, ", \"inputs\": [");
  bool first = true;
  while (NextInput(inputs, &name)) {
    if (!first) Add(line, ", ");
    first = false;
    std::array<char, HistoryIndex::kMostLine> bytes;
    AddJsonString(line, UnescapeName(name, bytes));
  }
  Add(line, "]}");
}

// The rest of the history set aside after WORLD-journal, and said.
[[noreturn]] void ForgetSteps(WorldEdit& edit, bool dry_run) {
  JournalName aside{};
  const int64_t moved = SetStepsAside(edit, dry_run, aside);
  MessageLine line{g_platform.stdout_write};
  Add(line, dry_run ? "would set " : "set ");
  if (moved > 0) {
    AddSteps(line, moved);
    Add(line, " more aside, each as its name and -forgotten, and ");
  }
  AddName(line, edit.history_name.data());
  Add(line, moved > 0 ? " as " : " aside as ");
  AddName(line, aside.data());
  EndWithLine(line, edit, "");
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
  const LimitsRead limits = ReadHistoryLimits();
  if (!limits.bad.empty()) {
    MessageLine line = ErrorLine(tool);
    Add(line, limits.bad);
    Add(line, " is no number of the range it takes; nothing written to ");
    AddName(line, world_name);
    Finish(line);
    End(kExitTrouble);
  }
  edit.limits = limits.limits;
  OpenWorld(edit, world_name, mode, tool);
  RefuseLinkedWorld(edit);
  RefuseUnfinishedEdit(edit);
  SettleHistory(edit, mode == EditMode::kWrite);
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
  edit.header.step = edit.foreign_history ? 1 : edit.top + 1;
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
  TrimHistory(edit);
  const uint8_t closed = g_platform.close(edit.world);
  edit.world = kNoFile;
  if (closed != 0) FailWorld(edit, "close", LastFailure());
}

void RunUndo(const char* world_name, bool dry_run, bool verbose, std::string_view tool,
             int64_t steps) {
  // Cleared whole, so the run's memory is the same whatever the edit's size.
  WorldEdit edit{};
  edit.verbose = verbose;
  OpenWorld(edit, world_name, dry_run ? EditMode::kDryRun : EditMode::kWrite, tool);
  ReadShape(edit);
  const EditState top_state = SettleHistory(edit, !dry_run);
  const bool unfinished = top_state == EditState::kLive || top_state == EditState::kUndo;
  const int64_t kept =
      static_cast<int64_t>(edit.top) - edit.history.first + 1 + (unfinished ? 1 : 0);
  if (steps > 1 && steps > kept) {
    MessageLine line = ErrorLine(tool);
    AddWorld(line, edit);
    Add(line, " has ");
    AddSteps(line, std::max<int64_t>(kept, 0));
    Add(line, " to undo, not ");
    AddDecimal(line, steps);
    Add(line, "; 'kartgrid log ");
    AddWorld(line, edit);
    Add(line, "' lists them");
    Finish(line);
    End(kExitRefused);
  }
  for (int64_t undone = 0; undone < steps; ++undone) {
    if (!UndoStep(edit, dry_run, verbose)) RefuseNothing(edit, false);
    if (dry_run && steps > 1) {
      // Each older step is checked as the one after it is undone.
      MessageLine line{g_platform.stdout_write};
      Add(line, "then ");
      AddSteps(line, steps - 1);
      Add(line, " more, each checked as it comes");
      SayLine(line, edit, "");
      break;
    }
  }
  End(kExitDone);
}

void RunRedo(const char* world_name, bool dry_run, std::string_view tool) {
  WorldEdit edit{};
  OpenWorld(edit, world_name, dry_run ? EditMode::kDryRun : EditMode::kWrite, tool);
  ReadShape(edit);
  const EditState top_state = SettleHistory(edit, !dry_run);
  if (edit.foreign_history) RefuseForeignJournal(edit, kExitRefused);
  if (top_state == EditState::kUndo) {
    // An undo that a stop interrupted is finished first, and alone.
    UndoStep(edit, dry_run, false);
    End(kExitDone);
  }
  const OpenMode mode = dry_run ? OpenMode::kReadOnly : OpenMode::kReadWrite;
  JournalHeader header;
  const uint32_t step = edit.top + 1;
  Expected expected = Expected::kOld;
  if (top_state == EditState::kLive) {
    // An edit or a redo that a stop interrupted: each byte old or new.
    ReadJournalHeader(edit, mode, &header);
    expected = Expected::kOldOrNew;
  } else {
    if (step > edit.history.last || !ReadStepHeader(edit, step, mode, &header)) {
      RefuseNothing(edit, true);
    }
    if (header.state != EditState::kGone || StepOf(header) != step) {
      RefuseWithForget(edit, " is no undone step of the history", kExitTrouble);
    }
  }
  edit.header = header;
  HoldWholeJournal(edit.journal);
  if (edit.journal.error != 0) FailJournal(edit, "read", edit.journal.failure);
  JournalCheck check = CheckJournal(edit, header, expected, false);
  if (check.damaged) RefuseDamaged(edit, check);
  if (check.differs) {
    MessageLine line = ErrorLine(tool);
    AddWorld(line, edit);
    Add(line, " has changed since the step was undone: offset ");
    AddOffset(line, check.offset);
    Add(line, " holds ");
    AddHexByte(line, check.found);
    Add(line, ", not ");
    AddHexByte(line, check.wanted);
    Add(line, "; ");
    AddCommand(line, edit, kForgetCommand);
    Add(line, " sets the history aside");
    EndEdit(edit, line, kExitRefused);
  }
  if (dry_run) {
    CloseJournal(edit);
    MessageLine line{g_platform.stdout_write};
    Add(line, "would write again ");
    AddHeldEdit(line, header);
    Add(line, " of ");
    AddWorld(line, edit);
    EndWithLine(line, edit, "");
  }
  if (top_state != EditState::kLive) {
    // The step takes the journal's name, the one before it its number;
    // then it is opened there and checked again, being another file now.
    CloseJournal(edit);
    if (edit.top >= edit.history.first && edit.top > 0) {
      MoveStep(edit, edit.journal_name.data(), StepName(edit, edit.top));
    }
    MoveStep(edit, StepName(edit, step), edit.journal_name.data());
    SyncFolder(edit, edit.journal_name.data());
    edit.other_journal = nullptr;
    JournalHeader moved;
    ReadJournalHeader(edit, mode, &moved);
    if (EncodeHeader(moved) != EncodeHeader(header)) RefuseChangedJournal(edit);
    HoldWholeJournal(edit.journal);
    if (edit.journal.error != 0) FailJournal(edit, "read", edit.journal.failure);
    check = CheckJournal(edit, header, expected, false);
    if (check.damaged || check.differs) RefuseChangedJournal(edit);
  }
  edit.checked = true;
  edit.redoing = true;
  if (WorldMoved(edit, false)) RefuseMovedWorld(edit);
  MoveEdit(edit, EditState::kLive);
  WriteRuns(edit, Expected::kOldOrNew, false, false);
  SyncWorld(edit);
  ExpectUnchangedWorld(edit, true);
  MoveEdit(edit, EditState::kDone);
  CloseJournal(edit);
  ExpectSameWorld(edit);
  MessageLine line{g_platform.stdout_write};
  Add(line,
      top_state == EditState::kLive ? "finished the interrupted edit: wrote " : "wrote again ");
  AddHeldEdit(line, header);
  Add(line, " of ");
  AddWorld(line, edit);
  EndWithLine(line, edit, " holds the step all the same");
}

void RunLog(const char* world_name, bool json, std::string_view tool) {
  WorldEdit edit{};
  OpenWorld(edit, world_name, EditMode::kDryRun, tool);
  const LimitsRead limits = ReadHistoryLimits();
  if (!limits.bad.empty()) {
    MessageLine line = ErrorLine(tool);
    Add(line, limits.bad);
    Add(line, " is no number of the range it takes");
    Finish(line);
    End(kExitTrouble);
  }
  const EditState top_state = SettleHistory(edit, false);
  if (edit.foreign_history) RefuseForeignJournal(edit, kExitRefused);
  const HistoryIndex& index = edit.history;
  const bool unfinished = top_state == EditState::kLive || top_state == EditState::kUndo;
  const uint32_t newest = unfinished ? edit.top + 1 : edit.top;
  int64_t undoable = 0, undone = 0;
  for (uint32_t step = newest; step >= index.first && step > 0; --step) ++undoable;
  HistoryEntry entry;
  MessageLine line{g_platform.stdout_write};
  // The undone steps listed are those whose journals are still there.
  const auto undone_kept = [&edit](uint32_t step) {
    FileInfo existing;
    return g_platform.describe_name(StepName(edit, step), &existing) == 0;
  };
  for (uint32_t step = newest + 1; step <= index.last; ++step) undone += undone_kept(step);
  const int64_t size = HistorySize(index);
  if (json) {
    Add(line, "{\"world\": ");
    AddJsonString(line, edit.world_name);
    Add(line, ", \"size\": ");
    AddDecimal(line, size);
    Add(line, ", \"dropped\": ");
    AddDecimal(line, index.dropped);
    Add(line, ", \"most_steps\": ");
    AddDecimal(line, limits.limits.steps);
    Add(line, ", \"most_bytes\": ");
    AddDecimal(line, limits.limits.bytes);
    Add(line, ", \"interrupted\": ");
    Add(line, !unfinished ? "null" : top_state == EditState::kLive ? "\"edit\"" : "\"undo\"");
    Add(line, ",\n \"steps\": [");
  } else {
    Add(line, "# ");
    AddName(line, edit.world_name);
    Add(line, ": ");
    AddSteps(line, undoable);
    Add(line, " to undo, ");
    AddDecimal(line, undone);
    Add(line, " to redo, ");
    AddDecimal(line, size);
    Add(line, " bytes of history, ");
    AddSteps(line, index.dropped);
    Add(line, " dropped; kept: the last ");
    AddDecimal(line, limits.limits.steps);
    Add(line, " within ");
    AddDecimal(line, limits.limits.bytes >> 20);
    Add(line, " MiB\n");
    if (unfinished) {
      Add(line, top_state == EditState::kLive
                    ? "# 1 is an interrupted edit: undo restores the world, redo finishes it\n"
                    : "# 1 is an interrupted undo: undo or redo finishes it\n");
    }
    Add(line, "position\ttime\tcommand\tbytes\tinputs");
  }
  int64_t position = 0;
  for (uint32_t step = newest; step >= index.first && step > 0; --step) {
    if (!FindHistoryEntry(index, step, &entry)) entry = {step, 0, "", 0, 0, {}};
    if (json && position > 0) Add(line, ",\n  ");
    AddLogEntry(line, entry, ++position, "", json);
  }
  if (json) {
    Add(line, "],\n \"undone\": [");
  } else if (undone > 0) {
    Add(line, "\n# undone, for kartgrid redo: +1 comes back first");
  }
  position = 0;
  for (uint32_t step = newest + 1; step <= index.last; ++step) {
    if (!undone_kept(step)) continue;
    if (!FindHistoryEntry(index, step, &entry)) entry = {step, 0, "", 0, 0, {}};
    if (json && position > 0) Add(line, ",\n  ");
    AddLogEntry(line, entry, ++position, "+", json);
  }
  if (json) Add(line, "]}");
  EndWithLine(line, edit, "");
}

void RunForget(const char* world_name, bool dry_run, std::string_view tool) {
  WorldEdit edit{};
  OpenWorld(edit, world_name, EditMode::kDryRun, tool);
  // The index is set aside even when it cannot be read, and its steps
  // with it where it can.
  LoadHistoryIndex(edit, true);
  const char* name = edit.journal_name.data();
  const uint8_t opened = g_platform.open_unlinked(name, OpenMode::kReadOnly, &edit.journal.file);
  ActOnSignals(edit);
  if (opened != 0 && LastFailure().reason == Reason::kNoSuchFile && edit.history.found) {
    ForgetSteps(edit, dry_run);
  }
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
  if (!edit.history.found) EndWithLine(line, edit, "");
  SayLine(line, edit, "");
  ForgetSteps(edit, dry_run);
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
