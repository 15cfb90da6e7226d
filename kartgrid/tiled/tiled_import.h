// kartgrid import of a Tiled map: each tile layer "block N" written into
// block N of the world through the checked world write.
#pragma once

#include <string_view>

struct TiledImportRequest {
  bool dry_run = false;
  bool verbose = false;
  const char* world_name = nullptr;
  const char* map_name = nullptr;
};

// MAP.tmx, MAP.tmj or MAP.json... of Tiled's: by its name's ending.
bool IsTmxName(std::string_view name);
bool IsTmjName(std::string_view name);

[[noreturn]] void ImportTiledMap(const TiledImportRequest& request);
