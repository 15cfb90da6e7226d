// kartgrid export --format tmx|tmj: the blocks as one Tiled map, and the
// tileset's picture beside it.
#pragma once

#include <span>

#include "common/platform.h"
#include "common/world_layout.h"
#include "kartgrid/tiled/tiled_map.h"
#include "kartgrid/world_file.h"

struct TiledExportRequest {
  TiledForm form = TiledForm::kTmx;
  LayerEncoding encoding = LayerEncoding::kCsv;
  int tile_size = kDefaultTileSize;
  const char* world_name = nullptr;
  FileHandle world = kNoFile;
  WorldShape map;
  MapArea area;
  std::span<const int> blocks;   // ascending, each within the file
  const char* output = nullptr;  // the map's name; none: WORLD's with .tmx or .tmj
};

// Writes the map and its tileset's picture, says what was written, and
// ends the run.
[[noreturn]] void ExportTiledMap(const TiledExportRequest& request);
