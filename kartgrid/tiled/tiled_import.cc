// A Tiled map read once, whole, before anything is compared: Tiled's JSON
// names the tileset after the layers, and layers may come in any order,
// so each layer of ours is held, one byte per tile, until the map has
// ended. Then the map is judged (orientation, size, tileset, every gid),
// and the layers are compared with the world in the order of their blocks;
// the first refusal abandons the edit, so nothing is written unless all of
// it passed.
#include "kartgrid/tiled/tiled_import.h"

#include <algorithm>
#include <array>

#include "edit/world_edit.h"
#include "kartgrid/input_names.h"
#include "kartgrid/messages.h"
#include "kartgrid/tiled/tiled_reader.h"
#include "kartgrid/world_file.h"

namespace {

// Brings the block layers of a Tiled map into a world through one WorldEdit, opened before the map
// is read and held until it is committed or abandoned. ImportTiledMap runs ExpectPoints, ReadMap,
// JudgeMap, JudgeLayers and CompareLayers in that order. Later steps use what earlier ones
// established without testing it again, above all the area that JudgeMap sets and the tile counts
// that JudgeLayer checks. Faults found in the map are put into a TiledFault and end in Refuse,
// which gives up the edit and the run.
struct TiledImport {
  TiledImportRequest request;
  WorldEdit edit;
  FileHandle file = kNoFile;
  TiledReading reading;
  MapArea area;
  SourceChanges changes;
  // Wide enough for the widest area that JudgeMap lets through, 32767 tiles.
  std::array<uint8_t, 32767> row;
};

void AddSize(MessageLine& line, int64_t width, int64_t height) {
  AddDecimal(line, width);
  Add(line, " x ");
  AddDecimal(line, height);
}

// "kartgrid: MAP[:LINE:COLUMN]: [layer "NAME", x X, y Y: ]"
MessageLine FaultLine(const TiledImport& state, const TiledFault& fault) {
  MessageLine line = ErrorLine(kTool);
  // A fault that names a file of its own is reported under that name, not the map's.
  AddName(line, fault.file.size > 0 ? fault.file.view() : state.request.map_name);
  // A line of 0 or less means that no place is known, and both numbers are left out.
  if (fault.place.line > 0) {
    Add(line, ":");
    AddDecimal(line, fault.place.line);
    Add(line, ":");
    AddDecimal(line, fault.place.column);
  }
  Add(line, ": ");
  if (fault.layer.size > 0) {
    Add(line, "layer \"");
    Add(line, fault.layer.view());
    Add(line, "\"");
    // Tiles are numbered row by row from 0: tile 205 in a layer 100 wide is x 5, y 2. The test of
    // the width also guards the division.
    if (fault.tile >= 0 && fault.layer_width > 0) {
      Add(line, ", x ");
      AddDecimal(line, fault.tile % fault.layer_width);
      Add(line, ", y ");
      AddDecimal(line, fault.tile / fault.layer_width);
    }
    Add(line, ": ");
  }
  return line;
}

[[noreturn]] void Refuse(TiledImport& state, const TiledFault& fault) {
  MessageLine line = FaultLine(state, fault);
  Add(line, fault.reason.view());
  // The edit is given up before the run ends with the message. Since this function never returns,
  // code after a call to it may take the tested condition as met.
  AbandonEdit(state.edit);
  EndEdit(state.edit, line, kExitRefused);
}

// For faults of the map as a whole: they have a place and a reason, but no layer or tile.
[[noreturn]] void RefuseAt(TiledImport& state, TextPlace place, std::string_view reason) {
  TiledFault fault;
  fault.place = place;
  Add(fault.reason, reason);
  Refuse(state, fault);
}

void ExpectPoints(TiledImport& state) {
  const WorldShape& map = state.edit.shape;
  // Past this test both sides are positive, so ReadMap has a capacity above zero to give the
  // reader.
  if (map.has_header && map.width > 0 && map.height > 0) return;
  MessageLine line = ErrorLine(kTool);
  AddName(line, state.request.world_name);
  if (!map.has_header) {
    Add(line, ": shorter than a world's 2352-byte file header");
  } else {
    Add(line, ": a map of ");
    AddSize(line, map.width, map.height);
    Add(line, " points takes no tiles");
  }
  AbandonEdit(state.edit);
  EndEdit(state.edit, line, kExitRefused);
}

void ReadMap(TiledImport& state) {
  TiledReading& reading = state.reading;
  reading.map_name = state.request.map_name;
  reading.world = state.edit.shape;
  // The world's size is the limit for a layer, since the map's own size has not been judged yet.
  // The width is widened first, so that the product is taken in 64 bits.
  reading.capacity = int64_t{reading.world.width} * reading.world.height;
  // A name that does not end in ".tmx" is read as JSON.
  const bool read = IsTmxName(state.request.map_name) ? ReadTmx(reading, state.file)
                                                      : ReadTmj(reading, state.file);
  // Signals are acted on before the result is looked at, so a pending one is handled ahead of any
  // fault in the map.
  ActOnSignals(state.edit);
  if (read) return;
  const TiledFault& fault = reading.fault;
  // A file that could not be read is reported with the system's reason; a file that was read but
  // found wrong is refused with a place.
  if (fault.read_failed) {
    FailEdit(state.edit, "read",
             fault.file.size > 0 ? fault.file.view() : std::string_view{state.request.map_name},
             fault.failure);
  }
  Refuse(state, fault);
}

// The map as a whole: orthogonal, finite, ours by its tileset, and of the
// size and at the place in the world that its properties record.
void JudgeMap(TiledImport& state) {
  const TiledReading& reading = state.reading;
  const WorldShape& world = state.edit.shape;
  const TextPlace at = reading.map_place;
  if (reading.orientation.view() != "orthogonal") {
    ShortText reason;
    Add(reason, "a map of ");
    Add(reason, reading.orientation.size > 0 ? reading.orientation.view() : "no");
    Add(reason, " orientation; kartgrid's maps are orthogonal");
    RefuseAt(state, at, reason.view());
  }
  if (reading.infinite) RefuseAt(state, at, "an infinite map; kartgrid's maps are finite");
  // The count is settled first, so that the test of tileset_ours speaks of the one tileset there
  // is.
  if (reading.tilesets == 0) RefuseAt(state, at, "the map has no tileset");
  if (reading.tilesets > 1) {
    RefuseAt(state, at, "the map has more than one tileset; kartgrid's maps have one, its own");
  }
  if (!reading.tileset_ours) {
    ShortText reason;
    Add(reason, "the tileset is not ours: ");
    Add(reason, reading.tileset_problem.view());
    RefuseAt(state, reading.tileset_place, reason.view());
  }
  // Either value alone counts as a record, and then both must match: a recorded width with a
  // negative height is refused.
  const bool recorded = reading.world_width >= 0 || reading.world_height >= 0;
  if (recorded && (reading.world_width != world.width || reading.world_height != world.height)) {
    ShortText reason;
    Add(reason, "it records a world of ");
    AddDecimal(reason, reading.world_width);
    Add(reason, " x ");
    AddDecimal(reason, reading.world_height);
    Add(reason, ", not the world's ");
    AddDecimal(reason, world.width);
    Add(reason, " x ");
    AddDecimal(reason, world.height);
    RefuseAt(state, at, reason.view());
  }
  // Clamping makes the casts to 32 bits keep their values, and the comparisons below with the
  // unclamped numbers catch what was cut: a width of 40000 becomes 32767, differs and is refused.
  // A negative x or y becomes 0.
  state.area = {static_cast<int32_t>(std::clamp<int64_t>(reading.area_x, 0, 32767)),
                static_cast<int32_t>(std::clamp<int64_t>(reading.area_y, 0, 32767)),
                static_cast<int32_t>(std::clamp<int64_t>(reading.width, 0, 32767)),
                static_cast<int32_t>(std::clamp<int64_t>(reading.height, 0, 32767))};
  const bool whole_world = reading.width == world.width && reading.height == world.height;
  const bool placed = reading.area_x >= 0 || reading.area_y >= 0;
  // A map that records no place is taken only at the world's full size, where x 0, y 0 is the one
  // place it fits.
  if ((!placed && !whole_world) || reading.area_x > 32767 || reading.area_y > 32767 ||
      reading.width != state.area.width || reading.height != state.area.height ||
      !AreaOnMap(world, state.area)) {
    ShortText reason;
    Add(reason, "a map of ");
    AddDecimal(reason, reading.width);
    Add(reason, " x ");
    AddDecimal(reason, reading.height);
    Add(reason, " tiles");
    if (placed) {
      Add(reason, " at x ");
      AddDecimal(reason, reading.area_x);
      Add(reason, ", y ");
      AddDecimal(reason, reading.area_y);
      Add(reason, " does not lie on the world's ");
    } else {
      Add(reason, ", not the world's ");
    }
    AddDecimal(reason, world.width);
    Add(reason, " x ");
    AddDecimal(reason, world.height);
    RefuseAt(state, at, reason.view());
  }
}

// A layer's tiles: as many as the map's, each a tile of our tileset,
// neither empty nor flipped; the first that is not is named.
void JudgeLayer(TiledImport& state, const TiledLayer& layer) {
  const TiledReading& reading = state.reading;
  TiledFault fault;
  fault.place = layer.place;
  fault.layer = layer.name;
  fault.layer_width = reading.width;
  // With equal sizes, a tile's number means the same point in layer and map, and CompareLayers can
  // step through the rows by the area's width.
  if (layer.width != reading.width || layer.height != reading.height) {
    Add(fault.reason, "a layer of ");
    AddDecimal(fault.reason, layer.width);
    Add(fault.reason, " x ");
    AddDecimal(fault.reason, layer.height);
    Add(fault.reason, " tiles in a map of ");
    AddDecimal(fault.reason, reading.width);
    Add(fault.reason, " x ");
    AddDecimal(fault.reason, reading.height);
    Refuse(state, fault);
  }
  const LayerGids& gids = layer.gids;
  // With fewer gids than tiles, the end of low_bytes would hold bytes this layer never stored.
  if (gids.count != layer.width * layer.height) {
    Add(fault.reason, "its data holds ");
    AddDecimal(fault.reason, gids.count);
    Add(fault.reason, " tiles, not its ");
    AddDecimal(fault.reason, layer.width * layer.height);
    Refuse(state, fault);
  }
  const uint32_t first = reading.firstgid;
  // With a firstgid of 1 and 256 tiles, gids 1 to 256 are accepted.
  const uint32_t last = first + kTileCount - 1;
  const int64_t none = INT64_MAX;
  const int64_t empty = gids.first_empty >= 0 ? gids.first_empty : none;
  const int64_t flipped = gids.first_flipped >= 0 ? gids.first_flipped : none;
  // Of the gids out of range only the extremes were noted, so the place is that of the least or
  // the greatest one.
  const int64_t below = gids.least_at >= 0 && gids.least < first ? gids.least_at : none;
  const int64_t above = gids.greatest_at >= 0 && gids.greatest > last ? gids.greatest_at : none;
  // Kinds that were not found stand at INT64_MAX, so the earliest noted place wins: an empty tile
  // at 12 and a gid too high at 7 name tile 7.
  const int64_t at = std::min({empty, flipped, below, above});
  if (at == none) return;
  fault.tile = at;
  // One tile has one gid and so one kind of fault, which is why comparing places is enough to tell
  // the kinds apart.
  if (at == empty) {
    Add(fault.reason, "an empty tile; every point needs one of the tileset's tiles");
  } else if (at == flipped) {
    Add(fault.reason, "a flipped or rotated tile (gid ");
    AddDecimal(fault.reason, gids.flipped_gid);
    Add(fault.reason, "); kartgrid's tiles are placed as they are");
  } else {
    Add(fault.reason, "gid ");
    AddDecimal(fault.reason, at == below ? gids.least : gids.greatest);
    Add(fault.reason, " is outside the tileset's ");
    AddDecimal(fault.reason, first);
    Add(fault.reason, " to ");
    AddDecimal(fault.reason, last);
  }
  Refuse(state, fault);
}

void JudgeLayers(TiledImport& state) {
  int kept = 0;
  for (const TiledLayer& layer : state.reading.layers) {
    if (!layer.present) continue;
    ++kept;
    JudgeLayer(state, layer);
  }
  // Without this, a map whose layers have other names would pass as an import that changes
  // nothing.
  if (kept == 0) {
    RefuseAt(state, state.reading.map_place,
             "no tile layer named \"block 1\" to \"block 14\" in the map");
  }
}

// The row's bytes against the world's: each difference is one change.
void CompareRow(TiledImport& state, int block, int32_t y, std::span<const uint8_t> bytes) {
  // The offset is that of the row's first point: `y` counts within the area, and the area's own x
  // and y move it to its place in the world.
  RecordDifferences(state.edit,
                    PointOffsetOf(state.edit.shape, block, state.area.x, state.area.y + y), bytes,
                    state.changes);
}

void CompareLayers(TiledImport& state) {
  const auto width = static_cast<size_t>(state.area.width);
  // The low byte of firstgid is enough, because the subtraction below wraps at 256. With firstgid
  // 1, gid 256 has low byte 0 and gives tile 255; with firstgid 257, gid 300 gives 44 - 1 = 43.
  const auto first = static_cast<uint8_t>(state.reading.firstgid);
  for (int block = 1; block <= kBlockCount; ++block) {
    const TiledLayer& layer = state.reading.layers[static_cast<size_t>(block)];
    if (!layer.present) continue;
    for (int32_t y = 0; y < state.area.height; ++y) {
      // Rows lie one after another without gaps: row 2 of an area 100 wide starts at byte 200.
      const uint8_t* gids = layer.gids.low_bytes.data() + static_cast<size_t>(y) * width;
      // Every gid lies within the tileset: its low byte less the first
      // gid's is its tile id, the byte.
      for (size_t x = 0; x < width; ++x) state.row[x] = static_cast<uint8_t>(gids[x] - first);
      CompareRow(state, block, y, {state.row.data(), width});
      // Looked at after each row, so that a long comparison can be stopped before anything is
      // committed.
      ActOnSignals(state.edit);
    }
  }
}

void SayOtherLayers(const TiledImport& state) {
  const int others = state.reading.other_layers;
  // Called once the layers have passed, so a refused map gets its refusal without this notice.
  // These layers do not fail the import.
  if (others == 0) return;
  MessageLine line = ErrorLine(kTool);
  AddName(line, state.request.map_name);
  Add(line, ": ");
  AddDecimal(line, others);
  Add(line, others == 1 ? " layer" : " layers");
  Add(line, " not named \"block 1\" to \"block 14\" (tiles, objects or images) left alone");
  Finish(line);
}

}  // namespace

