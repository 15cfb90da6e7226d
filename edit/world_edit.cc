// The checked world write: open and lock, the journal, the preimage check,
// the write, the sync and the undo.
#include "edit/world_edit.h"

#include <algorithm>
#include <cstring>

#include "common/hex_forms.h"
#include "common/message_text.h"
#include "common/run.h"

namespace {

constexpr std::string_view kJournalSuffix = "-journal";
constexpr std::string_view kFillingSuffix = "-journal-new";

[[noreturn]] void End(int code) { EndTool(code); }

void AddWorld(MessageLine& line, const WorldEdit& edit) { AddName(line, edit.world_name); }
// The name of the journal this run works on.
const char* JournalInUse(const WorldEdit& edit) {
  return edit.journal_begun && !edit.journal_in_place ? edit.filling_name.data()
                                                      : edit.journal_name.data();
}

void AddJournal(MessageLine& line, const WorldEdit& edit) { AddName(line, JournalInUse(edit)); }

// What a stop leaves of the world, said with every message once it is open.
void AddProgress(MessageLine& line, const WorldEdit& edit) {
  switch (edit.stage) {
    case EditStage::kChecking:
      Add(line, "; nothing written to ");
      AddWorld(line, edit);
      return;
    case EditStage::kWriting:
      Add(line, "; ");
      AddDecimal(line, edit.runs_written);
      Add(line, " of ");
      AddDecimal(line, edit.header.runs);
      Add(line, edit.header.runs == 1 ? " run" : " runs");
      Add(line, " had been written to ");
      AddWorld(line, edit);
      Add(line, "; '");
      Add(line, UndoCommand(edit.tool));
      Add(line, " ");
      AddWorld(line, edit);
      Add(line, "' restores it");
      return;
    case EditStage::kWritten:
      Add(line, "; the edit is in ");
      AddWorld(line, edit);
      Add(line, ", and '");
      Add(line, UndoCommand(edit.tool));
      Add(line, " ");
      AddWorld(line, edit);
      Add(line, "' takes it back");
      return;
  }
}

// The journal of an edit that wrote nothing to the world is of no use.
void DropUnusedJournal(WorldEdit& edit) {
  if (!edit.journal_begun || edit.stage != EditStage::kChecking) return;
  g_platform.close(edit.journal.file);
  edit.journal.file = kNoFile;
  g_platform.remove(JournalInUse(edit));
  edit.journal_begun = false;
}

// What was written before a stop reaches the disk all the same.
void SyncWhatWasWritten(const WorldEdit& edit) {
  if (edit.stage == EditStage::kWriting && edit.runs_written > 0) g_platform.sync(edit.world);
}

[[noreturn]] void FailWorld(WorldEdit& edit, std::string_view doing, SystemFailure failure) {
  FailEdit(edit, doing, edit.world_name, failure);
}

[[noreturn]] void FailJournal(WorldEdit& edit, std::string_view doing, SystemFailure failure) {
  FailEdit(edit, doing, JournalInUse(edit), failure);
}

SystemFailure LastFailure() { return g_platform.last_failure(); }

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
    if (edit.stage == EditStage::kWritten) {
      // The edit is whole, in the file the name no longer leads to.
      Add(line, ": the edit went to the file it replaced");
      Finish(line);
      End(kExitTrouble);
    }
    EndEdit(edit, line, kExitTrouble);
  }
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

void SetJournalState(WorldEdit& edit, JournalState state) {
  const std::array<uint8_t, 4> tag = StateTag(state);
  WriteJournalAt(edit, kJournalStateOffset, tag);
  SyncJournal(edit);
  edit.header.state = state;
}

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

// Made by this run under a name of its own, never through a link; one left
// there by a stop while it was filled never went live, and goes.
void BeginJournal(WorldEdit& edit) {
  const char* name = edit.filling_name.data();
  FileInfo existing;
  if (g_platform.describe_name(name, &existing) == 0) {
    const uint8_t removed = g_platform.remove(name);
    ActOnSignals(edit);
    if (removed != 0) FailEdit(edit, "remove", name, LastFailure());
  } else if (LastFailure().reason != Reason::kNoSuchFile) {
    FailEdit(edit, "look at", name, LastFailure());
  }
  const uint8_t created = g_platform.create_new(name, &edit.journal.file);
  edit.journal_begun = created == 0;
  ActOnSignals(edit);
  if (created != 0) FailEdit(edit, "create", name, LastFailure());
  edit.header = {};
  edit.header.world = edit.world_info;
  // The magic and the state first, so a stop in what follows leaves a
  // journal that says it never went live.
  WriteJournalAt(edit, 0, EncodeHeader(edit.header));
  edit.journal.position = kJournalHeaderSize;
  edit.journal.used = 0;
  edit.journal.checksum = kChecksumStart;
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
};

