// kartgrid patch: a change list of kartgrid diff applied to a world through
// the checked world write. Each line is checked as it is read (its form,
// its place in the world, its order, the world's byte against its old
// value) and its change put into the edit's journal; the first refusal
// abandons the edit, so a list made against another world is never half
// applied.
#include "common/hex_forms.h"
#include "common/platform.h"
#include "edit/world_edit.h"
#include "kartgrid/arguments.h"
#include "kartgrid/changes/change_list.h"
#include "kartgrid/changes/text_lines.h"
#include "kartgrid/kartgrid.h"
#include "kartgrid/messages.h"
#include "kartgrid/picture_file.h"

namespace {

// Turns a change list into one journaled edit of a world file. RunPatch opens the list, then the
// world, and calls CheckHead before any other line is read, because the head holds the mask that
// the later lines rely on. ApplyLine then takes the remaining lines one by one: OffsetOf turns a
// line's place into a file offset, the byte there is compared, and the new value is recorded in
// the edit. PatchState carries the edit, the head and the line counter between these steps.
// Refusals end the run from inside the helpers, so code after a check may rely on it.
constexpr std::string_view kUsage = "kartgrid patch [-n] [-v] [--reverse] WORLD CHANGES";

constexpr std::string_view kAbout =
    "Usage: kartgrid patch [OPTION]... WORLD CHANGES\n"
    "Apply the change list CHANGES, as 'kartgrid diff OLD NEW' writes it, to the\n"
    "world file WORLD: each listed byte is given its new value. WORLD must be of\n"
    "OLD's width, height and size and hold every listed byte's old value; the\n"
    "whole list is checked first, and if a line is refused nothing is written.\n"
    "\n";

constexpr Option kOptions[] = {
    {'n', "dry-run", Value::kNone, "check everything and show what would change"},
    {'v', "verbose", Value::kNone, "one line for each byte changed"},
    {'R', "reverse", Value::kNone, "give each byte its old value back (WORLD as NEW was)"},
};

constexpr std::string_view kNotes =
    "A list made with --mask changes only the bits of its mask. 'kartgrid undo\n"
    "WORLD' takes the patch back.\n"
    "Exit status: 0 done; 1 the list was refused and nothing was written; 2 a\n"
    "usage error, or a file that could not be used.";

constexpr CommandTable kCommand = {
    kUsage, kAbout, kOptions, 17, kNotes, 2, "more than one change list",
};

struct PatchOptions {
  bool dry_run = false;
  bool verbose = false;
  bool reverse = false;
  const char* world_name = nullptr;
  const char* changes_name = nullptr;  // a regular file, or "-"
};

struct PatchState {
  PatchOptions options;
  std::string_view shown;  // the change list's name in messages
  WorldEdit edit;
  FileHandle changes = kNoFile;
  TextLines lines;
  ChangeListHead head;
  // -1 lies before every file offset, so a first change at offset 0 passes both the duplicate and
  // the order check in ApplyLine.
  int64_t last = -1;  // offset of the byte last changed
  SourceChanges changed;
};

PatchOptions ReadPatchOptions(std::span<const char* const> args) {
  const CommandLine line = ReadCommandLine(args, kCommand);
  PatchOptions options;
  options.dry_run = line.options[OptionAt(kOptions, "dry-run")].given;
  options.verbose = line.options[OptionAt(kOptions, "verbose")].given;
  options.reverse = line.options[OptionAt(kOptions, "reverse")].given;
  options.world_name = line.operands[0];
  options.changes_name = line.operands[1];
  if (options.world_name == nullptr) UsageError(kUsage, "no world file named");
  if (options.changes_name == nullptr) UsageError(kUsage, "no change list named");
  return options;
}

// "CHANGES:LINE:COLUMN: " begun on a line of standard error.
MessageLine RefusalAt(const PatchState& state, size_t column) {
  // The number shown is that of the line last read, so a refusal must be built before the next
  // ReadLine or it would point at the wrong line.
  MessageLine line = ErrorLine(kTool);
  AddName(line, state.shown);
  Add(line, ":");
  AddDecimal(line, state.lines.number);
  Add(line, ":");
  AddDecimal(line, static_cast<int64_t>(column));
  Add(line, ": ");
  return line;
}

// The edit is abandoned before EndEdit ends the run with the refused status, so changes recorded
// by earlier lines are dropped along with the bad one.
[[noreturn]] void Refuse(PatchState& state, MessageLine& line) {
  AbandonEdit(state.edit);
  EndEdit(state.edit, line, kExitRefused);
}

[[noreturn]] void RefuseLine(PatchState& state, size_t column, std::string_view reason) {
  MessageLine line = RefusalAt(state, column);
  Add(line, reason);
  Refuse(state, line);
}

// The next line, or false at the end of the list.
bool ReadLine(PatchState& state, std::string_view& line) {
  // The view may point into the input's buffer and holds only until the next call. The kTooLong
  // case needs no break because RefuseLine does not return.
  switch (NextLine(state.lines, line)) {
    case LineRead::kLine:
      ActOnSignals(state.edit);
      return true;
    case LineRead::kEnd:
      return false;
    case LineRead::kTooLong:
      RefuseLine(state, 1, "a line longer than any change list holds");
    case LineRead::kFailed:
      break;
  }
  ActOnSignals(state.edit);
  FailEdit(state.edit, "read", state.shown, state.lines.input.failure);
}

// "W x H points, L bytes".
void AddWorldSize(MessageLine& line, const WorldSize& size) {
  AddSize(line, size.width, size.height);
  Add(line, " points, ");
  AddDecimal(line, size.size);
  Add(line, " bytes");
}

// The list's first line, and the world against it.
void CheckHead(PatchState& state) {
  std::string_view text;
  if (!ReadLine(state, text)) {
    MessageLine line = ErrorLine(kTool);
    AddName(line, state.shown);
    Add(line, ": empty, not a change list of kartgrid diff");
    Refuse(state, line);
  }
  LineFault fault;
  if (!ReadChangeHead(text, state.head, fault))
    RefuseLine(state, fault.column, fault.reason.view());
  const ChangeListHead& head = state.head;
  // Equal shapes are what makes a byte-by-byte patch possible. Past this check old_world and
  // new_world hold the same numbers, so the choice of `wanted` only says which side the world
  // stands for.
  if (head.old_world.size != head.new_world.size || head.old_world.width != head.new_world.width ||
      head.old_world.height != head.new_world.height) {
    RefuseLine(state, 1,
               "the list is of two worlds of another size: a patch changes bytes, never a "
               "world's size");
  }
  const WorldSize& wanted = state.options.reverse ? head.new_world : head.old_world;
  const WorldShape& shape = state.edit.shape;
  // The length is compared as well as the width and height, since two files with the same map size
  // may hold a different number of blocks.
  if (shape.width == wanted.width && shape.height == wanted.height && shape.length == wanted.size) {
    return;
  }
  MessageLine line = RefusalAt(state, 1);
  Add(line, "the list is for a world of ");
  AddWorldSize(line, wanted);
  Add(line, "; ");
  AddName(line, state.options.world_name);
  Add(line, " is of ");
  AddWorldSize(line, {shape.width, shape.height, shape.length});
  Refuse(state, line);
}

// The offset of the byte a line changes; refuses a place off the world.
int64_t OffsetOf(PatchState& state, const Change& change) {
  const WorldShape& shape = state.edit.shape;
  if (change.kind == Change::Kind::kFileHeader) {
    // The map's size cannot be patched: every block would move.
    if (change.offset >= WorldLayout::kWidthOffset) {
      MessageLine line = RefusalAt(state, change.offset_column);
      Add(line, "offset ");
      AddDecimal(line, change.offset);
      Add(line, change.offset < WorldLayout::kHeightOffset ? " is the map's width"
                                                           : " is the map's height");
      Add(line, ", which cannot be changed, as every block would move");
      Refuse(state, line);
    }
    if (change.offset < shape.length) return change.offset;
    MessageLine line = RefusalAt(state, change.offset_column);
    Add(line, "offset ");
    AddDecimal(line, change.offset);
    Add(line, " lies past the end of ");
    AddName(line, state.options.world_name);
    Refuse(state, line);
  }
  // Without this check an x past the row's end would land on a point of the next row, as y *
  // RowFields + x would still be a plausible offset. When both coordinates are off, the message
  // points at x.
  if (change.kind == Change::Kind::kPoint &&
      (change.x >= RowFields(shape) || change.y >= MatrixRows(shape))) {
    MessageLine line =
        RefusalAt(state, change.x >= RowFields(shape) ? change.x_column : change.y_column);
    Add(line, "the point (");
    AddDecimal(line, change.x);
    Add(line, ", ");
    AddDecimal(line, change.y);
    Add(line, ") lies off the map of ");
    AddSize(line, shape.width, shape.height);
    Refuse(state, line);
  }
  const int64_t step = BlockStep(shape);
  // Counts from the start of the block. A header byte keeps its own offset, while a point comes
  // after the block header: with rows of 10 fields, x 3 and y 2 give the header size plus 23.
  const int64_t in_block =
      change.kind == Change::Kind::kBlockHeader
          ? change.offset
          : WorldLayout::kBlockHeaderSize + change.y * RowFields(shape) + change.x;
  const int64_t room = shape.length - WorldLayout::kFileHeaderSize;
  // The division comes first so that the product cannot grow past `room`. With a step of 100 and
  // 250 bytes of room, block 4 is refused by 3 > 2 without multiplying; block 3 starts at 200 and
  // leaves in_block up to 49.
  if (change.block - 1 > room / step || (change.block - 1) * step + in_block >= room) {
    MessageLine line = RefusalAt(state, 1);
    Add(line, "block ");
    AddDecimal(line, change.block);
    Add(line, " lies past the end of ");
    AddName(line, state.options.world_name);
    Refuse(state, line);
  }
  return WorldLayout::kFileHeaderSize + (change.block - 1) * step + in_block;
}

void AddHexByte(MessageLine& line, uint8_t value) { Add(line, AsView(HexByte(value))); }

// The checks go from the line alone to its place and then to the world's byte. RecordChange comes
// after them all, so a refused line adds neither a journal entry nor a count.
void ApplyLine(PatchState& state, std::string_view text) {
  Change change;
  LineFault fault;
  if (!ReadChange(text, change, fault)) RefuseLine(state, fault.column, fault.reason.view());
  if (change.kind == Change::Kind::kOnly) {
    RefuseLine(state, 1,
               "a block that one world alone holds: a patch never changes a world's size");
  }
  const uint8_t mask = state.head.mask;
  const uint8_t expected = state.options.reverse ? change.new_value : change.old_value;
  const uint8_t target = state.options.reverse ? change.old_value : change.new_value;
  // Only differences under the mask count: with mask 0x40, a line from 0x01 to 0x03 is refused, as
  // the bit that differs is 0x02.
  if (((expected ^ target) & mask) == 0) RefuseLine(state, 1, "the line changes nothing");
  const int64_t offset = OffsetOf(state, change);
  // Offsets must rise strictly. After a change at 500, another 500 is a duplicate, 499 is out of
  // order and 501 goes on, so no byte is recorded twice.
  if (offset == state.last) RefuseLine(state, 1, "a byte that an earlier line changes already");
  if (offset < state.last) {
    RefuseLine(state, 1, "out of order: the lines of a change list follow the file's order");
  }
  const std::span<const uint8_t> bytes = CurrentBytes(state.edit, offset);
  if (bytes.empty())
    FailEdit(state.edit, "read", state.options.world_name, {Reason::kEndOfFile, 0});
  const uint8_t current = bytes[0];
  if (((current ^ expected) & mask) != 0) {
    MessageLine line = RefusalAt(state, 1);
    AddName(line, state.options.world_name);
    Add(line, " holds ");
    AddHexByte(line, current);
    Add(line, " there, not ");
    AddHexByte(line, expected);
    if (mask != 0xFF) {
      Add(line, " under mask ");
      AddHexByte(line, mask);
    }
    Add(line, state.options.reverse ? " (the list's new byte)" : " (the list's old byte)");
    Refuse(state, line);
  }
  // Bits outside the mask come from the world, bits under it from the target. With mask 0x40, a
  // current byte of 0x43 and a line from 0x41 to 0x01, the comparison above passes because only
  // 0x02 differs, and 0x03 is written.
  const auto written = static_cast<uint8_t>((current & ~mask) | (target & mask));
  RecordChange(state.edit, offset, current, written);
  state.last = offset;
  // The old count is tested before it is raised, so `first` is set once; `last` follows each line
  // and, as offsets rise, ends as the highest.
  if (state.changed.bytes++ == 0) state.changed.first = offset;
  state.changed.last = offset;
}

}  // namespace