bool IsTmxName(std::string_view name) { return EndsWithCaseless(name, ".tmx"); }
bool IsTmjName(std::string_view name) { return EndsWithCaseless(name, ".tmj"); }

void ImportTiledMap(const TiledImportRequest& request) {
  TiledImport state{};
  state.request = request;
  // Installed before the first file is opened, so that the StopOnSignal and ActOnSignals calls
  // below have signals to find.
  g_platform.install_signals();
  const uint8_t opened =
      g_platform.open_regular(request.map_name, OpenMode::kReadOnly, &state.file);
  const SystemFailure failure = g_platform.last_failure();
  StopOnSignal({});
  // No edit is open yet, so this failure has nothing to abandon and does not go through FailEdit.
  if (opened != 0) CannotUse("open", request.map_name, failure, "; nothing written");
  WorldEdit& edit = state.edit;
  edit.verbose = request.verbose;
  OpenEdit(edit, request.world_name, request.dry_run ? EditMode::kDryRun : EditMode::kWrite, kTool);
  ExpectPoints(state);
  ReadMap(state);
  // The layers are all in memory by now, and the steps below need only those.
  g_platform.close(state.file);
  JudgeMap(state);
  JudgeLayers(state);
  SayOtherLayers(state);
  CompareLayers(state);
  edit.command = "kartgrid import";
  // A span of one over the name held in `state`, which therefore has to outlive CommitEdit.
  edit.inputs = {&state.request.map_name, 1};
  CommitEdit(edit);
  uint8_t output_error = 0;
  // A map that changes nothing gets no line of its own, but the total below is still reported.
  if (state.changes.bytes > 0) {
    output_error = ReportSource(request.map_name, state.changes, request.dry_run);
  }
  const uint8_t total =
      ReportTotal(state.changes.bytes, state.changes.bytes > 0 ? 1 : 0, 1, "map", request.dry_run);
  // The first failure to print is passed on; the total's counts only when the source's line went
  // out.
  EndAfterReport(edit, output_error != 0 ? output_error : total);
}
