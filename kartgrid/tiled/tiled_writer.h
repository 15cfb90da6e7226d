// A world's blocks as a Tiled map, TMX or JSON: orthogonal and finite, the
// area's width x height in tiles, one tile layer "block N" per block, the
// tile at x, y that point's byte (gid = 1 + byte), the one tileset of 256
// tiles embedded, its picture named by a relative name. Rows are read and
// encoded one run at a time, so memory is the same whatever the map's size.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/platform.h"
#include "common/world_layout.h"
#include "kartgrid/text_output.h"
#include "kartgrid/tiled/tiled_map.h"
#include "kartgrid/world_file.h"

struct TiledMapJob {
  TiledForm form = TiledForm::kTmx;
  LayerEncoding encoding = LayerEncoding::kCsv;
  int tile_size = kDefaultTileSize;
  FileHandle world = kNoFile;
  WorldShape map;
  MapArea area;
  std::span<const int> blocks;    // in ascending order, each within the file
  std::string_view tileset_name;  // the picture's name, relative to the map
};

// What stopped the map: a failed read of the world, or the compressor.
struct TiledMapFault {
  uint8_t read_error = 0;  // the error number of a failed read of the world
  SystemFailure failure;
  std::string_view compressor_problem;  // the library's words, else empty
};

// Writes the whole map into `out`; false when the world could not be read
// or a compressor failed (a failed write is the output's own error).
bool WriteTiledMap(const TiledMapJob& job, TextOutput& out, TiledMapFault& fault);
