// kartgrid export: blocks, or an area of them, as pictures with one pixel
// per map point. The map's rows are read and written one at a time, so
// memory stays the same whatever the map's size.
#include <algorithm>
#include <array>

#include "common/platform.h"
#include "kartgrid/arguments.h"
#include "kartgrid/kartgrid.h"
#include "kartgrid/messages.h"
#include "kartgrid/picture_file.h"
#include "kartgrid/pictures/pgm.h"
#include "kartgrid/pictures/png_writer.h"
#include "kartgrid/record.h"
#include "kartgrid/text/area_text.h"
#include "kartgrid/world_file.h"

namespace {

constexpr std::string_view kUsage =
    "kartgrid export [--format png|pgm|csv|json] [--view gray|anchors] [--hex]\n"
    "                [--block N|all] [--area X,Y,W,H] [-o PATH] WORLD";

constexpr std::string_view kHelp =
    "Usage: kartgrid export [OPTION]... WORLD\n"
    "Write blocks of the world file WORLD as pictures, one pixel per map point,\n"
    "each pixel exactly its byte: BEREI_01.PNG to BEREI_14.PNG in the current\n"
    "folder, for every block the file holds.\n"
    "\n"
    "  -f, --format png|pgm|csv|json\n"
    "                           8-bit gray PNG (the default), binary PGM, or\n"
    "                           rows of numbers as CSV or JSON (BEREI_NN.CSV,\n"
    "                           .JSON; -o - writes one block to standard output)\n"
    "      --hex                CSV and JSON cells as two hex digits\n"
    "      --view gray|anchors  gray (the default), or an indexed PNG whose\n"
    "                           palette shows bit 0x40 in red\n"
    "  -b, --block N|all        block 1 to 14, or all of them (the default)\n"
    "  -a, --area X,Y,W,H       only the W x H points from column X, row Y\n"
    "  -o, --output PATH        the picture's name for one block, the folder\n"
    "                           for several\n"
    "  -h, --help               show this help and exit\n"
    "\n"
    "Each picture records the world's width and height, its block and its area,\n"
    "for 'kartgrid import'. Exit status: 0 done; 1 refused (a map without points,\n"
    "an area off the map, a block past the end of WORLD), nothing written; 2 a\n"
    "usage error, or a file that could not be used.\n";

enum OptionIndex : size_t { kFormat, kView, kBlock, kArea, kOutput, kHelpOption, kHex };
constexpr OptionSpec kOptions[] = {
    {'f', "format", true}, {0, "view", true},    {'b', "block", true}, {'a', "area", true},
    {'o', "output", true}, {'h', "help", false}, {0, "hex", false},
};

struct ExportOptions {
  bool pgm = false;
  bool text = false;  // CSV or JSON
  AreaTextForm text_form = AreaTextForm::kCsv;
  bool hex = false;
  bool anchors_view = false;
  int block = 0;  // 0: all
  bool has_area = false;
  MapArea area;
  const char* output = nullptr;
  const char* world_name = nullptr;
};

// The world's bytes from `start` on, read through a buffer of many rows.
struct WorldRows {
  static constexpr size_t kBufferSize = 64 * 1024;
  FileHandle file = kNoFile;
  int64_t end = 0;  // no byte at or past this is read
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

ExportOptions ReadExportOptions(std::span<const char* const> args) {
  ExportOptions options;
  ArgumentReader reader{args, kOptions};
  for (Argument arg = NextArgument(reader); arg.kind != Argument::Kind::kEnd;
       arg = NextArgument(reader)) {
    switch (arg.kind) {
      case Argument::Kind::kUnknownOption:
        UsageError(kUsage, "unknown option", arg.text);
      case Argument::Kind::kMissingValue:
        UsageError(kUsage, "the option needs a value", arg.text);
      case Argument::Kind::kOperand:
        if (options.world_name != nullptr) UsageError(kUsage, "more than one world file", arg.text);
        options.world_name = arg.operand;
        continue;
      default:
        break;
    }
    const std::string_view value = arg.value;
    switch (arg.option) {
      case kFormat:
        if (value != "png" && value != "pgm" && value != "csv" && value != "json") {
          UsageError(kUsage, "no such format", value);
        }
        options.pgm = value == "pgm";
        options.text = value == "csv" || value == "json";
        options.text_form = value == "json" ? AreaTextForm::kJson : AreaTextForm::kCsv;
        break;
      case kView:
        if (value != "gray" && value != "anchors") UsageError(kUsage, "no such view", value);
        options.anchors_view = value == "anchors";
        break;
      case kBlock: {
        int32_t block[1] = {};
        if (value == "all") {
          options.block = 0;
        } else if (ReadNumbers(value, block) && block[0] >= 1 && block[0] <= kBlockCount) {
          options.block = block[0];
        } else {
          UsageError(kUsage, "a block is 1 to 14, or all", value);
        }
        break;
      }
      case kArea: {
        int32_t area[4] = {};
        if (!ReadNumbers(value, area)) UsageError(kUsage, "an area is X,Y,WIDTH,HEIGHT", value);
        options.has_area = true;
        options.area = {area[0], area[1], area[2], area[3]};
        break;
      }
      case kOutput:
        options.output = arg.value.data();
        break;
      case kHelpOption:
        EndAfterOutput(g_platform.stdout_write(kHelp), {});
      case kHex:
        options.hex = true;
        break;
    }
  }
  if (options.world_name == nullptr) UsageError(kUsage, "no world file named");
  if (options.hex && !options.text) UsageError(kUsage, "--hex is for CSV and JSON");
  if (options.text && options.anchors_view) UsageError(kUsage, "the anchors view is a picture's");
  if (options.output != nullptr && std::string_view{options.output} == "-" &&
      (!options.text || options.block == 0)) {
    UsageError(kUsage, "-o - writes one block (--block N) as CSV or JSON to standard output");
  }
  if (options.pgm && options.anchors_view) {
    UsageError(kUsage, "the anchors view is a PNG with a palette; PGM holds gray only");
  }
  return options;
}

[[noreturn]] void Refuse(const ExportState& state, std::string_view what) {
  MessageLine line = ErrorLine(kTool);
  AddName(line, state.options.world_name);
  Add(line, ": ");
  Add(line, what);
  Add(line, "; nothing written");
  Finish(line);
  EndTool(kExitRefused);
}

void OpenWorld(ExportState& state) {
  const char* name = state.options.world_name;
  const uint8_t opened = g_platform.open(name, OpenMode::kReadOnly, &state.world);
  const SystemFailure open_failure = g_platform.last_failure();
  StopOnSignal({});
  if (opened != 0) CannotUse("open", name, open_failure);
  SystemFailure failure;
  const uint8_t read = ReadWorldShape(state.world, state.map, failure);
  StopOnSignal({});
  if (read != 0) CannotUse("read", name, failure);
  if (!state.map.has_header) {
    MessageLine line = ErrorLine(kTool);
    AddName(line, name);
    Add(line, ": ");
    AddDecimal(line, state.map.length);
    Add(line, " bytes, shorter than a world's 2352-byte file header");
    Finish(line);
    EndTool(kExitTrouble);
  }
  if (state.map.width <= 0 || state.map.height <= 0) {
    ShortText what;
    Add(what, "a map of ");
    AddDecimal(what, state.map.width);
    Add(what, " x ");
    AddDecimal(what, state.map.height);
    Add(what, " points has no picture");
    Refuse(state, what.view());
  }
  state.area = state.options.has_area ? state.options.area
                                      : MapArea{0, 0, state.map.width, state.map.height};
  if (!AreaOnMap(state.map, state.area)) {
    ShortText what;
    Add(what, "the area ");
    AddDecimal(what, state.area.x);
    Add(what, ",");
    AddDecimal(what, state.area.y);
    Add(what, ",");
    AddDecimal(what, state.area.width);
    Add(what, ",");
    AddDecimal(what, state.area.height);
    Add(what, " does not lie on the map of ");
    AddDecimal(what, state.map.width);
    Add(what, " x ");
    AddDecimal(what, state.map.height);
    Refuse(state, what.view());
  }
}

void SayBlockPastTheEnd(const ExportState& state, int block, bool skipped) {
  MessageLine line = ErrorLine(kTool);
  AddName(line, state.options.world_name);
  Add(line, ": block ");
  AddDecimal(line, block);
  Add(line, " lies past the end of the file (");
  AddDecimal(line, state.map.length);
  Add(line, skipped ? " bytes); skipped" : " bytes); nothing written");
  Finish(line);
}

// BEREI_NN.PNG or .PGM, in the folder `folder` when it is given.
void NamePicture(ExportState& state, int block, const char* folder) {
  ShortText text;
  std::string_view prefix = folder == nullptr ? std::string_view{} : std::string_view{folder};
  const bool slash = !prefix.empty() && prefix.back() != '/' && prefix.back() != '\\';
  const char digits[2] = {static_cast<char>('0' + block / 10), static_cast<char>('0' + block % 10)};
  std::array<char, 4096>& name = state.name;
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
  if (offset < rows.start || offset + state.area.width > rows.start + int64_t(rows.size)) {
    const int64_t end =
        BlockDataStart(state.map, block) + int64_t{state.map.width} * state.map.height;
    rows.start = offset;
    rows.size =
        static_cast<size_t>(std::min<int64_t>(end - offset, int64_t{WorldRows::kBufferSize}));
    SystemFailure failure;
    const uint8_t read = ReadWorldAt(state.world, offset, {rows.buffer.data(), rows.size}, failure);
    StopOnSignal({});
    if (read != 0) {
      MessageLine line = ErrorLine(kTool);
      Add(line, "cannot read ");
      AddName(line, state.options.world_name);
      Add(line, ": ");
      AddReason(line, failure);
      Add(line, "; ");
      AddName(line, state.name.data());
      Add(line, " is left incomplete");
      Finish(line);
      EndTool(kExitTrouble);
    }
  }
  return {rows.buffer.data() + (offset - rows.start), width};
}

[[noreturn]] void PictureFailed(ExportState& state) {
  if (state.output.error != 0) CannotUse("write", state.name.data(), state.output.failure);
  MessageLine line = ErrorLine(kTool);
  Add(line, "cannot write ");
  AddName(line, state.name.data());
  Add(line, ": libpng: ");
  Add(line, state.png.problem.view());
  Finish(line);
  EndTool(kExitTrouble);
}

void RecordOf(const ExportState& state, int block, ShortText& text) {
  PictureRecord record;
  record.world_width = state.map.width;
  record.world_height = state.map.height;
  record.block = block;
  record.area = state.area;
  AddRecord(text, record);
}

void WriteBlock(ExportState& state, int block) {
  const uint8_t created =
      g_platform.create_regular(state.name.data(), state.world, &state.output.file);
  const SystemFailure create_failure = g_platform.last_failure();
  StopOnSignal({});
  if (created != 0) CannotUse("create", state.name.data(), create_failure);
  state.output.error = 0;
  state.output.used = 0;
  ShortText record;
  RecordOf(state, block, record);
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
    if (state.output.error != 0) PictureFailed(state);
  }
  if (png && !FinishPng(state.png)) PictureFailed(state);
  DestroyPngWriter(state.png);
  FlushPicture(state.output);
  StopOnSignal(left.view());
  if (state.output.error != 0) PictureFailed(state);
  const uint8_t closed = g_platform.close(state.output.file);
  if (closed != 0) CannotUse("close", state.name.data(), g_platform.last_failure());
}

// The block's area as CSV or JSON, in a file or on standard output ("-").
void WriteBlockText(ExportState& state, int block) {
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
  if (read != 0) {
    MessageLine line = ErrorLine(kTool);
    Add(line, "cannot read ");
    AddName(line, state.options.world_name);
    Add(line, ": ");
    AddReason(line, failure);
    Add(line, "; ");
    AddName(line, state.name.data());
    Add(line, " is left incomplete");
    Finish(line);
    EndTool(kExitTrouble);
  }
  FlushText(state.text);
  StopOnSignal({});
  if (state.text.error != 0) {
    CannotUse("write", to_stdout ? "to standard output" : state.name.data(), state.text.failure);
  }
  if (to_stdout) return;
  const uint8_t closed = g_platform.close(state.text.file);
  if (closed != 0) CannotUse("close", state.name.data(), g_platform.last_failure());
}

uint8_t ReportPicture(const ExportState& state, int block) {
  MessageLine line{g_platform.stdout_write};
  Add(line, state.name.data());
  Add(line, ": block ");
  AddDecimal(line, block);
  Add(line, ", ");
  AddDecimal(line, state.area.width);
  Add(line, " x ");
  AddDecimal(line, state.area.height);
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
  OpenWorld(state);
  const int first = state.options.block == 0 ? 1 : state.options.block;
  const int last = state.options.block == 0 ? kBlockCount : state.options.block;
  int present = 0;
  for (int block = first; block <= last; ++block) present += BlockInFile(state.map, block) ? 1 : 0;
  if (present == 0 && state.options.block != 0) {
    SayBlockPastTheEnd(state, state.options.block, false);
    EndTool(kExitRefused);
  }
  if (present == 0) Refuse(state, "the file ends before its first block");
  uint8_t output_error = 0;
  for (int block = first; block <= last; ++block) {
    if (!BlockInFile(state.map, block)) {
      SayBlockPastTheEnd(state, block, true);
      continue;
    }
    NameOutput(state, block, state.options.block != 0);
    if (state.options.text) {
      WriteBlockText(state, block);
      if (std::string_view{state.name.data()} == "-") continue;
    } else {
      WriteBlock(state, block);
    }
    const uint8_t printed = ReportPicture(state, block);
    if (output_error == 0) output_error = printed;
  }
  g_platform.close(state.world);
  EndAfterOutput(output_error, "; the pictures were written");
}
