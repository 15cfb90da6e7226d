// The dump tool's run and its header region.
#include "kartex/dump.h"

#include "common/checks.h"
#include "common/command_line.h"
#include "common/run.h"
#include "common/world_layout.h"
#include "kartex/dump_line.h"

void DumpHeaderRegion(DumpState& state) {
  TextColumn column;
  uint32_t last_four = 0;  // the header ends with width and height
  WriteOffsetField(state.region, 0);
  CheckIo(state.region.error, CheckSite::kHeaderLineStart);
  while (state.world.position < WorldLayout::kFileHeaderSize) {
    const uint8_t byte = ReadByte(state.world);
    CheckIo(state.world.file.error, CheckSite::kHeaderByte);
    WriteByteField(state.region, byte);
    CheckIo(state.region.error, CheckSite::kHeaderByteField);
    Append(column, byte);
    last_four = last_four << 8 | byte;
    if (column.size == column.text.size()) {
      // Each line ends by starting the next, so the header region ends with
      // the offset field of the first block and no line end.
      WriteTextColumn(state.region, column);
      WriteOffsetField(state.region, state.world.position);
      CheckIo(state.region.error, CheckSite::kHeaderLineEnd);
    }
  }
  // The dimensions have just passed through the dump; nothing is read twice.
  const auto byte_at = [last_four](int64_t offset) {
    return static_cast<uint8_t>(last_four >> (8 * (WorldLayout::kFileHeaderSize - 1 - offset)));
  };
  state.width =
      Dimension(byte_at(WorldLayout::kWidthOffset), byte_at(WorldLayout::kWidthOffset + 1));
  state.height =
      Dimension(byte_at(WorldLayout::kHeightOffset), byte_at(WorldLayout::kHeightOffset + 1));
}

void RunKartex(std::span<const char* const> args) {
  StartRun();
  const char* world_name = WorldFileName(args);
  if (world_name == nullptr) {
    ConsoleWrite("KARTEX WELTNAME.EXT\r\n");
    EndRun(0);
  }
  // Cleared whole, so the run's memory is the same whatever the map's size.
  DumpState state{};
  // Opened for writing too, though only read, so a read-only world is refused.
  OpenByteFile(state.world.file, world_name);
  CheckIo(state.world.file.error, CheckSite::kOpenWorld);
  for (int region_index = 0; region_index < kRegionCount; ++region_index) {
    CreateTextWriter(state.region, RegionFileName(region_index).data(), state.world.file.handle);
    CheckIo(state.region.error, CheckSite::kCreateRegion);
    if (region_index == 0) {
      DumpHeaderRegion(state);
    } else {
      DumpBlockRegion(state);
    }
    CloseTextWriter(state.region);
    CheckIo(state.region.error, CheckSite::kCloseRegion);
  }
  CloseByteFile(state.world.file);
  CheckIo(state.world.file.error, CheckSite::kCloseWorld);
  EndRun(0);
}
