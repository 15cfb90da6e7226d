// kartgrid view: one HTML page that shows a world's blocks in a browser,
// opened from disk and offline. The page's own markup, style and script are
// built into the tool; each block goes in as the gray PNG that export
// writes, as base64 text, streamed row by row so memory stays fixed.
#include <array>
#include <optional>

#include "common/platform.h"
#include "kartgrid/arguments.h"
#include "kartgrid/kartgrid.h"
#include "kartgrid/messages.h"
#include "kartgrid/picture_file.h"
#include "kartgrid/picture_record.h"
#include "kartgrid/pictures/png_writer.h"
#include "kartgrid/view/base64.h"
#include "kartgrid/view/html_text.h"
#include "kartgrid/viewer_page.h"
#include "kartgrid/world_file.h"

namespace {

constexpr std::string_view kUsage =
    "kartgrid view [--block N|all] [--area X,Y,W,H] [--diff OTHER] [-o FILE.html] WORLD";

constexpr std::string_view kAbout =
    "Usage: kartgrid view [OPTION]... WORLD\n"
    "Write one HTML page that shows the blocks of the world file WORLD in a\n"
    "browser, opened from disk with no network: each point exactly its byte,\n"
    "zoom and panning, the bytes of every block under the pointer, the anchor\n"
    "marks, and the points that differ from another world. The page is\n"
    "WORLD.html (WORLD's name without its folder) in the current folder.\n"
    "\n";

constexpr Option kOptions[] = {
    {'b', "block", Value::kBlockOrAll, "block 1 to 14, or all of them (the default)"},
    {'a', "area", Value::kArea, "only the W x H points from column X, row Y"},
    {'d', "diff", Value::kPath,
     "mark the points where the world file OTHER, of the\n"
     "same width and height, differs",
     "OTHER"},
    {'o', "output", Value::kPath, "the page's name", "FILE"},
};

constexpr std::string_view kNotes =
    "On the page a point can be pinned, linked and gone to, the anchors and the\n"
    "changes walked in file order, and points painted: Save changes there\n"
    "downloads a change list that 'kartgrid patch WORLD FILE' applies.\n"
    "A page holds at most 234881024 points (14 blocks of 4096 x 4096), and at\n"
    "most 67108864 in one block: the browser keeps every block's bytes, a byte\n"
    "a point, for the readout and for painting. Choose blocks with --block and\n"
    "an area with --area for a larger world.\n"
    "Exit status: 0 done; 1 refused (a map without points, an area off the map,\n"
    "a block past the end of WORLD, too many points, a map of another size in\n"
    "OTHER), nothing written; 2 a usage error, or a file that could not be used.";

constexpr CommandTable kCommand = {
    kUsage, kAbout, kOptions, 23, kNotes, 1, "more than one world file",
};

// What a page holds, in map points, both measured in Chromium: 14 blocks of
// 4096 x 4096 are all read in about 2 s in a tab of some 500 MB, one of
// 8192 x 8192 in about 1 s, and the page answers a zoom step in tens of
// milliseconds.
constexpr int64_t kMostPointsInPage = int64_t{14} * 4096 * 4096;
// Both limits apply at once: three blocks of 8192 x 8192 fit in a page, while a fourth would make
// 268435456 points. The two figures are also spelled out in kNotes and in CheckWorld's message,
// and have to change together with these constants.
constexpr int64_t kMostPointsInBlock = int64_t{8192} * 8192;

// The command line as the rest of the run needs it. A null other_name means no comparison, and a
// null output means the page's name is made from the world's.
struct ViewOptions {
  int block = 0;  // 0: all
  std::optional<MapArea> area;
  const char* other_name = nullptr;
  const char* output = nullptr;
  const char* world_name = nullptr;
};

// Everything one run shares. RunView's steps fill it in order: the options, the world and its map,
// the area, the other world, the page's name and file, then the counts; later steps rely on the
// earlier ones.
struct ViewState {
  ViewOptions options;
  FileHandle world = kNoFile;
  FileHandle other = kNoFile;
  WorldShape map;
  WorldShape other_map;
  MapArea area;
  std::array<char, 4096> name{};  // the page
  // Rows are read through spans of area.width bytes over these two buffers, so an area may be at
  // most 32768 points wide. One row of each world is held at a time.
  std::array<uint8_t, 32768> row;
  std::array<uint8_t, 32768> other_row;
  // Indexed by block number from 1, so element 0 stays unused and zero. A block that is not
  // compared also keeps its 0.
  std::array<int64_t, kBlockCount + 1> changed{};  // by block, with --diff
  PictureOutput output;
  Base64Output base64;
  PngWriter png;
};

ViewOptions ReadViewOptions(std::span<const char* const> args) {
  const CommandLine line = ReadCommandLine(args, kCommand);
  const OptionValue& area = line.options[OptionAt(kOptions, "area")];
  ViewOptions options;
  options.block = line.options[OptionAt(kOptions, "block")].block;
  // Copied only when given, so that AreaToShow can tell an absent --area from one that was named.
  if (area.given) options.area = area.area;
  options.other_name = line.options[OptionAt(kOptions, "diff")].path;
  options.output = line.options[OptionAt(kOptions, "output")].path;
  options.world_name = line.operands[0];
  if (options.world_name == nullptr) UsageError(kUsage, "no world file named");
  return options;
}

// The single test for which blocks the page holds. The size check, the count of changes, the
// facts, the pictures and the closing report all go by it, so they agree on the same set.
bool Embedded(const ViewState& state, int block) {
  return (state.options.block == 0 || state.options.block == block) &&
         BlockInFile(state.map, block);
}

// Settles the area to show and refuses a page that would be empty or too large. It has to run
// before CreatePage, since its refusal says that nothing was written.
void CheckWorld(ViewState& state) {
  const char* name = state.options.world_name;
  state.area = AreaToShow(name, state.map, state.options.area);
  int blocks = 0;
  for (int block = 1; block <= kBlockCount; ++block) blocks += Embedded(state, block) ? 1 : 0;
  // With a block asked for by number, the message names that block and the file's length; without
  // one, no block at all lies in the file.
  if (blocks == 0 && state.options.block != 0) {
    ShortText what;
    Add(what, "block ");
    AddDecimal(what, state.options.block);
    Add(what, " lies past the end of the file (");
    AddDecimal(what, state.map.length);
    Add(what, " bytes)");
    Refuse(name, what.view());
  }
  if (blocks == 0) Refuse(name, "the file ends before its first block");
  // Widened before multiplying, so the product is formed in 64 bits. Fourteen blocks of 4096 x
  // 4096 come to exactly 234881024 points and still pass, as the comparison refuses only what is
  // above the limit.
  const int64_t points = int64_t{state.area.width} * state.area.height;
  if (points > kMostPointsInBlock || points * blocks > kMostPointsInPage) {
    // Said in full, since the way out is an option to add.
    MessageLine line = ErrorLine(kTool);
    AddName(line, name);
    Add(line, ": the page would hold ");
    AddDecimal(line, points * blocks);
    Add(line, " points (");
    AddDecimal(line, blocks);
    Add(line, blocks == 1 ? " block of " : " blocks of ");
    AddSize(line, state.area.width, state.area.height);
    Add(line,
        "); a page holds at most 234881024 points (14 blocks of 4096 x 4096) and 67108864 "
        "in one block, since the browser keeps every block's bytes for the readout and for "
        "painting; choose blocks with --block or an area with --area; nothing written");
    EndWith(line, kExitRefused);
  }
}

// Without --diff this leaves state.other at kNoFile, which is how the later steps know that there
// is nothing to compare.
void CheckOther(ViewState& state) {
  if (state.options.other_name == nullptr) return;
  OpenWorld(state.options.other_name, state.other, state.other_map);
  // Only width and height have to match, since they decide where a point lies in a block. The
  // lengths may differ: Compared leaves out the blocks that OTHER does not reach.
  if (state.other_map.width != state.map.width || state.other_map.height != state.map.height) {
    ShortText what;
    Add(what, "its map of ");
    AddSize(what, state.other_map.width, state.other_map.height);
    Add(what, " points cannot be compared with the map of ");
    AddSize(what, state.map.width, state.map.height);
    Refuse(state.options.other_name, what.view());
  }
}

// WORLD's name without its folder, on either system's separator.
std::string_view BaseName(std::string_view path) {
  // Both separators count on either system: "maps/a.wld" and "maps\a.wld" both give "a.wld". A
  // path that ends in a separator gives an empty name, which NamePage turns down.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Leaves a null-terminated name in state.name, either the one given with -o or the world's base
// name with ".html" added. "maps/a.wld" becomes "a.wld.html", in the current folder.
void NamePage(ViewState& state) {
  std::array<char, 4096>& name = state.name;
  if (state.options.output != nullptr) {
    const std::string_view output = state.options.output;
    // A name as long as the buffer is already too long, because the terminator needs a byte: 4095
    // characters is the most.
    if (output.size() >= name.size()) UsageError(kUsage, "the output name is too long", output);
    // copy returns the number of characters written, which is also where the terminator belongs.
    name[output.copy(name.data(), output.size())] = '\0';
    return;
  }
  const std::string_view base = BaseName(state.options.world_name);
  constexpr std::string_view kSuffix = ".html";
  if (base.empty()) UsageError(kUsage, "the world's name ends in a folder; name the page with -o");
  // The suffix takes 5 characters and the terminator one, so the base name may have up to 4090.
  if (base.size() + kSuffix.size() >= name.size()) {
    UsageError(kUsage, "the world's name is too long for the page's; name it with -o", base);
  }
  size_t at = base.copy(name.data(), base.size());
  at += kSuffix.copy(name.data() + at, kSuffix.size());
  name[at] = '\0';
}

// The page is refused over OTHER, which it would empty before reading it;
// over WORLD the platform's create refuses it.
void CreatePage(ViewState& state) {
  if (state.other != kNoFile) {
    FileInfo other{};
    if (g_platform.describe(state.other, &other) != 0) {
      CannotUse("examine", state.options.other_name, g_platform.last_failure());
    }
    FileInfo page{};
    // The page is compared with OTHER by what the platform reports of the two files, not by their
    // names, so another spelling of the same path is caught as well.
    const uint8_t described = g_platform.describe_name(state.name.data(), &page);
    // Kept at once, before a later platform call can replace it.
    const SystemFailure failure = g_platform.last_failure();
    StopOnSignal({});
    // No page yet is the usual case; any other failure leaves the question open.
    if (described != 0 && failure.reason != Reason::kNoSuchFile) {
      CannotUse("examine", state.name.data(), failure);
    }
    if (described == 0 && SameFile(page, other)) {
      Refuse(state.name.data(), "that is the world file to compare with");
    }
  }
  const uint8_t created =
      g_platform.create_regular(state.name.data(), state.world, &state.output.file);
  // The failure is kept before signals are looked at, and a pending signal is dealt with before
  // the failure is reported.
  const SystemFailure failure = g_platform.last_failure();
  StopOnSignal({});
  if (created != 0) CannotUse("create", state.name.data(), failure);
}

// The one way out for a failed write once the page exists. Both the output's state and the PNG
// writer's message go along, as either may hold the cause.
[[noreturn]] void PageFailed(const ViewState& state) {
  CannotWrite(state.name.data(), state.output, state.png.problem.view(),
              " (the page is left incomplete)");
}

void ReadRow(ViewState& state, FileHandle file, const char* name, int block, int32_t row,
             std::span<uint8_t> into) {
  // Rows count from the top of the area, not of the map. For an area at x 100, y 200, row 5 is
  // read from the point (100, 205), and the length of `into` sets how many points are read.
  const int64_t offset = PointOffsetOf(state.map, block, state.area.x, state.area.y + row);
  SystemFailure failure;
  const uint8_t read = ReadWorldAt(file, offset, into, failure);
  StopOnSignal("; the page is left incomplete");
  if (read != 0) CannotUse("read", name, failure, "; the page is left incomplete");
}

void WriteDecimal(PictureOutput& output, int64_t value) {
  ShortText text;
  AddDecimal(text, value);
  WriteRaw(output, text.view());
}

// One PNG as base64 text, inside an element the page's script finds by its
// id; each row comes from `fill`.
template <typename Fill>
void WriteEmbeddedPng(ViewState& state, std::string_view kind, int block, Fill fill) {
  PictureOutput& output = state.output;
  WriteRaw(output, "<script type=\"text/plain\" id=\"");
  WriteRaw(output, kind);
  WriteDecimal(output, block);
  WriteRaw(output, "\">");
  PictureRecord record;
  record.world_width = state.map.width;
  record.world_height = state.map.height;
  record.block = block;
  record.area = state.area;
  ShortText record_text;
  AddPictureRecord(record_text, record);
  // Each picture starts with fresh base64 and PNG states, so no pending bytes or problem carry
  // over from the one before. The PNG writer gets its pointer to the base64 state before StartPng,
  // so that its header can go out as text as well.
  state.base64 = {&output};
  state.png = {};
  state.png.base64 = &state.base64;
  if (!StartPng(state.png, output, state.area.width, state.area.height, false,
                record_text.view())) {
    PageFailed(state);
  }
  const auto width = static_cast<size_t>(state.area.width);
  for (int32_t row = 0; row < state.area.height; ++row) {
    // `fill` is handed the shared row buffer and returns the bytes to encode, which may be that
    // same buffer. They need to last only until the next row is filled.
    const std::span<const uint8_t> bytes = fill(row, std::span<uint8_t>{state.row.data(), width});
    if (!WritePngRow(state.png, bytes)) PageFailed(state);
    // WriteRaw returns nothing, so a failed write shows in output.error. Looking after each row
    // ends a large picture soon after the disk fills up.
    if (output.error != 0) PageFailed(state);
  }
  if (!FinishPng(state.png)) PageFailed(state);
  DestroyPngWriter(state.png);
  // This has to follow FinishPng, whose last bytes may leave a group open, and come before the
  // closing tag. A PNG of 100 bytes, for example, is 33 whole groups and one byte, which goes out
  // here with "==".
  FinishBase64(state.base64);
  WriteRaw(output, "</script>\n");
  if (output.error != 0) PageFailed(state);
}

// False without --diff, and also for a block that lies past the end of OTHER. Such a block still
// goes into the page, but without a count of changes.
bool Compared(const ViewState& state, int block) {
  return state.other != kNoFile && BlockInFile(state.other_map, block);
}

// The points of each block where OTHER differs, counted before any picture
// is written: the facts come first in the page, and a block without changes
// gets no picture of them.
void CountChanges(ViewState& state) {
  // The rows compared here are read again when the pictures are written; keeping them would make
  // memory grow with the map.
  const auto width = static_cast<size_t>(state.area.width);
  for (int block = 1; block <= kBlockCount; ++block) {
    // A block passed over keeps the 0 that the cleared state gave it.
    if (!Embedded(state, block) || !Compared(state, block)) continue;
    int64_t changed = 0;
    for (int32_t row = 0; row < state.area.height; ++row) {
      const std::span<uint8_t> bytes{state.row.data(), width};
      const std::span<uint8_t> other{state.other_row.data(), width};
      ReadRow(state, state.world, state.options.world_name, block, row, bytes);
      ReadRow(state, state.other, state.options.other_name, block, row, other);
      for (size_t i = 0; i < width; ++i) changed += bytes[i] != other[i] ? 1 : 0;
    }
    state.changed[static_cast<size_t>(block)] = changed;
  }
}

void WriteBlock(ViewState& state, int block) {
  WriteEmbeddedPng(state, "block-", block, [&](int32_t row, std::span<uint8_t> bytes) {
    ReadRow(state, state.world, state.options.world_name, block, row, bytes);
    return std::span<const uint8_t>{bytes};
  });
  // No second picture is written in either case, but the facts keep the two apart: null for a
  // block that was not compared, 0 for one without differences.
  if (!Compared(state, block) || state.changed[static_cast<size_t>(block)] == 0) return;
  // WORLD's byte xor OTHER's: 0 where they agree, and OTHER's byte follows
  // from WORLD's where they differ.
  WriteEmbeddedPng(state, "changes-", block, [&](int32_t row, std::span<uint8_t> bytes) {
    const std::span<uint8_t> other{state.other_row.data(), bytes.size()};
    ReadRow(state, state.world, state.options.world_name, block, row, bytes);
    ReadRow(state, state.other, state.options.other_name, block, row, other);
    // A byte 41 in WORLD against 43 in OTHER leaves 02, and 41 xor 02 gives 43 again. The result
    // overwrites state.row, while OTHER's row has its own buffer.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= other[i];
    return std::span<const uint8_t>{bytes};
  });
}

// What the script needs beside the pictures, as JSON of numbers only: the
// names go in as HTML text.
void WriteFacts(ViewState& state) {
  // Needs the counts from CountChanges, as the number of changed points in each block is written
  // here ahead of the pictures.
  PictureOutput& output = state.output;
  WriteRaw(output, "<script type=\"application/json\" id=\"facts\">{\"width\":");
  WriteDecimal(output, state.map.width);
  WriteRaw(output, ",\"height\":");
  WriteDecimal(output, state.map.height);
  WriteRaw(output, ",\"length\":");
  WriteDecimal(output, state.map.length);
  WriteRaw(output, ",\"area\":[");
  WriteDecimal(output, state.area.x);
  WriteRaw(output, ",");
  WriteDecimal(output, state.area.y);
  WriteRaw(output, ",");
  WriteDecimal(output, state.area.width);
  WriteRaw(output, ",");
  WriteDecimal(output, state.area.height);
  WriteRaw(output, "],\"diff\":");
  WriteRaw(output, state.other == kNoFile ? "false" : "true");
  WriteRaw(output, ",\"blocks\":[");
  bool first = true;
  for (int block = 1; block <= kBlockCount; ++block) {
    if (!Embedded(state, block)) continue;
    // The comma goes before each entry but the first, since blocks left out of the page make it
    // unknown here which entry is the last.
    WriteRaw(output, first ? "{\"block\":" : ",{\"block\":");
    first = false;
    WriteDecimal(output, block);
    WriteRaw(output, ",\"start\":");
    WriteDecimal(output, BlockDataStart(state.map, block));
    WriteRaw(output, ",\"changed\":");
    // null says that the block could not be compared, which the script could not tell from a plain
    // 0.
    if (Compared(state, block)) {
      WriteDecimal(output, state.changed[static_cast<size_t>(block)]);
    } else {
      WriteRaw(output, "null");
    }
    WriteRaw(output, "}");
  }
  WriteRaw(output, "]}</script>\n");
}

void WriteFactsLine(ViewState& state) {
  PictureOutput& output = state.output;
  WriteDecimal(output, state.map.width);
  // The multiplication sign is written as a reference, which keeps this text plain ASCII whatever
  // the page's encoding.
  WriteRaw(output, " &#215; ");
  WriteDecimal(output, state.map.height);
  WriteRaw(output, " points, ");
  WriteDecimal(output, state.map.length);
  WriteRaw(output, " bytes");
}

// The page's markup with its holes, @@NAME@@, filled.
void WritePage(ViewState& state) {
  PictureOutput& output = state.output;
  // A view that shrinks from the front as the markup is written out. What fills a hole goes
  // straight to the output and is not searched, so "@@" in a file's name stays plain text.
  std::string_view html = kViewerHtml;
  while (!html.empty()) {
    const size_t open = html.find("@@");
    if (open == std::string_view::npos) {
      WriteRaw(output, html);
      break;
    }
    WriteRaw(output, html.substr(0, open));
    html.remove_prefix(open + 2);
    // In "a@@name@@b" the hole is "name" and the search goes on from "b". If the closing marks are
    // absent, the rest of the markup is taken as the hole's name and the loop ends.
    const size_t close = html.find("@@");
    const std::string_view hole = html.substr(0, close);
    html.remove_prefix(close == std::string_view::npos ? html.size() : close + 2);
    if (hole == "name") {
      // File names come from outside and go through WriteHtmlText, while the style and script are
      // built in and must go in unescaped.
      WriteHtmlText(output, BaseName(state.options.world_name));
    } else if (hole == "facts") {
      WriteFactsLine(state);
    } else if (hole == "other") {
      // Without --diff the hole is filled with nothing. A hole of a name not handled here leaves
      // nothing in the page either.
      if (state.options.other_name != nullptr) {
        WriteHtmlText(output, BaseName(state.options.other_name));
      }
    } else if (hole == "style") {
      WriteRaw(output, kViewerStyle);
    } else if (hole == "script") {
      WriteRaw(output, kViewerScript);
    } else if (hole == "data") {
      // The facts first: a page cut short still says what it should hold.
      WriteFacts(state);
      for (int block = 1; block <= kBlockCount; ++block) {
        if (Embedded(state, block)) WriteBlock(state, block);
      }
    }
    // Checked after each hole, since the writes inside it report no failure of their own.
    if (output.error != 0) PageFailed(state);
  }
  // Bytes still held in the output's buffer are written here, so the error has to be looked at
  // once more afterwards.
  FlushPicture(output);
  StopOnSignal("; the page is left incomplete");
  if (output.error != 0) PageFailed(state);
  // Closing can bring out a write failure that the system held back until then, so its result
  // counts as part of writing the page.
  const uint8_t closed = g_platform.close(output.file);
  if (closed != 0) CannotUse("close", state.name.data(), g_platform.last_failure());
}

// One line on standard output, printed once the page is closed. Its result goes back to RunView,
// so that a failure to print can be told apart from a failure to write the page.
uint8_t ReportPage(const ViewState& state) {
  MessageLine line{g_platform.stdout_write};
  Add(line, state.name.data());
  Add(line, ": ");
  int blocks = 0;
  for (int block = 1; block <= kBlockCount; ++block) blocks += Embedded(state, block) ? 1 : 0;
  AddDecimal(line, blocks);
  Add(line, blocks == 1 ? " block, " : " blocks, ");
  AddSize(line, state.area.width, state.area.height);
  Add(line, " points from x ");
  AddDecimal(line, state.area.x);
  Add(line, ", y ");
  AddDecimal(line, state.area.y);
  if (state.other != kNoFile) {
    int64_t changed = 0;
    // The sum may take in the whole array, as element 0 and the blocks not compared hold 0.
    for (const int64_t count : state.changed) changed += count;
    Add(line, "; ");
    AddDecimal(line, changed);
    Add(line, changed == 1 ? " point differs from " : " points differ from ");
    Add(line, state.options.other_name);
  }
  return PrintLine(line);
}

}  // namespace

int RunView(std::span<const char* const> args) {
  // Cleared whole, so the run's memory is the same whatever the map's size.
  ViewState state{};
  state.options = ReadViewOptions(args);
  // Installed before the files are opened, so that the StopOnSignal calls in the steps below have
  // something to act on.
  g_platform.install_signals();
  OpenWorld(state.options.world_name, state.world, state.map);
  // The checks and the naming come before CreatePage, so a refusal there leaves no page behind.
  // The changes are counted after it, so a name that cannot be created is reported before the long
  // reading begins.
  CheckWorld(state);
  CheckOther(state);
  NamePage(state);
  CreatePage(state);
  CountChanges(state);
  WritePage(state);
  const uint8_t printed = ReportPage(state);
  g_platform.close(state.world);
  if (state.other != kNoFile) g_platform.close(state.other);
  EndAfterOutput(printed, "; the page was written");
}
