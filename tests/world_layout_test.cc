#include "common/world_layout.h"

#include <gtest/gtest.h>

TEST(WorldLayout, DimensionIsSignedLittleEndian) {
  EXPECT_EQ(Dimension(0x00, 0x01), 256);
  EXPECT_EQ(Dimension(0x64, 0x00), 100);
  EXPECT_EQ(Dimension(0xFF, 0xFF), -1);
  EXPECT_EQ(Dimension(0x00, 0x80), -32768);
  EXPECT_EQ(Dimension(0xFF, 0x7F), 32767);
}

TEST(WorldLayout, BlockSizeFollowsTheSignedProduct) {
  EXPECT_EQ(BlockSize(5, 3), 31);
  EXPECT_EQ(BlockSize(0, 7), 16);
  EXPECT_EQ(BlockSize(7, 0), 16);
  EXPECT_EQ(BlockSize(-1, 2), 14);
  EXPECT_EQ(BlockSize(32767, 32767), 1073676289 + 16);
  EXPECT_EQ(BlockSize(-32768, 32767), -1073709056 + 16);
}

TEST(WorldLayout, OffsetsOfBlocksAndPoints) {
  const int32_t block_size = BlockSize(100, 80);
  EXPECT_EQ(BlockStart(1, block_size), 2352);
  EXPECT_EQ(BlockStart(2, block_size), 2352 + 8016);
  // The worked anchor: point (5, 3) of block 2 in a 100 x 80 map.
  EXPECT_EQ(PointOffset(2, 5, 3, 100, block_size), 0x29C1);
  EXPECT_EQ(PointOffset(2, 0, 0, 100, block_size), 2368 + block_size);
  // The largest point of the largest map still fits in 32 bits.
  const int32_t big = BlockSize(32767, 32767);
  EXPECT_GT(PointOffset(2, 32766, 32766, 32767, big), 0);
}
