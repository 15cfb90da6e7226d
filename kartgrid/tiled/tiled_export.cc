// The map and its tileset: the picture first, so that a map on disk always
// finds its tiles, then the map, its rows streamed from the world.
#include "kartgrid/tiled/tiled_export.h"

#include <array>
#include <string_view>

#include "common/message_text.h"
#include "edit/world_edit.h"
#include "kartgrid/messages.h"
#include "kartgrid/picture_file.h"
#include "kartgrid/pictures/png_writer.h"
#include "kartgrid/text_output.h"
#include "kartgrid/tiled/tiled_writer.h"
#include "kartgrid/tiled/tileset_picture.h"

namespace {

using FileName = std::array<char, 4096>;

// Writes an area of blocks as two files, a PNG of the tileset and a map that refers to it by name,
// then prints a line about each. NameFiles settles both names, WriteTileset and WriteMap each
// create, fill, flush and close one file, and Report runs after both are closed. TiledExport
// carries the names, buffers and open outputs from step to step. Each step is written to rely on
// the earlier ones having succeeded, and failures go to calls that report them.
struct TiledExport {
  TiledExportRequest request;
  FileName map_name{}, tileset_name{};
  // A view into tileset_name, so it holds only while this object stays where it is.
  std::string_view tileset_relative;  // the tileset's name beside the map
  PictureOutput picture;
  PngWriter png;
  TextOutput text;
  // One row of pixels at the largest tile size; smaller tiles use only the front of it.
  std::array<uint8_t, kTilesetColumns * kMaxTileSize> row;
};

void CopyName(FileName& name, std::string_view a, std::string_view b) {
  // The equal case is refused too, which keeps a place for the ending zero: 4095 characters fit.
  // The copies below count on UsageError not coming back.
  if (a.size() + b.size() >= name.size()) {
    UsageError("kartgrid export --format tmx|tmj [-o MAP] WORLD", "the map's name is too long", a);
  }
  a.copy(name.data(), a.size());
  b.copy(name.data() + a.size(), b.size());
  name[a.size() + b.size()] = '\0';
}

// MAP (or WORLD's base name, its extension replaced, in the current
// folder), and beside it MAP less its extension with "-tiles.png".
void NameFiles(TiledExport& state) {
  const TiledExportRequest& request = state.request;
  const std::string_view extension = request.form == TiledForm::kTmx ? ".tmx" : ".tmj";
  if (request.output != nullptr) {
    CopyName(state.map_name, request.output, {});
  } else {
    std::string_view base = request.world_name;
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string_view::npos) base.remove_prefix(slash + 1);
    const size_t dot = base.rfind('.');
    // A dot that opens the name starts no extension: ".world" becomes ".world.tmx", while
    // "isle.bin" becomes "isle.tmx".
    if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
    CopyName(state.map_name, base, extension);
  }
  // From here "maps/isle.tmx" gives start 5, stem "maps/isle" and tileset "maps/isle-tiles.png";
  // cut at 5, the name recorded in the map is "isle-tiles.png".
  std::string_view map = state.map_name.data();
  const size_t slash = map.find_last_of("/\\");
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  // This may find a dot in a folder's name, as in "v1.2/isle", so the dot counts only when it lies
  // past the start of the file's name.
  const size_t dot = map.rfind('.');
  const std::string_view stem =
      dot != std::string_view::npos && dot > start ? map.substr(0, dot) : map;
  CopyName(state.tileset_name, stem, "-tiles.png");
  state.tileset_relative = std::string_view{state.tileset_name.data()}.substr(start);
}

void WriteTileset(TiledExport& state) {
  const char* name = state.tileset_name.data();
  const uint8_t created = g_platform.create_regular(name, state.request.world, &state.picture.file);
  // Taken at once, before another platform call can replace the reason.
  const SystemFailure create_failure = g_platform.last_failure();
  StopOnSignal({});
  if (created != 0) CannotUse("create", name, create_failure);
  const int tile_size = state.request.tile_size;
  const int side = kTilesetColumns * tile_size;
  const std::span<uint8_t> row{state.row.data(), static_cast<size_t>(side)};
  bool written = StartPng(state.png, state.picture, side, side, false, {});
  for (int y = 0; written && y < side; ++y) {
    TilesetRow(tile_size, y, row);
    written = WritePngRow(state.png, row);
  }
  written = written && FinishPng(state.png);
  DestroyPngWriter(state.png);
  FlushPicture(state.picture);
  // The file's own failure is judged before libpng's, because it carries the system's reason.
  if (state.picture.error != 0) CannotUse("write", name, state.picture.failure);
  if (!written) {
    MessageLine line = ErrorLine(kTool);
    Add(line, "cannot write ");
    AddName(line, name);
    Add(line, ": libpng: ");
    Add(line, state.png.problem.view());
    Finish(line);
    EndTool(kExitTrouble);
  }
  // A close can be the first to report that written data was lost, so its answer is checked as
  // well.
  const uint8_t closed = g_platform.close(state.picture.file);
  if (closed != 0) CannotUse("close", name, g_platform.last_failure());
}

