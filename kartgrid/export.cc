// kartgrid export: blocks, or an area of them, as pictures with one pixel
// per map point. The map's rows are read and written one at a time, so
// memory stays the same whatever the map's size.
#include <algorithm>
#include <array>
#include <optional>

#include "common/platform.h"
#include "kartgrid/arguments.h"
#include "kartgrid/kartgrid.h"
#include "kartgrid/messages.h"
#include "kartgrid/picture_file.h"
#include "kartgrid/picture_record.h"
#include "kartgrid/pictures/pgm.h"
#include "kartgrid/pictures/png_writer.h"
#include "kartgrid/text/area_text.h"
#include "kartgrid/tiled/tiled_export.h"
#include "kartgrid/world_file.h"

namespace {

// Writes the bytes of chosen blocks as PNG, PGM, CSV or JSON, or passes the blocks together to the
// Tiled export. RunExport settles the options, opens the world and counts the blocks present
// before it creates anything. For each block NameOutput fills state.name; then WriteBlock draws
// rows through AreaRow into a picture, or WriteBlockText hands the area to the text writer.
// ExportState is reused from block to block, so both writers reset their output's error and fill
// count. A failed read or write ends the run inside the helpers, while a block past the file's end
// is skipped if others are present.
constexpr std::string_view kUsage =
    "kartgrid export [--format png|pgm|csv|json] [--view gray|anchors] [--hex]\n"
    "                [--block N|all] [--area X,Y,W,H] [-o PATH] WORLD\n"
    "       kartgrid export --format tmx|tmj [--encoding ENC] [--tile-size N]\n"
    "                [--block N|all] [--area X,Y,W,H] [-o MAP] WORLD";

constexpr std::string_view kAbout =
    "Usage: kartgrid export [OPTION]... WORLD\n"
    "Write blocks of the world file WORLD as pictures, one pixel per map point,\n"
    "each pixel exactly its byte: BEREI_01.PNG to BEREI_14.PNG in the current\n"
    "folder, for every block the file holds.\n"
    "\n";

// --tile-size is declared as a path, so it arrives as plain text, and ReadExportOptions has to
// turn it into a number and check its range.
constexpr Option kOptions[] = {
    {'f', "format", Value::kChoice,
     "8-bit gray PNG (the default), binary PGM, or\n"
     "rows of numbers as CSV or JSON (BEREI_NN.CSV,\n"
     ".JSON; -o - writes one block to standard output),\n"
     "or one Tiled map, TMX or JSON, of every block\n"
     "(WORLD's name with .tmx or .tmj; -o names it)",
     "png|pgm|csv|json|tmx|tmj"},
    {0, "encoding", Value::kChoice, "a Tiled map's layer data (csv, the default)",
     "csv|base64|base64-zlib|base64-gzip|base64-zstd"},
    {0, "tile-size", Value::kPath, "a Tiled map's tiles, 1 to 64 pixels (16)", "N"},
    {0, "hex", Value::kNone, "CSV and JSON cells as two hex digits"},
    {0, "view", Value::kChoice,
     "gray (the default), or an indexed PNG whose\n"
     "palette shows bit 0x40 in red",
     "gray|anchors"},
    {'b', "block", Value::kBlockOrAll, "block 1 to 14, or all of them (the default)"},
    {'a', "area", Value::kArea, "only the W x H points from column X, row Y"},
    {'o', "output", Value::kPath,
     "the picture's name for one block, the folder\n"
     "for several",
     "PATH"},
};

constexpr std::string_view kNotes =
    "Each picture records the world's width and height, its block and its area,\n"
    "for 'kartgrid import'; a Tiled map's properties record the same. A Tiled\n"
    "map's layer \"block N\" holds block N, tile id = byte, and its tileset's\n"
    "picture is written beside it as MAP-tiles.png.\n"
    "Exit status: 0 done; 1 refused (a map without points,\n"
    "an area off the map, a block past the end of WORLD), nothing written; 2 a\n"
    "usage error, or a file that could not be used.";

constexpr CommandTable kCommand = {
    kUsage, kAbout, kOptions, 27, kNotes, 1, "more than one world file",
};

// pgm, text and tiled are all drawn from the one --format word, so at most one of them is set;
// with none set the output is PNG.
struct ExportOptions {
  bool pgm = false;
  bool text = false;  // CSV or JSON
  AreaTextForm text_form = AreaTextForm::kCsv;
  bool hex = false;
  bool anchors_view = false;
  bool tiled = false;
  TiledForm tiled_form = TiledForm::kTmx;
  LayerEncoding encoding = LayerEncoding::kCsv;
  int tile_size = kDefaultTileSize;
  int block = 0;  // 0: all
  std::optional<MapArea> area;
  const char* output = nullptr;
  const char* world_name = nullptr;
};

// The world's bytes from `start` on, read through a buffer of many rows.
struct WorldRows {
  static constexpr size_t kBufferSize = 64 * 1024;
  FileHandle file = kNoFile;
  int64_t end = 0;  // no byte at or past this is read
  // `start` and `size` describe the file bytes now in the buffer, from start up to but not
  // including start + size. The initial size of 0 makes the first AreaRow call fill it.
  int64_t start = 0;
  size_t size = 0;
  std::array<uint8_t, kBufferSize> buffer;
};

struct ExportState {
  ExportOptions options;
  FileHandle world = kNoFile;
  WorldShape map;
  MapArea area;
  WorldRows rows;
  std::array<char, 4096> name{};  // the picture being written
  PictureOutput output;
  PngWriter png;
  TextOutput text;
};

// Combinations are judged once all the options are collected, so the outcome does not depend on
// their order on the command line. This runs before the world is opened, so a usage error touches
// no file.
ExportOptions ReadExportOptions(std::span<const char* const> args) {
  const CommandLine line = ReadCommandLine(args, kCommand);
  const OptionValue& format = line.options[OptionAt(kOptions, "format")];
  const OptionValue& view = line.options[OptionAt(kOptions, "view")];
  const OptionValue& area = line.options[OptionAt(kOptions, "area")];
  ExportOptions options;
  options.pgm = format.word == "pgm";
  options.text = format.word == "csv" || format.word == "json";
  options.text_form = format.word == "json" ? AreaTextForm::kJson : AreaTextForm::kCsv;
  options.hex = line.options[OptionAt(kOptions, "hex")].given;
  options.anchors_view = view.word == "anchors";
  options.block = line.options[OptionAt(kOptions, "block")].block;
  if (area.given) options.area = area.area;
  options.output = line.options[OptionAt(kOptions, "output")].path;
  options.world_name = line.operands[0];
  options.tiled = format.word == "tmx" || format.word == "tmj";
  options.tiled_form = format.word == "tmj" ? TiledForm::kTmj : TiledForm::kTmx;
  const OptionValue& encoding = line.options[OptionAt(kOptions, "encoding")];
  const OptionValue& tile_size = line.options[OptionAt(kOptions, "tile-size")];
  if (encoding.given) EncodingOfName(encoding.word, options.encoding);
  if (tile_size.given) {
    int32_t size[1] = {};
    // Text that does not read as one number is refused like a number out of range: 0 and 65 fail,
    // 1 and 64 pass.
    if (!ReadNumbers(tile_size.path, size) || size[0] < kMinTileSize || size[0] > kMaxTileSize) {
      UsageError(kUsage, "a tile is 1 to 64 pixels", tile_size.path);
    }
    options.tile_size = size[0];
  }
  if (options.world_name == nullptr) UsageError(kUsage, "no world file named");
  if ((encoding.given || tile_size.given) && !options.tiled) {
    UsageError(kUsage, "--encoding and --tile-size are for a Tiled map (--format tmx or tmj)");
  }
  // view.given turns away even --view gray for a Tiled map, while CSV and JSON further down refuse
  // only the anchors view.
  if (options.tiled && (options.hex || view.given)) {
    UsageError(kUsage, "--hex and --view are for CSV, JSON and pictures, not a Tiled map");
  }
  if (options.tiled && options.output != nullptr && std::string_view{options.output} == "-") {
    UsageError(kUsage, "a Tiled map is a file beside its tileset's picture, not standard output");
  }
  if (options.hex && !options.text) UsageError(kUsage, "--hex is for CSV and JSON");
  if (options.text && options.anchors_view) UsageError(kUsage, "the anchors view is a picture's");
  // Standard output takes one block of text, so a picture format, or block 0 for all blocks, is
  // refused here.
  if (options.output != nullptr && std::string_view{options.output} == "-" &&
      (!options.text || options.block == 0)) {
    UsageError(kUsage, "-o - writes one block (--block N) as CSV or JSON to standard output");
  }
  if (options.pgm && options.anchors_view) {
    UsageError(kUsage, "the anchors view is a PNG with a palette; PGM holds gray only");
  }
  return options;
}

void OpenExportWorld(ExportState& state) {
  OpenWorld(state.options.world_name, state.world, state.map);
  // Settled once against the map; the writers, the picture record and the report go by this area
  // and not by the option.
  state.area = AreaToShow(state.options.world_name, state.map, state.options.area);
}

// "block N lies past the end of the file (L bytes)".
void AddBlockPastTheEnd(ShortText& text, const ExportState& state, int block) {
  Add(text, "block ");
  AddDecimal(text, block);
  Add(text, " lies past the end of the file (");
  AddDecimal(text, state.map.length);
  Add(text, " bytes)");
}

void SayBlockSkipped(const ExportState& state, int block) {
  ShortText what;
  AddBlockPastTheEnd(what, state, block);
  MessageLine line = ErrorLine(kTool);
  AddName(line, state.options.world_name);
  Add(line, ": ");
  Add(line, what.view());
  Add(line, "; skipped");
  Finish(line);
}

// The rest of the picture could not be read from the world.
[[noreturn]] void PictureLeftIncomplete(const ExportState& state, SystemFailure failure) {
  MessageLine line = ErrorLine(kTool);
  Add(line, "cannot read ");
  AddName(line, state.options.world_name);
  Add(line, ": ");
  AddReason(line, failure);
  Add(line, "; ");
  AddName(line, state.name.data());
  Add(line, " is left incomplete");
  EndWith(line, kExitTrouble);
}

// BEREI_NN.PNG or .PGM, in the folder `folder` when it is given.
void NamePicture(ExportState& state, int block, const char* folder) {
  ShortText text;
  std::string_view prefix = folder == nullptr ? std::string_view{} : std::string_view{folder};
  // A separator is added only where the folder's name lacks one: "out" and "out/" both give
  // out/BEREI_03.PNG for block 3. With no folder the name stands alone, in the current folder.
  const bool slash = !prefix.empty() && prefix.back() != '/' && prefix.back() != '\\';
  const char digits[2] = {static_cast<char>('0' + block / 10), static_cast<char>('0' + block % 10)};
  std::array<char, 4096>& name = state.name;
  // 13 is the longest tail: 6 for BEREI_, 2 digits and 5 for .JSON. "out" counts as 3 + 1 + 13 =
  // 17, one more than a .PNG name needs. Refusing at >= keeps a byte for the closing zero.
  const size_t size = prefix.size() + (slash ? 1 : 0) + 13;
  if (size >= name.size()) UsageError(kUsage, "the output folder's name is too long", prefix);
  size_t at = prefix.copy(name.data(), prefix.size());
  if (slash) name[at++] = '/';
  for (const char c : std::string_view{"BEREI_"}) name[at++] = c;
  name[at++] = digits[0];
  name[at++] = digits[1];
  const std::string_view extension = !state.options.text ? (state.options.pgm ? ".PGM" : ".PNG")
                                     : state.options.text_form == AreaTextForm::kJson ? ".JSON"
                                                                                      : ".CSV";
  for (const char c : extension) name[at++] = c;
  name[at] = '\0';
}

void NameOutput(ExportState& state, int block, bool one_block) {
  // With one block, -o is the file's own name and is used as it stands, with no extension added;
  // with all blocks it is the folder for the numbered names.
  if (one_block && state.options.output != nullptr) {
    const std::string_view output = state.options.output;
    if (output.size() >= state.name.size())
      UsageError(kUsage, "the output name is too long", output);
    state.name[output.copy(state.name.data(), output.size())] = '\0';
    return;
  }
  NamePicture(state, block, state.options.output);
}

// The bytes of row `row` of the area in `block`, read through the buffer.
std::span<const uint8_t> AreaRow(ExportState& state, int block, int32_t row) {
  WorldRows& rows = state.rows;
  const int64_t offset = PointOffsetOf(state.map, block, state.area.x, state.area.y + row);
  const auto width = static_cast<size_t>(state.area.width);
  // Refills only when the row is not wholly in the buffer. On a map 300 wide with an area 100
  // wide, 65536 bytes read from row 0 serve rows up to 218, which ends at 65400 + 100 = 65500; row
  // 219 starts at 65700 and needs a new read.
  if (offset < rows.start || offset + state.area.width > rows.start + int64_t(rows.size)) {
    // Reading stops at the end of this block's points, so the last block in the file is not asked
    // for bytes beyond its own data. The product is taken in 64 bits, as width times height may
    // not fit in 32.
    const int64_t end =
        BlockDataStart(state.map, block) + int64_t{state.map.width} * state.map.height;
    rows.start = offset;
    rows.size =
        static_cast<size_t>(std::min<int64_t>(end - offset, int64_t{WorldRows::kBufferSize}));
    SystemFailure failure;
    const uint8_t read = ReadWorldAt(state.world, offset, {rows.buffer.data(), rows.size}, failure);
    StopOnSignal({});
    if (read != 0) PictureLeftIncomplete(state, failure);
  }
  // The view points into the buffer and holds until the next refill, so a row must be written out
  // before the next one is asked for.
  return {rows.buffer.data() + (offset - rows.start), width};
}

[[noreturn]] void PictureFailed(const ExportState& state) {
  CannotWrite(state.name.data(), state.output, state.png.problem.view());
}

// Takes the settled area rather than the option, so a picture records its area even when none was
// asked for.
void PictureRecordOf(const ExportState& state, int block, ShortText& text) {
  PictureRecord record;
  record.world_width = state.map.width;
  record.world_height = state.map.height;
  record.block = block;
  record.area = state.area;
  AddPictureRecord(text, record);
}

void WriteBlock(ExportState& state, int block) {
  const uint8_t created =
      g_platform.create_regular(state.name.data(), state.world, &state.output.file);
  const SystemFailure create_failure = g_platform.last_failure();
  StopOnSignal({});
  if (created != 0) CannotUse("create", state.name.data(), create_failure);
  // The same output serves one picture after another, so the error and fill count left by the last
  // one must be cleared before anything is written.
  state.output.error = 0;
  state.output.used = 0;
  ShortText record;
  PictureRecordOf(state, block, record);
  ShortText left;
  Add(left, "; ");
  Add(left, state.name.data());
  Add(left, " is left incomplete");
  const bool png = !state.options.pgm;
  if (png && !StartPng(state.png, state.output, state.area.width, state.area.height,
                       state.options.anchors_view, record.view())) {
    PictureFailed(state);
  }
  if (!png) WritePgmHeader(state.output, state.area.width, state.area.height, record.view());
  for (int32_t row = 0; row < state.area.height; ++row) {
    const std::span<const uint8_t> bytes = AreaRow(state, block, row);
    if (png && !WritePngRow(state.png, bytes)) PictureFailed(state);
    if (!png) WritePicture(state.output, bytes);
    StopOnSignal(left.view());
    // WritePicture's result is not looked at, so the error field is tested after each row;
    // otherwise a full disk would come to light only after all the remaining rows had been read.
    if (state.output.error != 0) PictureFailed(state);
  }
  // FinishPng must come before the flush, since the end of the picture goes through the same
  // output. Only after the flush does an error of 0 cover every write.
  if (png && !FinishPng(state.png)) PictureFailed(state);
  DestroyPngWriter(state.png);
  FlushPicture(state.output);
  StopOnSignal(left.view());
  if (state.output.error != 0) PictureFailed(state);
  // Some systems report a delayed write error only at close, so this result matters as much as
  // those of the writes.
  const uint8_t closed = g_platform.close(state.output.file);
  if (closed != 0) CannotUse("close", state.name.data(), g_platform.last_failure());
}

// The block's area as CSV or JSON, in a file or on standard output ("-").
void WriteBlockText(ExportState& state, int block) {
  // Only -o - gives exactly this name, as the names NamePicture makes contain BEREI_. The file
  // then stays kNoFile, and there is nothing to create or close.
  const bool to_stdout = std::string_view{state.name.data()} == "-";
  state.text.file = kNoFile;
  if (!to_stdout) {
    const uint8_t created =
        g_platform.create_regular(state.name.data(), state.world, &state.text.file);
    const SystemFailure create_failure = g_platform.last_failure();
    StopOnSignal({});
    if (created != 0) CannotUse("create", state.name.data(), create_failure);
  }
  state.text.error = 0;
  state.text.used = 0;
  const AreaTextJob job{
      state.options.text_form, state.options.hex, state.world, state.map, block, state.area};
  SystemFailure failure;
  const uint8_t read = WriteAreaText(job, state.text, failure);
  if (read != 0) PictureLeftIncomplete(state, failure);
  // Text may still wait in the buffer when WriteAreaText returns, so the error is judged after the
  // flush. A failed read of the world has already ended the run above.
  FlushText(state.text);
  StopOnSignal({});
  if (state.text.error != 0) {
    CannotUse("write", to_stdout ? "to standard output" : state.name.data(), state.text.failure);
  }
  if (to_stdout) return;
  const uint8_t closed = g_platform.close(state.text.file);
  if (closed != 0) CannotUse("close", state.name.data(), g_platform.last_failure());
}

// Every block the file holds, as one Tiled map; the blocks past the end
// are said, as for pictures.
[[noreturn]] void ExportMap(const ExportState& state, int first, int last) {
  // One place for each possible block: `first` and `last` lie within 1 to kBlockCount, so `count`
  // cannot run past the end. RunExport has already made sure that at least one block is present.
  std::array<int, kBlockCount> blocks{};
  size_t count = 0;
  for (int block = first; block <= last; ++block) {
    if (BlockInFile(state.map, block)) {
      blocks[count++] = block;
    } else {
      SayBlockSkipped(state, block);
    }
  }
  const ExportOptions& options = state.options;
  ExportTiledMap({options.tiled_form,
                  options.encoding,
                  options.tile_size,
                  options.world_name,
                  state.world,
                  state.map,
                  state.area,
                  {blocks.data(), count},
                  options.output});
}

// Returns the print's error instead of ending the run, as the picture itself is already complete
// and others may follow.
uint8_t ReportPicture(const ExportState& state, int block) {
  MessageLine line{g_platform.stdout_write};
  Add(line, state.name.data());
  Add(line, ": block ");
  AddDecimal(line, block);
  Add(line, ", ");
  AddSize(line, state.area.width, state.area.height);
  Add(line, " points from x ");
  AddDecimal(line, state.area.x);
  Add(line, ", y ");
  AddDecimal(line, state.area.y);
  return PrintLine(line);
}

}  // namespace

