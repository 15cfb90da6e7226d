// The block regions: one block of the world file per region file.
#include <algorithm>

#include "common/checks.h"
#include "kartex/dump.h"
#include "kartex/dump_line.h"

void WriteBlockHeaderLine(DumpState& state) {
  TextColumn column;
  WriteOffsetField(state.region, state.world.position);
  CheckIo(state.region.error, CheckSite::kBlockHeaderLineStart);
  while (column.size < column.text.size()) {
    const uint8_t byte = ReadByte(state.world);
    CheckIo(state.world.file.error, CheckSite::kBlockHeaderByte);
    WriteByteField(state.region, byte);
    CheckIo(state.region.error, CheckSite::kBlockHeaderByteField);
    AddToTextColumn(column, byte);
  }
  WriteTextColumn(state.region, column);
  CheckIo(state.region.error, CheckSite::kBlockHeaderLineEnd);
}

namespace {

// One matrix row. Bytes that both buffers have room for go straight from the
// read buffer into the region buffer; the byte at a buffer's edge goes the
// ordinary way, which refills or writes out and checks.
void WriteMatrixRow(DumpState& state) {
  size_t left = static_cast<size_t>(std::max<int16_t>(state.width, 0));
  while (left > 0) {
    const std::span<const uint8_t> bytes = UnreadBytes(state.world);
    const std::span<char> space = FreeBufferSpace(state.region);
    const size_t batch = std::min({left, bytes.size(), space.size() / 3});
    if (batch == 0) {
      const uint8_t byte = ReadByte(state.world);
      CheckIo(state.world.file.error, CheckSite::kMatrixByte);
      WriteByteField(state.region, byte);
      CheckIo(state.region.error, CheckSite::kMatrixByteField);
      --left;
      continue;
    }
    FormatByteFields(bytes.first(batch), space.data());
    MarkBytesRead(state.world, batch);
    MarkSpaceFilled(state.region, 3 * batch);
    left -= batch;
  }
}

}  // namespace

void DumpBlockRegion(DumpState& state) {
  WriteBlockHeaderLine(state);
  // A negative dimension counts as none: such a block is its header alone.
  for (int row = 0; row < state.height; ++row) {
    WriteMatrixRow(state);
    WriteText(state.region, kLineEnd);
    CheckIo(state.region.error, CheckSite::kMatrixRowEnd);
  }
  WriteText(state.region, kLineEnd);
  CheckIo(state.region.error, CheckSite::kEmptyLine);
}
