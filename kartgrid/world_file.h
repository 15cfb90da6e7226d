// The world as the subcommands that only read it see it: its size, its
// map's width and height, where each block's map points lie, and rows of
// them read at their offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/platform.h"
#include "common/world_layout.h"

inline constexpr int kBlockCount = 14;

// An area of the map, in map points.
struct MapArea {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// The offset of a block's first map point, in 64 bits; only for a map of
// positive width and height.
int64_t BlockDataStart(const WorldShape& map, int block);
// The block's map points all lie within the file.
bool BlockInFile(const WorldShape& map, int block);
// The offset of point (x, y) of a block.
int64_t PointOffsetOf(const WorldShape& map, int block, int32_t x, int32_t y);
// The area lies on the map, with a positive width and height.
bool AreaOnMap(const WorldShape& map, const MapArea& area);

// Fills `into` from `offset` on; 100 when the file ends first. `failure`
// says why it failed.
uint8_t ReadWorldAt(FileHandle world, int64_t offset, std::span<uint8_t> into,
                    SystemFailure& failure);
// The length, width and height of an open world; 0 or an error number.
uint8_t ReadWorldShape(FileHandle world, WorldShape& shape, SystemFailure& failure);

// Opens a world for reading and takes its shape. A world that cannot be
// opened or read, or is shorter than its file header, ends the run (2).
void OpenWorld(const char* name, FileHandle& file, WorldShape& map);

// The area of the map that a picture or page shows: `area`, or the whole
// map. A map without points, or an area off the map, is refused (1).
MapArea AreaToShow(const char* name, const WorldShape& map, const std::optional<MapArea>& area);