int RunExport(std::span<const char* const> args) {
  // Cleared whole, so the run's memory is the same whatever the map's size.
  ExportState state{};
  state.options = ReadExportOptions(args);
  g_platform.install_signals();
  OpenExportWorld(state);
  const int first = state.options.block == 0 ? 1 : state.options.block;
  const int last = state.options.block == 0 ? kBlockCount : state.options.block;
  int present = 0;
  // Counted before any file is made, so a world with none of the wanted blocks is refused without
  // leaving output behind. If all 14 are wanted and 3 are present, the run goes on and the other
  // 11 are skipped.
  for (int block = first; block <= last; ++block) present += BlockInFile(state.map, block) ? 1 : 0;
  if (present == 0 && state.options.block != 0) {
    ShortText what;
    AddBlockPastTheEnd(what, state, state.options.block);
    Refuse(state.options.world_name, what.view());
  }
  if (present == 0) Refuse(state.options.world_name, "the file ends before its first block");
  if (state.options.tiled) ExportMap(state, first, last);
  uint8_t output_error = 0;
  for (int block = first; block <= last; ++block) {
    if (!BlockInFile(state.map, block)) {
      SayBlockSkipped(state, block);
      continue;
    }
    NameOutput(state, block, state.options.block != 0);
    if (state.options.text) {
      WriteBlockText(state, block);
      // The report goes to standard output too and would mix with the CSV or JSON just written
      // there.
      if (std::string_view{state.name.data()} == "-") continue;
    } else {
      WriteBlock(state, block);
    }
    const uint8_t printed = ReportPicture(state, block);
    // Keeps the first print error and still writes the remaining pictures; the error is handed on
    // when the run ends.
    if (output_error == 0) output_error = printed;
  }
  g_platform.close(state.world);
  EndAfterOutput(output_error, "; the pictures were written");
}
