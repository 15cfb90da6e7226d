// The anchor tool's run and its marking pass.
#include "anker/marking.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/checks.h"
#include "common/command_line.h"
#include "common/hex_forms.h"
#include "common/line_end.h"
#include "common/run.h"
#include "common/world_layout.h"

namespace {

constexpr std::string_view kUsageLine = "ANKER WELTNAME.EXT\r\n";
constexpr std::string_view kOffsetPrefix = "  2 :";

// One console line: `prefix`, then the value in its six-digit form.
void WriteNumberLine(std::string_view prefix, int64_t value) {
  const HexOffsetText digits = HexOffset(value);
  std::array<char, kOffsetPrefix.size() + digits.size() + kLineEnd.size()> line{};
  char* end = std::copy(prefix.begin(), prefix.end(), line.data());
  end = std::copy(digits.begin(), digits.end(), end);
  end = std::copy(kLineEnd.begin(), kLineEnd.end(), end);
  ConsoleWrite({line.data(), static_cast<size_t>(end - line.data())});
}

uint8_t ReadHeaderByte(ByteFile& world, int64_t offset, CheckSite site) {
  const uint8_t byte = ReadByteAt(world, offset);
  CheckIo(world.error, site);
  return byte;
}

}  // namespace

void ReportMapSize(AnkerState& state) {
  const uint8_t width_low =
      ReadHeaderByte(state.world, WorldLayout::kWidthOffset, CheckSite::kWidthLowByte);
  const uint8_t width_high =
      ReadHeaderByte(state.world, WorldLayout::kWidthOffset + 1, CheckSite::kWidthHighByte);
  const uint8_t height_low =
      ReadHeaderByte(state.world, WorldLayout::kHeightOffset, CheckSite::kHeightLowByte);
  const uint8_t height_high =
      ReadHeaderByte(state.world, WorldLayout::kHeightOffset + 1, CheckSite::kHeightHighByte);
  state.width = Dimension(width_low, width_high);
  state.height = Dimension(height_low, height_high);
  WriteNumberLine("", state.width);
  WriteNumberLine("", state.height);
  state.block_size = BlockSize(state.width, state.height);
  WriteNumberLine("", state.block_size);
}

void MarkAnchor(AnkerState& state, int32_t entry) {
  CheckRange(entry, 1, AnchorTable::kCapacity, CheckSite::kEntryToMarkInTable);
  const auto index = static_cast<size_t>(entry - 1);
  const int32_t x = state.anchors.column_number[index] - 1;
  const int32_t y = state.anchors.row[index];
  // Wraps in 32 bits unchecked; only an anchor on the map has its true offset.
  const int32_t offset =
      PointOffset(WorldLayout::kAnchorBlock, x, y, state.width, state.block_size);
  // A user break is acted on here: this anchor and all later ones stay unmarked.
  WriteNumberLine(kOffsetPrefix, offset);
  // The file size is held in 64 bits, so worlds of 2 GiB and more compare right.
  if (offset >= state.file_size) return;
  // Decided here rather than by the read: no byte lies before the start of
  // the file, and the system would answer such a read with another failure.
  if (offset < 0) FatalStop(100, CheckSite::kAnchorBeforeFile);
  // Off the map, an offset inside the file names some other byte: a point of
  // another row, a block header, another block or the file header.
  CheckRange(x, 0, int64_t{state.width} - 1, CheckSite::kAnchorColumnOnMap);
  CheckRange(y, 0, int64_t{state.height} - 1, CheckSite::kAnchorRowOnMap);
  const uint8_t byte = ReadByteAt(state.world, offset);
  CheckIo(state.world.error, CheckSite::kReadAnchorByte);
  const int marked = byte | WorldLayout::kAnchorMark;
  CheckRange(marked, 0, UINT8_MAX, CheckSite::kMarkedByteFits);
  // Written back even when the mark is already set, so each marked anchor
  // costs exactly one read and one write.
  WriteByteAt(state.world, offset, static_cast<uint8_t>(marked));
  CheckIo(state.world.error, CheckSite::kWriteMarkedByte);
}

void RunAnker(std::span<const char* const> args) {
  StartRun();
  AnkerState state;
  // The list comes first: without it even the usage line is not reached.
  ReadAnchorList(state.list, state.anchors);
  const char* world_name = WorldFileName(args);
  if (world_name == nullptr) {
    ConsoleWrite(kUsageLine);
    EndRun(0);
  }
  // Opened for reading and writing, never created.
  OpenByteFile(state.world, world_name);
  CheckIo(state.world.error, CheckSite::kOpenWorldToMark);
  state.file_size = ByteFileSize(state.world);
  CheckIo(state.world.error, CheckSite::kWorldSize);
  ReportMapSize(state);
  for (int32_t entry = 1; entry <= state.anchors.count; ++entry) MarkAnchor(state, entry);
  CloseByteFile(state.world);
  CheckIo(state.world.error, CheckSite::kCloseMarkedWorld);
  EndRun(0);
}
