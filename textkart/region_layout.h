// Where the fields of each region file stand in the world file, laid out
// from the world's own width and height exactly as the dump lays them out.
#pragma once

#include <cstdint>

#include "common/world_layout.h"

// The file header as dump lines of 16 bytes: offsets 0 to 0x920, then the
// offset field of the first block, which ends the header region.
inline constexpr int kHeaderLines = 147;
inline constexpr int kDumpLineBytes = 16;

// The world offset of a region's first byte: 0 for the header region, the
// start of block k for region k. Positions count in 64 bits; the offset
// fields show their low 24 bits.
constexpr int64_t RegionStart(int region, const WorldShape& shape) {
  if (region == 0) return 0;
  return WorldLayout::kFileHeaderSize + (region - 1) * BlockStep(shape);
}
