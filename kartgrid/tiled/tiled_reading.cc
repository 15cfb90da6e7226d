// What the TMX and JSON readers share: the layers' names, where a layer's
// gids are kept, and what makes a tileset ours.
#include <utility>

#include "kartgrid/tiled/tiled_reader.h"

namespace {

// Sorts layers and tilesets as the readers meet them. StartLayerGids points the decoder at the
// shared scratch buffer; once the layer has ended, KeepLayer takes the block number from its name
// and moves the buffer into that block's slot, counts the layer as another kind, or refuses it. A
// refusal puts its reason in the reading's fault and returns false, while a tileset that is not
// ours is only noted with its reason.
bool RefuseLayer(TiledReading& reading, const TiledLayer& layer, std::string_view reason) {
  TiledFault& fault = reading.fault;
  fault.place = layer.place;
  fault.layer = layer.name;
  fault.reason = {};
  Add(fault.reason, reason);
  return false;
}

}  // namespace

int BlockOfLayerName(std::string_view name) {
  if (!name.starts_with(kLayerPrefix)) return name == "block" ? -1 : 0;
  name.remove_prefix(kLayerPrefix.size());
  // Four characters at most keep the number within 9999, so the int cannot overflow; a longer tail
  // counts as some other name, but a prefix with nothing after it is a bad block.
  if (name.empty() || name.size() > 4) return name.empty() ? -1 : 0;
  int block = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return 0;
    block = block * 10 + (c - '0');
  }
  // "block 01" is not how a layer of ours is named, but means the same.
  return block >= 1 && block <= kBlockCount ? block : -1;
}

bool StartLayerGids(TiledReading& reading, LayerEncoding encoding, int64_t tiles) {
  // A size that is negative or above the world's points falls back to the reading's capacity, so
  // the map's own numbers never raise the limit.
  const int64_t capacity = tiles >= 0 && tiles < reading.capacity ? tiles : reading.capacity;
  if (StartLayerData(reading.decoder, encoding, reading.scratch, capacity)) return true;
  Add(reading.fault.reason, reading.decoder.problem);
  return false;
}

bool KeepLayer(TiledReading& reading, const TiledLayer& layer) {
  const int block = BlockOfLayerName(layer.name.view());
  if (block == 0) {
    ++reading.other_layers;
    return true;
  }
  if (block < 0) {
    return RefuseLayer(reading, layer,
                       "there is no such block: a world holds blocks 1 to 14, layers "
                       "\"block 1\" to \"block 14\"");
  }
  if (!BlockInFile(reading.world, block)) {
    ShortText reason;
    Add(reason, "block ");
    AddDecimal(reason, block);
    Add(reason, " lies past the end of the world file (");
    AddDecimal(reason, reading.world.length);
    Add(reason, " bytes)");
    return RefuseLayer(reading, layer, reason.view());
  }
  TiledLayer& kept = reading.layers[static_cast<size_t>(block)];
  if (kept.present) return RefuseLayer(reading, layer, "a second layer of that name");
  kept.present = true;
  kept.name = layer.name;
  kept.width = layer.width;
  kept.height = layer.height;
  kept.place = layer.place;
  // The swap hands over the gids without copying them and leaves the slot's unused ones as the
  // next scratch.
  std::swap(kept.gids, reading.scratch);
  return true;
}

void JudgeTileset(TiledReading& reading, std::string_view name, int64_t tilecount,
                  int64_t columns) {
  ShortText& problem = reading.tileset_problem;
  problem = {};
  reading.tileset_ours = false;
  if (name != kTilesetName) {
    Add(problem, "it is not kartgrid's tileset \"kartgrid bytes\" (256 tiles, one per byte)");
  } else if (tilecount != kTileCount || columns != kTilesetColumns) {
    Add(problem, "kartgrid's tileset has 256 tiles in 16 columns, not ");
    AddDecimal(problem, tilecount);
    Add(problem, " in ");
    AddDecimal(problem, columns);
  } else {
    reading.tileset_ours = true;
  }
}
