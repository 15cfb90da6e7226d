// Where the map points of each block lie, and reading them.
#include "kartgrid/world_file.h"

#include "common/world_layout.h"
#include "kartgrid/messages.h"

// Turns block numbers and map coordinates into file offsets, and reads a world's bytes and
// dimensions through g_platform. OpenWorld comes first: it has ReadWorldShape fill the shape that
// the offset and area functions then work from. The two read functions hand an error number and
// its failure back to their caller, while OpenWorld and AreaToShow report a problem themselves.
int64_t BlockDataStart(const WorldShape& map, int block) {
  const int64_t cells = int64_t{map.width} * map.height;
  // Blocks count from 1. On a 5 x 3 map with 16-byte block headers, block 2 starts at 2352 + 31 +
  // 16 = 2399.
  return WorldLayout::kFileHeaderSize + (block - 1) * (WorldLayout::kBlockHeaderSize + cells) +
         WorldLayout::kBlockHeaderSize;
}

bool BlockInFile(const WorldShape& map, int block) {
  // The sum is one past the last point, so a file ending exactly there still holds the block.
  return BlockDataStart(map, block) + int64_t{map.width} * map.height <= map.length;
}

// Points lie row by row; x and y are not checked here.
int64_t PointOffsetOf(const WorldShape& map, int block, int32_t x, int32_t y) {
  return BlockDataStart(map, block) + int64_t{y} * map.width + x;
}

// The sums are widened to 64 bits so that a large x plus width cannot overflow and pass.
bool AreaOnMap(const WorldShape& map, const MapArea& area) {
  return area.width > 0 && area.height > 0 && area.x >= 0 && area.y >= 0 &&
         int64_t{area.x} + area.width <= map.width && int64_t{area.y} + area.height <= map.height;
}

uint8_t ReadWorldAt(FileHandle world, int64_t offset, std::span<uint8_t> into,
                    SystemFailure& failure) {
  // A read may deliver only part, so the rest is asked for at the advanced offset.
  while (!into.empty()) {
    size_t got = 0;
    const uint8_t error = g_platform.read_at(world, offset, into, &got);
    if (error != 0) {
      failure = g_platform.last_failure();
      return error;
    }
    // Without this stop, a read at the file's end would repeat forever.
    if (got == 0) {
      failure = {Reason::kEndOfFile, 0};
      return 100;
    }
    into = into.subspan(got);
    offset += static_cast<int64_t>(got);
  }
  return 0;
}

uint8_t ReadWorldShape(FileHandle world, WorldShape& map, SystemFailure& failure) {
  map = {};
  const uint8_t sized = g_platform.size(world, &map.length);
  if (sized != 0) {
    failure = g_platform.last_failure();
    return sized;
  }
  map.has_header = map.length >= WorldLayout::kFileHeaderSize;
  // A short file also returns 0, so callers must check has_header.
  if (!map.has_header) return 0;
  uint8_t dimensions[4];
  const uint8_t read = ReadWorldAt(world, WorldLayout::kWidthOffset, dimensions, failure);
  if (read != 0) return read;
  map.width = Dimension(dimensions[0], dimensions[1]);
  map.height = Dimension(dimensions[2], dimensions[3]);
  return 0;
}

void OpenWorld(const char* name, FileHandle& file, WorldShape& map) {
  // A FIFO or a device is refused before an open that could wait on it.
  const uint8_t opened = g_platform.open_regular(name, OpenMode::kReadOnly, &file);
  // Kept before the signal check, which goes ahead of any error report.
  const SystemFailure open_failure = g_platform.last_failure();
  StopOnSignal({});
  if (opened != 0) CannotUse("open", name, open_failure);
  SystemFailure failure;
  const uint8_t read = ReadWorldShape(file, map, failure);
  StopOnSignal({});
  if (read != 0) CannotUse("read", name, failure);
  if (map.has_header) return;
  MessageLine line = ErrorLine(kTool);
  AddName(line, name);
  Add(line, ": ");
  AddDecimal(line, map.length);
  Add(line, " bytes, shorter than a world's 2352-byte file header");
  EndWith(line, kExitTrouble);
}

MapArea AreaToShow(const char* name, const WorldShape& map, const std::optional<MapArea>& area) {
  if (map.width <= 0 || map.height <= 0) {
    ShortText what;
    Add(what, "a map of ");
    AddSize(what, map.width, map.height);
    Add(what, " points has no picture");
    Refuse(name, what.view());
  }
  // The dimensions are positive here, so the whole-map default passes the check below.
  const MapArea shown = area.value_or(MapArea{0, 0, map.width, map.height});
  if (!AreaOnMap(map, shown)) {
    ShortText what;
    Add(what, "the area ");
    AddDecimal(what, shown.x);
    Add(what, ",");
    AddDecimal(what, shown.y);
    Add(what, ",");
    AddDecimal(what, shown.width);
    Add(what, ",");
    AddDecimal(what, shown.height);
    Add(what, " does not lie on the map of ");
    AddSize(what, map.width, map.height);
    Refuse(name, what.view());
  }
  return shown;
}
