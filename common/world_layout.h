// Where the tools find things in a world file; every other byte is opaque.
#pragma once

#include <cstdint>

struct WorldLayout {
  static constexpr int64_t kFileHeaderSize = 2352;  // ends with width and height
  static constexpr int64_t kWidthOffset = 2348;     // signed 16-bit, low byte first
  static constexpr int64_t kHeightOffset = 2350;    // signed 16-bit, low byte first
  static constexpr int64_t kBlockHeaderSize = 16;
  static constexpr int kAnchorBlock = 2;
  static constexpr uint8_t kAnchorMark = 0x40;
};

// A dimension as the file holds it: low byte + 256 * high byte, two's complement.
constexpr int16_t Dimension(uint8_t low, uint8_t high) {
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

// Computed in signed 32 bits from the signed 16-bit dimensions, as the file
// format defines them; none of these validates its arguments.
constexpr int32_t BlockSize(int32_t width, int32_t height) {
  return static_cast<int32_t>(static_cast<uint32_t>(width) * static_cast<uint32_t>(height) +
                              WorldLayout::kBlockHeaderSize);
}

constexpr int32_t BlockStart(int32_t k, int32_t block_size) {
  return static_cast<int32_t>(static_cast<uint32_t>(WorldLayout::kFileHeaderSize) +
                              static_cast<uint32_t>(k - 1) * static_cast<uint32_t>(block_size));
}

constexpr int32_t PointOffset(int32_t k, int32_t x, int32_t y, int32_t width, int32_t block_size) {
  return static_cast<int32_t>(static_cast<uint32_t>(BlockStart(k, block_size)) +
                              static_cast<uint32_t>(WorldLayout::kBlockHeaderSize) +
                              static_cast<uint32_t>(y) * static_cast<uint32_t>(width) +
                              static_cast<uint32_t>(x));
}

// A world as the tools that edit it see it: its size, and the map's size
// as its header holds it.
struct WorldShape {
  int64_t length = 0;             // the world file's size in bytes
  bool has_header = false;        // the file holds its whole header
  int16_t width = 0, height = 0;  // as the header holds them
};

// The dump's loops count a negative dimension as none.
constexpr int64_t RowFields(const WorldShape& shape) { return shape.width > 0 ? shape.width : 0; }
constexpr int64_t MatrixRows(const WorldShape& shape) {
  return shape.height > 0 ? shape.height : 0;
}

// A block is its header and the matrix; with no map point at all the blocks
// follow each other 16 bytes apart, whatever the product of the dimensions.
constexpr int64_t BlockStep(const WorldShape& shape) {
  return WorldLayout::kBlockHeaderSize + RowFields(shape) * MatrixRows(shape);
}
