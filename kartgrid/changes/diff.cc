// kartgrid diff: the bytes in which two worlds of the same map size differ,
// one line each in the order of the file, or counted per block. Both worlds
// are read side by side in chunks, so memory stays the same whatever their
// size.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "common/platform.h"
#include "kartgrid/arguments.h"
#include "kartgrid/changes/change_list.h"
#include "kartgrid/kartgrid.h"
#include "kartgrid/messages.h"
#include "kartgrid/text_output.h"
#include "kartgrid/world_file.h"

namespace {

constexpr std::string_view kUsage =
    "kartgrid diff [--block N|all] [--area X,Y,W,H] [--mask HEX] [--format tsv|json]\n"
    "              [--stat] OLD NEW";

constexpr std::string_view kAbout =
    "Usage: kartgrid diff [OPTION]... OLD NEW\n"
    "List the bytes in which the world files OLD and NEW differ, one line each in\n"
    "the order of the file: the file header's bytes by offset, a block header's\n"
    "by block and index, map points by block, x and y; old and new byte in hex.\n"
    "'kartgrid patch' applies the list to a world.\n"
    "\n";

// ReadDiffOptions finds these by their long names through OptionAt, so the order may change
// freely. A long name changed here must be changed there too, or the program does not compile.
constexpr Option kOptions[] = {
    {'b', "block", Value::kBlockOrAll, "only block N (1 to 14), or every byte (the default)"},
    {'a', "area", Value::kArea,
     "only the map points of the W x H area from column X,\n"
     "row Y, in every block compared"},
    {'m', "mask", Value::kMask, "only the bits of HEX (40: the anchor marks)"},
    {'f', "format", Value::kChoice, "tab-separated lines (the default), or JSON", "tsv|json"},
    {0, "stat", Value::kNone, "per block the count of changed points and their box"},
};

constexpr std::string_view kNotes =
    "Worlds of another width or height are not compared; a block that one world\n"
    "alone holds whole is named, not compared.\n"
    "Exit status: 0 the worlds are equal; 1 they differ; 2 trouble.";

constexpr CommandTable kCommand = {
    kUsage, kAbout, kOptions, 25, kNotes, 2, "more than two world files",
};

struct DiffOptions {
  int block = 0;  // 0: all
  // Without a value there is no limit by area; the file header and the block headers are then
  // compared as well.
  std::optional<MapArea> area;
  uint8_t mask = 0xFF;
  bool json = false;
  bool stat = false;
  const char* old_name = nullptr;
  const char* new_name = nullptr;
};

// The name has to be set before OpenDiffWorld, which fills in the file, the shape and the block
// count. The chunk lies inside the struct, so the two worlds together take 128 KiB of buffer.
struct DiffWorld {
  static constexpr size_t kChunkSize = 64 * 1024;
  const char* name = nullptr;
  FileHandle file = kNoFile;
  WorldShape shape;
  int64_t blocks = 0;  // blocks held whole
  std::array<uint8_t, kChunkSize> chunk;
};

// What --stat gathers of the block being compared.
struct BlockStat {
  // Blocks count from 1, so 0 means that none has been gathered yet.
  int64_t block = 0;
  int64_t points = 0, header_bytes = 0;
  // The box of the changed points, both ends included. It means something only while `points` is
  // above 0.
  int64_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

struct DiffState {
  DiffOptions options;
  DiffWorld old_world, new_world;
  // Taken from the old world but used for both, which holds because ExpectSameMap has run before.
  int64_t step = 0;  // from one block to the next
  TextOutput out;
  bool differ = false;
  bool first_item = true;  // of the JSON list
  int64_t file_header_bytes = 0;
  BlockStat stat;
};

DiffOptions ReadDiffOptions(std::span<const char* const> args) {
  const CommandLine line = ReadCommandLine(args, kCommand);
  const OptionValue& area = line.options[OptionAt(kOptions, "area")];
  const OptionValue& mask = line.options[OptionAt(kOptions, "mask")];
  DiffOptions options;
  options.block = line.options[OptionAt(kOptions, "block")].block;
  if (area.given) options.area = area.area;
  // The mask is copied only when given: an absent option leaves 0 in it, and a mask of 0 would
  // hide every difference.
  if (mask.given) options.mask = mask.mask;
  options.json = line.options[OptionAt(kOptions, "format")].word == "json";
  options.stat = line.options[OptionAt(kOptions, "stat")].given;
  options.old_name = line.operands[0];
  options.new_name = line.operands[1];
  // Operand slots start out null, so a null NEW covers a command line with one name as well as one
  // with none.
  if (options.new_name == nullptr) UsageError(kUsage, "diff takes two world files, OLD and NEW");
  return options;
}

void OpenDiffWorld(DiffWorld& world) {
  OpenWorld(world.name, world.file, world.shape);
  // Integer division drops a partial block at the end: 250 bytes after the file header with a step
  // of 100 make 2 blocks.
  world.blocks = (world.shape.length - WorldLayout::kFileHeaderSize) / BlockStep(world.shape);
}

// Must pass before any offset is placed, because the block step and the row width of the old world
// are applied to both files. The lengths may still differ; CompareWorlds deals with that.
void ExpectSameMap(const DiffState& state) {
  const WorldShape& a = state.old_world.shape;
  const WorldShape& b = state.new_world.shape;
  if (a.width == b.width && a.height == b.height) return;
  MessageLine line = ErrorLine(kTool);
  AddName(line, state.old_world.name);
  Add(line, " is a map of ");
  AddSize(line, a.width, a.height);
  Add(line, " points, ");
  AddName(line, state.new_world.name);
  Add(line, " of ");
  AddSize(line, b.width, b.height);
  Add(line, ": worlds of another width or height are not compared");
  EndWith(line, kExitTrouble);
}

WorldSize SizeOf(const WorldShape& shape) { return {shape.width, shape.height, shape.length}; }

// Writes one member without a comma around it; PutHead places those. The name goes out unescaped,
// so it must need no JSON escapes.
void PutJsonSize(TextOutput& out, std::string_view name, const WorldShape& shape) {
  Put(out, "\"");
  Put(out, name);
  Put(out, "\": {\"width\": ");
  PutDecimal(out, shape.width);
  Put(out, ", \"height\": ");
  PutDecimal(out, shape.height);
  Put(out, ", \"size\": ");
  PutDecimal(out, shape.length);
  Put(out, "}");
}

void PutHead(DiffState& state) {
  TextOutput& out = state.out;
  if (!state.options.json) {
    const ChangeListHead head{state.options.mask, SizeOf(state.old_world.shape),
                              SizeOf(state.new_world.shape)};
    PutChangeHead(out, state.options.stat ? kChangeStatMagic : kChangeListMagic, head);
    return;
  }
  // Leaves an object and its list open. The items go through PutItemStart, and RunDiff writes the
  // closing brackets once the last one is out.
  Put(out, "{\"format\": \"");
  Put(out, state.options.stat ? kChangeStatMagic : kChangeListMagic);
  Put(out, "\", \"version\": ");
  PutDecimal(out, kChangeListVersion);
  Put(out, ", \"mask\": \"");
  PutHexByte(out, state.options.mask);
  Put(out, "\",\n ");
  PutJsonSize(out, "old", state.old_world.shape);
  Put(out, ",\n ");
  PutJsonSize(out, "new", state.new_world.shape);
  Put(out, state.options.stat ? ",\n \"blocks\": [" : ",\n \"changes\": [");
}

// Opens the next item of the JSON list.
void PutItemStart(DiffState& state) {
  // The comma goes in front of an item because it is not known whether another will follow.
  // `first_item` also tells RunDiff at the end whether the list stayed empty.
  Put(state.out, state.first_item ? "\n  {" : ",\n  {");
  state.first_item = false;
}

// `first` leaves out the comma, for the field right after an item's opening brace.
void PutJsonField(TextOutput& out, std::string_view name, int64_t value, bool first = false) {
  Put(out, first ? "\"" : ", \"");
  Put(out, name);
  Put(out, "\": ");
  PutDecimal(out, value);
}

void PutJsonChange(DiffState& state, const Change& change) {
  TextOutput& out = state.out;
  PutItemStart(state);
  switch (change.kind) {
    case Change::Kind::kFileHeader:
      PutJsonField(out, "file", change.offset, true);
      break;
    case Change::Kind::kBlockHeader:
      PutJsonField(out, "block", change.block, true);
      PutJsonField(out, "header", change.offset);
      break;
    case Change::Kind::kPoint:
      PutJsonField(out, "block", change.block, true);
      PutJsonField(out, "x", change.x);
      PutJsonField(out, "y", change.y);
      break;
    case Change::Kind::kOnly:
      PutJsonField(out, "block", change.block, true);
      // This kind has no old and new byte, so it closes its item itself and skips the tail below.
      Put(out, change.only_new ? ", \"only\": \"new\"}" : ", \"only\": \"old\"}");
      return;
  }
  Put(out, ", \"old\": \"");
  PutHexByte(out, change.old_value);
  Put(out, "\", \"new\": \"");
  PutHexByte(out, change.new_value);
  Put(out, "\"}");
}

// Any `kind` other than "file" is written as a block header's count; for "file" the block is
// ignored.
void PutStatItem(DiffState& state, std::string_view kind, int64_t block, int64_t count) {
  TextOutput& out = state.out;
  if (state.options.json) {
    PutItemStart(state);
    if (kind == "file") {
      PutJsonField(out, "file_header_bytes", count, true);
    } else {
      PutJsonField(out, "block", block, true);
      PutJsonField(out, "header_bytes", count);
    }
    Put(out, "}");
    return;
  }
  if (kind == "file") {
    Put(out, "file\t");
  } else {
    PutDecimal(out, block);
    Put(out, "\theader\t");
  }
  PutDecimal(out, count);
  PutChar(out, '\n');
}

// The stat of the block just compared, when it changed.
void PutBlockStat(DiffState& state) {
  // Writes up to two items, the header's count before the points, and nothing when both counts are
  // 0. As it clears the stat at the end, calling it again is harmless.
  BlockStat& stat = state.stat;
  TextOutput& out = state.out;
  if (stat.header_bytes > 0) PutStatItem(state, "header", stat.block, stat.header_bytes);
  if (stat.points > 0) {
    // Both ends belong to the box: changed columns 3 to 7 give a width of 7 - 3 + 1 = 5.
    const int64_t width = stat.max_x - stat.min_x + 1, height = stat.max_y - stat.min_y + 1;
    if (state.options.json) {
      PutItemStart(state);
      PutJsonField(out, "block", stat.block, true);
      PutJsonField(out, "points", stat.points);
      PutJsonField(out, "x", stat.min_x);
      PutJsonField(out, "y", stat.min_y);
      PutJsonField(out, "width", width);
      PutJsonField(out, "height", height);
      Put(out, "}");
    } else {
      for (const int64_t value : {stat.block, stat.points, stat.min_x, stat.min_y, width}) {
        PutDecimal(out, value);
        PutChar(out, '\t');
      }
      PutDecimal(out, height);
      PutChar(out, '\n');
    }
  }
  stat = {};
}

// Relies on changes arriving in the order of the file. A block is written out as soon as another
// one begins, so a block that came back later would be listed twice.
void CountChange(DiffState& state, const Change& change) {
  if (change.kind == Change::Kind::kFileHeader) {
    ++state.file_header_bytes;
    return;
  }
  BlockStat& stat = state.stat;
  if (stat.block != change.block) {
    // On the first block the stat is still empty, and this writes nothing.
    PutBlockStat(state);
    stat.block = change.block;
  }
  if (change.kind == Change::Kind::kBlockHeader) {
    ++stat.header_bytes;
    return;
  }
  // The first point sets the whole box; starting from the zeros would stretch it to the map's
  // corner.
  if (stat.points++ == 0) {
    stat.min_x = stat.max_x = change.x;
    stat.min_y = stat.max_y = change.y;
    return;
  }
  stat.min_x = std::min(stat.min_x, change.x);
  stat.max_x = std::max(stat.max_x, change.x);
  // Points come row by row, so y never falls within a block: the newest is the largest and the
  // first remains the smallest. x starts over with each row and needs both comparisons.
  stat.max_y = change.y;
}

// Zeroing the count makes this write at most once, although Emit calls it for every change outside
// the file header.
void PutFileHeaderStat(DiffState& state) {
  if (state.file_header_bytes == 0) return;
  PutStatItem(state, "file", 0, state.file_header_bytes);
  state.file_header_bytes = 0;
}

void Emit(DiffState& state, const Change& change) {
  // Set only for differences that passed the block, area and mask options, so the exit status
  // speaks of what was asked for.
  state.differ = true;
  if (state.options.stat) {
    // The file header comes first in the file, so its count is complete at the first change in a
    // block and goes out ahead of that block's lines.
    if (change.kind != Change::Kind::kFileHeader) PutFileHeaderStat(state);
    CountChange(state, change);
  } else if (state.options.json) {
    PutJsonChange(state, change);
  } else {
    PutChange(state.out, change);
  }
}

// A differing byte at `offset`, placed; those outside the options' block
// or area are left out.
void ReportByte(DiffState& state, int64_t offset, uint8_t old_value, uint8_t new_value) {
  Change change;
  change.old_value = old_value;
  change.new_value = new_value;
  const DiffOptions& options = state.options;
  if (offset < WorldLayout::kFileHeaderSize) {
    // These bytes belong to no block and to no map point, so either option leaves them out.
    if (options.block != 0 || options.area) return;
    change.kind = Change::Kind::kFileHeader;
    change.offset = offset;
    Emit(state, change);
    return;
  }
  const int64_t in_blocks = offset - WorldLayout::kFileHeaderSize;
  // For example, with a step of 116, a 16-byte block header and rows of 10, byte 282 after the
  // file header is in block 282 / 116 + 1 = 3, at 282 % 116 = 50. That is point 50 - 16 = 34, so x
  // is 4 and y is 3.
  change.block = in_blocks / state.step + 1;
  const int64_t in_block = in_blocks % state.step;
  if (in_block < WorldLayout::kBlockHeaderSize) {
    if (options.area) return;
    change.kind = Change::Kind::kBlockHeader;
    change.offset = in_block;
    Emit(state, change);
    return;
  }
  const int64_t point = in_block - WorldLayout::kBlockHeaderSize;
  const int64_t width = RowFields(state.old_world.shape);
  change.kind = Change::Kind::kPoint;
  change.x = point % width;
  change.y = point / width;
  const std::optional<MapArea>& area = options.area;
  // The far edges are excluded: an area at x 10 with width 5 takes columns 10 to 14.
  if (area && (change.x < area->x || change.x >= area->x + area->width || change.y < area->y ||
               change.y >= area->y + area->height)) {
    return;
  }
  Emit(state, change);
}

// `size` must not exceed kChunkSize, the room in the buffer. Signals are looked at before the
// result of the read, so a pending one takes precedence over a read failure.
void ReadChunk(DiffWorld& world, int64_t offset, size_t size) {
  SystemFailure failure;
  const uint8_t read = ReadWorldAt(world.file, offset, {world.chunk.data(), size}, failure);
  StopOnSignal({});
  if (read != 0) CannotUse("read", world.name, failure);
}

// Compares the bytes from `start` to `end`, a chunk at a time, eight bytes
// at a time where they are equal.
void CompareRange(DiffState& state, int64_t start, int64_t end) {
  // The multiplication copies the mask into each of the eight bytes: 40 becomes 4040404040404040.
  // A mask fits one byte, so nothing carries over, and with all bytes alike the machine's byte
  // order does not matter.
  const uint64_t mask = 0x0101010101010101ULL * state.options.mask;
  for (int64_t at = start; at < end;) {
    const auto size =
        static_cast<size_t>(std::min<int64_t>(end - at, int64_t{DiffWorld::kChunkSize}));
    ReadChunk(state.old_world, at, size);
    ReadChunk(state.new_world, at, size);
    const uint8_t* a = state.old_world.chunk.data();
    const uint8_t* b = state.new_world.chunk.data();
    size_t i = 0;
    while (i < size) {
      // Only whole groups of eight are compared at once, so no read passes the end of the chunk's
      // data. For a size of 20 the groups begin at 0 and 8, and bytes 16 to 19 go through the loop
      // below.
      if (i + 8 <= size) {
        uint64_t x = 0, y = 0;
        // memcpy reads the eight bytes without any demand on their alignment.
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (((x ^ y) & mask) == 0) {
          i += 8;
          continue;
        }
      }
      // Reached for a group with a difference or for the last few bytes. After these at most eight
      // bytes the outer loop tries whole groups again.
      const size_t stop = std::min(size, i + 8);
      for (; i < stop; ++i) {
        if (((a[i] ^ b[i]) & state.options.mask) != 0) {
          // The mask decides whether a byte is reported, but the bytes are passed on whole, so the
          // list shows their full values.
          ReportByte(state, at + static_cast<int64_t>(i), a[i], b[i]);
        }
      }
    }
    at += static_cast<int64_t>(size);
    // Once output has failed, reading further is pointless; RunDiff reports the failure after the
    // files are closed.
    if (state.out.error != 0) break;
  }
}

// A block held whole by one world alone: a line of its own, also under
// --stat, after what was counted before it.
void ReportOnly(DiffState& state, int64_t block, bool only_new) {
  // Does not go through Emit, whose CountChange would take this kind for a map point. The area
  // option has no influence here.
  Change change;
  change.kind = Change::Kind::kOnly;
  change.block = block;
  change.only_new = only_new;
  state.differ = true;
  if (state.options.stat) {
    PutFileHeaderStat(state);
    PutBlockStat(state);
  }
  if (state.options.json) {
    PutJsonChange(state, change);
  } else {
    PutChange(state.out, change);
  }
}

// Compares what both worlds hold: the whole file when they are of one size,
// else the header and the blocks both hold whole; names the blocks held by
// one of them alone.
void CompareWorlds(DiffState& state) {
  const DiffWorld& a = state.old_world;
  const DiffWorld& b = state.new_world;
  // Blocks up to `common` are in both files; those after it, up to `more`, are in the longer one
  // alone.
  const int64_t common = std::min(a.blocks, b.blocks);
  const int64_t more = std::max(a.blocks, b.blocks);
  const int block = state.options.block;
  if (block != 0) {
    if (block > more) {
      MessageLine line = ErrorLine(kTool);
      Add(line, "block ");
      AddDecimal(line, block);
      Add(line, " lies past the end of both ");
      AddName(line, a.name);
      Add(line, " and ");
      AddName(line, b.name);
      EndWith(line, kExitTrouble);
    }
    if (block > common) {
      ReportOnly(state, block, b.blocks > a.blocks);
      return;
    }
    // Blocks count from 1, so block 1 starts right after the file header.
    const int64_t start = WorldLayout::kFileHeaderSize + (block - 1) * state.step;
    CompareRange(state, start, start + state.step);
    return;
  }
  // With equal lengths the range reaches the end of the file, including any bytes after the last
  // whole block. Otherwise it stops after the last common block, as beyond it one file may hold
  // only part of a block.
  const int64_t end = a.shape.length == b.shape.length
                          ? a.shape.length
                          : WorldLayout::kFileHeaderSize + common * state.step;
  CompareRange(state, 0, end);
  for (int64_t k = common + 1; k <= more; ++k) ReportOnly(state, k, b.blocks > a.blocks);
  // Two files may differ only in a partial block at the end, for which no line is written; the
  // exit status still has to say that they differ. A run with a single block has returned before
  // this.
  if (a.shape.length != b.shape.length) state.differ = true;
}

}  // namespace

// The order of the steps matters: both worlds must be open before their maps are compared, the
// maps must agree before one step can serve both, and the head must precede the first change.
int RunDiff(std::span<const char* const> args) {
  // Cleared whole, so the run's memory is the same whatever the worlds' size.
  DiffState state{};
  state.options = ReadDiffOptions(args);
  g_platform.install_signals();
  state.old_world.name = state.options.old_name;
  state.new_world.name = state.options.new_name;
  OpenDiffWorld(state.old_world);
  OpenDiffWorld(state.new_world);
  ExpectSameMap(state);
  state.step = BlockStep(state.old_world.shape);
  // Checked before PutHead, so a refused area leaves no begun list behind.
  if (state.options.area && !AreaOnMap(state.old_world.shape, *state.options.area)) {
    MessageLine line = ErrorLine(kTool);
    AddName(line, state.old_world.name);
    Add(line, ": the area does not lie on the map");
    EndWith(line, kExitTrouble);
  }
  PutHead(state);
  CompareWorlds(state);
  // CountChange writes a block only when the next one begins, so the last block is still pending
  // here, and so is the file header's count if no block changed.
  if (state.options.stat) {
    PutFileHeaderStat(state);
    PutBlockStat(state);
  }
  // An empty list closes on the line it was opened on, as "[]}"; otherwise the bracket gets a line
  // of its own.
  if (state.options.json) Put(state.out, state.first_item ? "]}\n" : "\n ]}\n");
  // Must come before the error is tested, since a failure to write the last buffered text shows
  // only now.
  FlushText(state.out);
  g_platform.close(state.old_world.file);
  g_platform.close(state.new_world.file);
  if (state.out.error != 0) {
    MessageLine line = ErrorLine(kTool);
    Add(line, "cannot write to standard output: ");
    AddReason(line, state.out.failure);
    EndWith(line, kExitTrouble);
  }
  return state.differ ? kExitWorldsDiffer : kExitDone;
}