void WriteMap(TiledExport& state) {
  const TiledExportRequest& request = state.request;
  const char* name = state.map_name.data();
  const uint8_t created = g_platform.create_regular(name, request.world, &state.text.file);
  const SystemFailure create_failure = g_platform.last_failure();
  StopOnSignal({});
  if (created != 0) CannotUse("create", name, create_failure);
  const TiledMapJob job{request.form, request.encoding, request.tile_size, request.world,
                        request.map,  request.area,     request.blocks,    state.tileset_relative};
  TiledMapFault fault;
  const bool written = WriteTiledMap(job, state.text, fault);
  // TextOutput drops writes after a failure without telling the writer, so its error is final only
  // after this flush has sent the rest of the buffer.
  FlushText(state.text);
  if (!written) {
    MessageLine line = ErrorLine(kTool);
    // A false answer covers both ends of the work: the world could not be read, or the compressor
    // failed. The fault tells which.
    if (fault.read_error != 0) {
      Add(line, "cannot read ");
      AddName(line, request.world_name);
      Add(line, ": ");
      AddReason(line, fault.failure);
    } else {
      Add(line, "cannot write ");
      AddName(line, name);
      Add(line, ": ");
      Add(line, fault.compressor_problem);
    }
    Add(line, "; ");
    AddName(line, name);
    Add(line, " is left incomplete");
    Finish(line);
    EndTool(kExitTrouble);
  }
  StopOnSignal({});
  if (state.text.error != 0) CannotUse("write", name, state.text.failure);
  const uint8_t closed = g_platform.close(state.text.file);
  if (closed != 0) CannotUse("close", name, g_platform.last_failure());
}

uint8_t Report(const TiledExport& state) {
  const TiledExportRequest& request = state.request;
  MessageLine line{g_platform.stdout_write};
  Add(line, state.map_name.data());
  const std::span<const int> blocks = request.blocks;
  // Since the blocks ascend, this holds only when none is skipped: 3,4,5 gives 5 - 3 + 1 = 3, its
  // size, and prints as "3 to 5", while 1,3 gives 3 against 2 and prints as "1,3". The list must
  // not be empty.
  const bool run = blocks.back() - blocks.front() + 1 == static_cast<int>(blocks.size());
  Add(line, blocks.size() == 1 ? ": block " : ": blocks ");
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (run && i > 0 && i + 1 < blocks.size()) continue;
    if (i > 0) Add(line, run ? " to " : ",");
    AddDecimal(line, blocks[i]);
  }
  Add(line, ", ");
  AddDecimal(line, request.area.width);
  Add(line, " x ");
  AddDecimal(line, request.area.height);
  Add(line, " tiles from x ");
  AddDecimal(line, request.area.x);
  Add(line, ", y ");
  AddDecimal(line, request.area.y);
  Add(line, ", ");
  Add(line, EncodingName(request.encoding));
  const uint8_t map_error = PrintLine(line);
  MessageLine tiles{g_platform.stdout_write};
  Add(tiles, state.tileset_name.data());
  Add(tiles, ": its tileset, 256 tiles of ");
  AddDecimal(tiles, request.tile_size);
  Add(tiles, " x ");
  AddDecimal(tiles, request.tile_size);
  Add(tiles, " pixels");
  const uint8_t tiles_error = PrintLine(tiles);
  // Both lines are attempted even when the first fails, and the first failure is the one answered.
  return map_error != 0 ? map_error : tiles_error;
}

}  // namespace

void ExportTiledMap(const TiledExportRequest& request) {
  TiledExport state{};
  state.request = request;
  NameFiles(state);
  WriteTileset(state);
  WriteMap(state);
  // The world stays open until here because WriteMap reads its rows while it writes.
  g_platform.close(request.world);
  EndAfterOutput(Report(state), "; the map was written");
}