// The first byte of a run that does not hold what `expected` allows, or -1;
// counts the run as written when every byte holds its new value.
int64_t CheckRunInWorld(WorldEdit& edit, const JournalRecord& record, Expected expected,
                        bool report, JournalCheck& check) {
  const auto size = static_cast<int64_t>(record.old_bytes.size());
  bool all_new = true;
  for (int64_t i = 0; i < size;) {
    const std::span<const uint8_t> world = CurrentBytes(edit, record.offset + i);
    if (world.empty()) FailWorld(edit, "read", {Reason::kEndOfFile, 0});
    const size_t take = std::min(world.size(), static_cast<size_t>(size - i));
    for (size_t k = 0; k < take; ++k) {
      const auto at = static_cast<size_t>(i) + k;
      const uint8_t now = world[k], old_value = record.old_bytes[at],
                    new_value = record.new_bytes[at];
      all_new = all_new && now == new_value;
      const bool fits = expected == Expected::kOld   ? now == old_value
                        : expected == Expected::kNew ? now == new_value
                                                     : now == old_value || now == new_value;
      const int64_t offset = record.offset + static_cast<int64_t>(at);
      if (!fits) {
        check.found = now;
        check.wanted = expected == Expected::kOld ? old_value : new_value;
        check.either = expected == Expected::kOldOrNew;
        check.other = old_value;
        return offset;
      }
      if (report && now != old_value) ReportChangedByte(edit, offset, now, old_value);
    }
    i += static_cast<int64_t>(take);
  }
  if (all_new) ++check.runs_new;
  return -1;
}