int RunPatch(std::span<const char* const> args) {
  // Cleared whole, so the run's memory is the same whatever the list's size.
  PatchState state{};
  state.options = ReadPatchOptions(args);
  g_platform.install_signals();
  const char* changes_name = state.options.changes_name;
  state.shown = InputName(changes_name);
  const uint8_t opened = OpenInput(changes_name, &state.changes);
  // Fetched before StopOnSignal so that nothing run in between can replace it. The signal is
  // looked at before the result, so an interrupted open can end as a signal and not as a failed
  // open.
  const SystemFailure failure = g_platform.last_failure();
  StopOnSignal({});
  if (opened != 0) CannotUse("open", state.shown, failure, "; nothing written");
  StartLines(state.lines, state.changes);
  WorldEdit& edit = state.edit;
  edit.verbose = state.options.verbose;
  OpenEdit(edit, state.options.world_name,
           state.options.dry_run ? EditMode::kDryRun : EditMode::kWrite, kTool);
  // Needs both steps above: StartLines for the first line, and OpenEdit for the shape the head is
  // compared with.
  CheckHead(state);
  std::string_view line;
  while (ReadLine(state, line)) ApplyLine(state, line);
  // Reached only when the list has ended normally, as a refusal or a failed read has ended the run
  // before; the commit below therefore covers the whole list.
  CloseInput(changes_name, state.changes);
  edit.command = state.options.reverse ? "kartgrid patch -R" : "kartgrid patch";
  edit.inputs = {&state.options.changes_name, 1};
  CommitEdit(edit);
  uint8_t output_error = 0;
  if (state.changed.bytes > 0) {
    output_error = ReportSource(state.shown, state.changed, state.options.dry_run);
  }
  const uint8_t total = ReportTotal(state.changed.bytes, state.changed.bytes > 0 ? 1 : 0, 1,
                                    "change list", state.options.dry_run);
  EndAfterReport(edit, output_error != 0 ? output_error : total);
}
