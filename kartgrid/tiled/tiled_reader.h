// A Tiled map read once, as TMX through expat or as Tiled's JSON through a
// streaming reader of our own: what the map says of itself (orientation,
// size, whether it is infinite, kartgrid's properties), its tilesets, and
// the gids of each tile layer named "block N", one byte per tile. Object,
// image and other layers are counted and left alone. What the gids mean is
// judged afterwards, once the tileset is known.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/message_text.h"
#include "common/platform.h"
#include "common/world_layout.h"
#include "kartgrid/picture_file.h"
#include "kartgrid/text/text_cursor.h"
#include "kartgrid/tiled/layer_data.h"
#include "kartgrid/tiled/tiled_map.h"
#include "kartgrid/world_file.h"

// Where in the map a refusal is: a place in the file (line 0: none), and
// for one tile, its layer and its index in it.
struct TiledFault {
  TextPlace place{0, 0};
  ShortText layer;
  int64_t tile = -1, layer_width = 0;
  ShortText reason;
  // A file that could not be read: the map, or the tileset it names.
  bool read_failed = false;
  bool interrupted = false;  // a signal came while it was read
  SystemFailure failure;
  ShortText file;  // the tileset's file, when the fault is in it
};

struct TiledLayer {
  bool present = false;
  ShortText name;
  int64_t width = -1, height = -1;
  TextPlace place;
  LayerGids gids;
};

struct TiledReading {
  const char* map_name = nullptr;
  WorldShape world;
  int64_t capacity = 0;  // the most tiles a layer may have: the world's points
  bool seen_map = false;
  TextPlace map_place;
  int64_t width = -1, height = -1;
  ShortText orientation;
  bool infinite = false;
  // kartgrid's properties; -1 where the map has none.
  int64_t world_width = -1, world_height = -1, area_x = -1, area_y = -1;
  // The tilesets: how many, and the first one's gid and whether it is ours.
  int tilesets = 0;
  uint32_t firstgid = 0;
  bool tileset_ours = false;
  ShortText tileset_problem;  // why it is not ours
  TextPlace tileset_place;
  // The tile layers "block 1" to "block 14", by block.
  std::array<TiledLayer, kBlockCount + 1> layers;
  int other_layers = 0;
  LayerGids scratch;  // a layer that turns out not to be one of ours
  LayerDecoder decoder;
  TiledFault fault;
};

// The block a layer's name gives: "block 1" to "block 14"; -1 for "block"
// and any other number, 0 for any other name.
int BlockOfLayerName(std::string_view name);

// Read the whole map from `file`, a TMX or JSON map; false with `fault`
// set when it is refused or a read failed.
bool ReadTmx(TiledReading& reading, FileHandle file);
bool ReadTmj(TiledReading& reading, FileHandle file);

// An external tileset (a .tsx), named relative to the map: read and judged.
bool ReadExternalTileset(TiledReading& reading, std::string_view source);

// A tile layer ended, its data in `scratch`: kept under its block when it
// is one of ours, else counted.
bool KeepLayer(TiledReading& reading, const TiledLayer& layer);

// The start of a tile layer's data; a map already known to be infinite
// has none to read.
bool StartLayerGids(TiledReading& reading, LayerEncoding encoding, int64_t tiles);

// The tileset's attributes, judged: ours is "kartgrid bytes", 256 tiles in
// 16 columns.
void JudgeTileset(TiledReading& reading, std::string_view name, int64_t tilecount, int64_t columns);