// Reads the journal whole, checking its form, its checksum and every run's
// bytes in the world against `expected`. After the first difference the
// rest is only read for the checksum: a damaged journal is named as such,
// never as a world that changed.
JournalCheck CheckJournal(WorldEdit& edit, const JournalHeader& header, Expected expected,
                          bool report) {
  JournalCheck check;
  StartReading(edit.journal);
  ForgetWorldBytes(edit.reader);
  JournalRecord record;
  bool cut = false;
  int64_t runs = 0, bytes = 0, last = -1;
  while (NextRecord(edit.journal, &record, &cut)) {
    ActOnSignals(edit);
    const auto size = static_cast<int64_t>(record.old_bytes.size());
    if (record.offset <= last || record.offset > header.world.size - size) {
      check.damaged = true;
      check.damage = "a run out of order or past the world's end";
      return check;
    }
    ++runs;
    bytes += size;
    last = record.offset + size - 1;
    if (check.differs) continue;
    const int64_t differs = CheckRunInWorld(edit, record, expected, report, check);
    if (differs >= 0) {
      check.differs = true;
      check.offset = differs;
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

// Writes each run's new bytes, or its old ones for an undo.
void WriteRuns(WorldEdit& edit, bool old_values) {
  StartReading(edit.journal);
  JournalRecord record;
  bool cut = false;
  edit.runs_written = 0;
  while (NextRecord(edit.journal, &record, &cut)) {
    const uint8_t written = g_platform.write_at(edit.world, record.offset,
                                                old_values ? record.old_bytes : record.new_bytes);
    if (written != 0) FailWorld(edit, "write", LastFailure());
    ++edit.runs_written;
    ActOnSignals(edit);
  }
  if (edit.journal.error != 0) FailJournal(edit, "read", edit.journal.failure);
  // Read and checked whole a moment ago: a journal that now reads otherwise
  // is failing under the run.
  if (cut || edit.runs_written != edit.header.runs) {
    FailJournal(edit, "read", {Reason::kInputOutput, 0});
  }
}

void SyncWorld(WorldEdit& edit) {
  const uint8_t synced = g_platform.sync(edit.world);
  ActOnSignals(edit);
  if (synced != 0) FailWorld(edit, "sync", LastFailure());
}

bool MakeName(JournalName& name, const char* world_name, std::string_view suffix) {
  const size_t length = std::strlen(world_name);
  if (length + suffix.size() >= name.size()) return false;
  std::memcpy(name.data(), world_name, length);
  std::memcpy(name.data() + length, suffix.data(), suffix.size());
  name[length + suffix.size()] = '\0';
  return true;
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

// Opens the world and takes its lock; nothing is known of it yet.
void OpenWorld(WorldEdit& edit, const char* world_name, EditMode mode, std::string_view tool) {
  edit.tool = tool;
  edit.world_name = world_name;
  edit.mode = mode;
  if (!MakeName(edit.journal_name, world_name, kJournalSuffix) ||
      !MakeName(edit.filling_name, world_name, kFillingSuffix)) {
    FailEdit(edit, "open", world_name, {Reason::kNameTooLong, 0});
  }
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
  edit.reader.file = edit.world;
  edit.reader.length = edit.world_info.size;
}

[[noreturn]] void JournalRefused(WorldEdit& edit, std::string_view why) {
  MessageLine line = ErrorLine(edit.tool);
  AddJournal(line, edit);
  Add(line, why);
  EndEdit(edit, line, kExitTrouble);
}

// Reads the journal's header; false when there is none.
bool ReadJournalHeader(WorldEdit& edit, OpenMode mode, JournalHeader* header) {
  const char* name = edit.journal_name.data();
  const uint8_t opened = g_platform.open_regular(name, mode, &edit.journal.file);
  ActOnSignals(edit);
  if (opened != 0) {
    if (LastFailure().reason == Reason::kNoSuchFile) return false;
    FailJournal(edit, "open", LastFailure());
  }
  std::array<uint8_t, kJournalHeaderSize> bytes{};
  size_t size = 0;
  while (size < bytes.size()) {
    size_t got = 0;
    const uint8_t read = g_platform.read_at(edit.journal.file, static_cast<int64_t>(size),
                                            {bytes.data() + size, bytes.size() - size}, &got);
    ActOnSignals(edit);
    if (read != 0) FailJournal(edit, "read", LastFailure());
    if (got == 0) break;
    size += got;
  }
  switch (DecodeHeader({bytes.data(), size}, header)) {
    case HeaderFault::kNone:
      return true;
    case HeaderFault::kEmpty:
      // Left by a stop as it was made: the world never saw it.
      header->state = JournalState::kFilling;
      return true;
    case HeaderFault::kForeign:
      JournalRefused(edit, " is not an edit journal; move it away to edit the world beside it");
    case HeaderFault::kDamaged:
      break;
  }
  JournalRefused(edit, " is damaged: its header cannot be read");
}

void CloseJournal(WorldEdit& edit) {
  const uint8_t closed = g_platform.close(edit.journal.file);
  edit.journal.file = kNoFile;
  ActOnSignals(edit);
  if (closed != 0) FailJournal(edit, "close", LastFailure());
}

// The journal, complete and synced, takes the last edit's place in one
// step; opened again under its name, as not every system renames a file
// that is open.
void PutJournalInPlace(WorldEdit& edit) {
  CloseJournal(edit);
  const uint8_t renamed = g_platform.rename(edit.filling_name.data(), edit.journal_name.data());
  edit.journal_in_place = renamed == 0;
  ActOnSignals(edit);
  if (renamed != 0) FailEdit(edit, "rename", edit.filling_name.data(), LastFailure());
  const uint8_t kept = g_platform.sync_folder(edit.journal_name.data());
  ActOnSignals(edit);
  if (kept != 0) FailJournal(edit, "sync the folder of", LastFailure());
  const uint8_t opened =
      g_platform.open_regular(edit.journal_name.data(), OpenMode::kReadWrite, &edit.journal.file);
  ActOnSignals(edit);
  if (opened != 0) FailJournal(edit, "open", LastFailure());
}

[[noreturn]] void RefuseDamaged(WorldEdit& edit, const JournalCheck& check) {
  MessageLine line = ErrorLine(edit.tool);
  AddJournal(line, edit);
  Add(line, " is damaged: ");
  Add(line, check.damage);
  EndEdit(edit, line, kExitTrouble);
}

// An edit that went live and did not end is left to be undone first.
void RefuseUnfinishedEdit(WorldEdit& edit) {
  JournalHeader header;
  if (!ReadJournalHeader(edit, OpenMode::kReadOnly, &header)) return;
  if (header.state == JournalState::kLive || header.state == JournalState::kUndoing) {
    const JournalCheck check = CheckJournal(edit, header, Expected::kOldOrNew, false);
    if (check.damaged) RefuseDamaged(edit, check);
    MessageLine line = ErrorLine(edit.tool);
    AddWorld(line, edit);
    if (header.state == JournalState::kUndoing) {
      Add(line, " has an unfinished undo");
    } else {
      Add(line, " has an unfinished edit");
    }
    if (!check.damaged && !check.differs && SameFile(header.world, edit.world_info)) {
      Add(line, " (");
      AddDecimal(line, check.runs_new);
      Add(line, " of ");
      AddDecimal(line, header.runs);
      Add(line, header.runs == 1 ? " run" : " runs");
      Add(line, " written)");
    }
    Add(line, "; '");
    Add(line, UndoCommand(edit.tool));
    Add(line, " ");
    AddWorld(line, edit);
    Add(line, "' restores the world as it was before it");
    EndEdit(edit, line, kExitTrouble);
  }
  CloseJournal(edit);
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
  RefuseUnfinishedEdit(edit);
  ReadShape(edit);
}

std::span<const uint8_t> CurrentBytes(WorldEdit& edit, int64_t offset) {
  const std::span<const uint8_t> bytes = WorldBytes(edit.reader, offset);
  if (edit.reader.error != 0) FailWorld(edit, "read", edit.reader.failure);
  return bytes;
}

void RecordChange(WorldEdit& edit, int64_t offset, uint8_t old_value, uint8_t new_value) {
  if (edit.mode == EditMode::kWrite && !edit.journal_begun) BeginJournal(edit);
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
  FlushJournal(edit.journal);
  if (edit.journal.error != 0) FailJournal(edit, "write", edit.journal.failure);
  // Complete and live in one write: until the first byte of the world is
  // written, every byte of it still holds its old value, which an undo of
  // a live journal takes as it is.
  edit.header.state = JournalState::kLive;
  edit.header.checksum = JournalChecksum(edit.header, edit.journal.checksum);
  WriteJournalAt(edit, 0, EncodeHeader(edit.header));
  SyncJournal(edit);
  PutJournalInPlace(edit);
  ExpectSameWorld(edit);
  // The journal read back is what the write pass writes: checked whole, and
  // against the world's bytes as they are now.
  const JournalCheck check = CheckJournal(edit, edit.header, Expected::kOld, false);
  if (check.damaged) FailJournal(edit, "read back", {Reason::kInputOutput, 0});
  if (check.differs) {
    MessageLine line = ErrorLine(edit.tool);
    AddWorld(line, edit);
    Add(line, " changed after it was read: offset ");
    AddOffset(line, check.offset);
    Add(line, " holds ");
    AddHexByte(line, check.found);
    Add(line, ", not ");
    AddHexByte(line, check.wanted);
    EndEdit(edit, line, kExitTrouble);
  }
  edit.stage = EditStage::kWriting;
  WriteRuns(edit, false);
  SyncWorld(edit);
  SetJournalState(edit, JournalState::kDone);
  edit.stage = EditStage::kWritten;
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
  if (!found || header.state == JournalState::kFilling || header.state == JournalState::kUndone) {
    MessageLine line = ErrorLine(tool);
    Add(line, "nothing to undo for ");
    AddWorld(line, edit);
    Finish(line);
    End(kExitRefused);
  }
  if (!SameFile(header.world, edit.world_info) || header.world.size != edit.world_info.size) {
    MessageLine line = ErrorLine(tool);
    AddJournal(line, edit);
    Add(line, " was made for another file than ");
    AddWorld(line, edit);
    Add(line, " is now; nothing written");
    Finish(line);
    End(kExitRefused);
  }
  edit.header = header;
  // A completed edit is taken back only while the world holds all of it;
  // an interrupted one, or an undo of it, left each byte old or new.
  const Expected expected =
      header.state == JournalState::kDone ? Expected::kNew : Expected::kOldOrNew;
  const JournalCheck check = CheckJournal(edit, header, expected, verbose);
  if (check.damaged) RefuseDamaged(edit, check);
  if (check.differs) {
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
    EndEdit(edit, line, kExitRefused);
  }
  if (!dry_run) {
    SetJournalState(edit, JournalState::kUndoing);
    edit.stage = EditStage::kWriting;
    WriteRuns(edit, true);
    SyncWorld(edit);
    SetJournalState(edit, JournalState::kUndone);
    CloseJournal(edit);
    ExpectSameWorld(edit);
  }
  MessageLine line{g_platform.stdout_write};
  Add(line, dry_run ? "would restore " : "restored ");
  AddBytes(line, header.bytes);
  Add(line, " in ");
  AddDecimal(line, header.runs);
  Add(line, header.runs == 1 ? " run" : " runs");
  AddRange(line, header.first, header.last);
  Add(line, " of ");
  AddWorld(line, edit);
  Finish(line);
  edit.stage = EditStage::kChecking;
  if (line.error != 0) {
    MessageLine problem = ErrorLine(tool);
    Add(problem, "cannot write to standard output: ");
    AddReason(problem, g_platform.last_failure());
    if (!dry_run) {
      Add(problem, "; ");
      AddWorld(problem, edit);
      Add(problem, " is restored all the same");
    }
    Finish(problem);
    End(kExitTrouble);
  }
  End(kExitDone);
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
