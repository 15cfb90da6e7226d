// The block regions: one block of the world file per region file.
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
    Append(column, byte);
  }
  WriteTextColumn(state.region, column);
  CheckIo(state.region.error, CheckSite::kBlockHeaderLineEnd);
}

void DumpBlockRegion(DumpState& state) {
  WriteBlockHeaderLine(state);
  // A negative dimension counts as none: such a block is its header alone.
  for (int row = 0; row < state.height; ++row) {
    for (int column = 0; column < state.width; ++column) {
      const uint8_t byte = ReadByte(state.world);
      CheckIo(state.world.file.error, CheckSite::kMatrixByte);
      WriteByteField(state.region, byte);
      CheckIo(state.region.error, CheckSite::kMatrixByteField);
    }
    Put(state.region, kLineEnd);
    CheckIo(state.region.error, CheckSite::kMatrixRowEnd);
  }
  Put(state.region, kLineEnd);
  CheckIo(state.region.error, CheckSite::kEmptyLine);
}
