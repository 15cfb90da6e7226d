// kartgrid import: pictures written back into the world through the checked
// world write. Every picture is placed first, from its header or, when its
// record may follow the image data, from a reading of it whole; then each
// is read row after row in the order of its bytes in the world, checked on
// its way, and every byte that differs from the world is one change. A
// refusal anywhere abandons the edit: nothing is written.
#include <algorithm>
#include <array>

#include "common/hex_forms.h"
#include "common/platform.h"
#include "edit/world_edit.h"
#include "kartgrid/arguments.h"
#include "kartgrid/kartgrid.h"
#include "kartgrid/messages.h"
#include "kartgrid/picture_file.h"
#include "kartgrid/picture_record.h"
#include "kartgrid/pictures/picture_reader.h"
#include "kartgrid/text/text_import.h"
#include "kartgrid/tiled/tiled_import.h"
#include "kartgrid/world_file.h"

namespace {

constexpr std::string_view kUsage =
    "kartgrid import [-n] [-v] [--at X,Y] WORLD FILE...\n"
    "       kartgrid import [-n] [-v] [--block N] [--at X,Y] [--hex] WORLD FILE.csv|FILE.json\n"
    "       kartgrid import [-n] [-v] WORLD MAP.tmx|MAP.tmj";

constexpr std::string_view kAbout =
    "Usage: kartgrid import [OPTION]... WORLD FILE...\n"
    "Write the pictures FILE... back into the world file WORLD: each pixel's byte\n"
    "where the picture's record (or its name, BEREI_NN.PNG or .PGM) places it.\n"
    "Every picture is read and checked whole first; if one is refused, nothing\n"
    "is written.\n"
    "\n";

constexpr Option kOptions[] = {
    {'n', "dry-run", Value::kNone,
     "check everything and show what would change; WORLD is\n"
     "opened for reading only"},
    {'v', "verbose", Value::kNone,
     "a line for every changed byte: its offset, its place on the\n"
     "map, its old and its new value"},
    {0, "at", Value::kPoint,
     "place an area's picture with its top left corner at\n"
     "column X, row Y"},
    {'b', "block", Value::kBlock,
     "the block (1 to 14) a CSV file's rows or a picture without\n"
     "its record go into; moves a JSON file's or a picture's"},
    {0, "hex", Value::kNone, "CSV and JSON cells are hexadecimal"},
};

constexpr std::string_view kNotes =
    "A CSV or JSON file (FILE.csv, FILE.json, as 'kartgrid export --format csv'\n"
    "or json writes it) is imported alone: a CSV file needs --block N unless it\n"
    "is named BEREI_NN.CSV, and goes to column 0, row 0 unless --at says\n"
    "otherwise; JSON records its place.\n"
    "Pictures: gray PNG of any bit depth, indexed or RGB(A) PNG whose colours\n"
    "are grays or those of the anchors view, opaque; PGM (P5, P2) of maxval 255\n"
    "(or 65535, each sample a byte times 257).\n"
    "FILE - is standard input: a picture, or CSV or JSON told by its first bytes.\n"
    "A Tiled map (MAP.tmx, MAP.tmj, as 'kartgrid export --format tmx' or tmj\n"
    "writes it, edited and saved by Tiled) is imported alone: each tile layer\n"
    "\"block N\" goes into block N, where the map's properties place it; other\n"
    "layers are left alone.\n"
    "The edit is journaled: 'kartgrid undo WORLD' gives its bytes back.\n"
    "Exit status: 0 done, also when nothing changed; 1 a picture was refused and\n"
    "nothing was written; 2 a usage error, a file that could not be used, a world\n"
    "locked by another run, replaced while kartgrid ran, or with an unfinished edit.";

// At most this many pictures in one run, beside the world.
constexpr size_t kMaxPictures = kMostOperands - 1;

constexpr CommandTable kCommand = {
    kUsage, kAbout, kOptions, 17, kNotes, kMostOperands, "more than 256 pictures",
};

// At most this many messages about the pictures.
constexpr int kMaxRefused = 5;

struct Picture {
  const char* name = nullptr;
  int block = 0;
  MapArea area;
  PictureShape shape;  // as the first reading found it
  // Read whole by the first reading; else its header alone, and the second
  // reading checks the rest on its way.
  bool checked_whole = false;
  // What the second reading found.
  SourceChanges changes;
};

struct ImportOptions {
  bool dry_run = false;
  bool verbose = false;
  bool has_at = false;
  int32_t at_x = 0, at_y = 0;
  int block = 0;  // for CSV and JSON
  bool hex = false;
  const char* world_name = nullptr;
  std::array<const char*, kMaxPictures> files{};
  size_t file_count = 0;
};

struct ImportState {
  ImportOptions options;
  WorldEdit edit;
  WorldShape map;  // as the edit found it
  std::array<Picture, kMaxPictures> pictures;
  PictureReader reader;
  std::array<uint8_t, kMaxPictureSide> row;
  int refused = 0;
};

ImportOptions ReadImportOptions(std::span<const char* const> args) {
  const CommandLine line = ReadCommandLine(args, kCommand);
  const OptionValue& at = line.options[OptionAt(kOptions, "at")];
  ImportOptions options;
  options.dry_run = line.options[OptionAt(kOptions, "dry-run")].given;
  options.verbose = line.options[OptionAt(kOptions, "verbose")].given;
  options.has_at = at.given;
  options.at_x = at.area.x;
  options.at_y = at.area.y;
  options.block = line.options[OptionAt(kOptions, "block")].block;
  options.hex = line.options[OptionAt(kOptions, "hex")].given;
  options.world_name = line.operands[0];
  for (size_t i = 1; i < line.operand_count; ++i)
    options.files[options.file_count++] = line.operands[i];
  if (options.world_name == nullptr) UsageError(kUsage, "no world file named");
  if (options.file_count == 0) UsageError(kUsage, "no picture named");
  bool text = false, map = false;
  for (size_t i = 0; i < options.file_count; ++i) {
    text = text || IsCsvName(options.files[i]) || IsJsonName(options.files[i]);
    map = map || IsTmxName(options.files[i]) || IsTmjName(options.files[i]);
  }
  if (map && options.file_count > 1) {
    UsageError(kUsage, "a Tiled map is imported alone", options.files[1]);
  }
  if (map && (options.block != 0 || options.hex || options.has_at)) {
    UsageError(kUsage, "a Tiled map records its blocks and place: no --block, --at or --hex");
  }
  for (size_t i = 0; i < options.file_count && options.file_count > 1; ++i) {
    if (IsStandardStream(options.files[i])) {
      UsageError(kUsage, "standard input is imported alone", options.files[i]);
    }
  }
  if (text && options.file_count > 1) {
    UsageError(kUsage, "a CSV or JSON file is imported alone", options.files[1]);
  }
  // Standard input's kind is told by its first bytes, once it is read.
  const bool standard = IsStandardStream(options.files[0]);
  if (!text && !map && !standard && options.hex) {
    UsageError(kUsage, "--hex is for CSV and JSON: a picture's pixels are bytes");
  }
  return options;
}

void AddArea(MessageLine& line, const MapArea& area) {
  AddSize(line, area.width, area.height);
  Add(line, " points at x ");
  AddDecimal(line, area.x);
  Add(line, ", y ");
  AddDecimal(line, area.y);
}

// One picture refused: its name and the reason, then the check goes on with
// the next, up to a few.
MessageLine RefusalLine(ImportState& state, const char* name) {
  ++state.refused;
  MessageLine line = ErrorLine(kTool);
  AddName(line, InputName(name));
  Add(line, ": ");
  return line;
}

// Where a checked picture goes, from its record or its name and size;
// false when that was refused.
bool PlacePicture(ImportState& state, Picture& picture) {
  const PictureReader& reader = state.reader;
  const ImportOptions& options = state.options;
  const WorldShape& map = state.map;
  picture.area = {0, 0, reader.width, reader.height};
  if (reader.has_record) {
    const PictureRecord& record = reader.record;
    if (record.world_width != map.width || record.world_height != map.height) {
      MessageLine line = RefusalLine(state, picture.name);
      Add(line, "its record is of a world of ");
      AddSize(line, record.world_width, record.world_height);
      Add(line, ", not of ");
      AddName(line, options.world_name);
      Add(line, "'s ");
      AddSize(line, map.width, map.height);
      Finish(line);
      return false;
    }
    if (record.area.width != reader.width || record.area.height != reader.height) {
      MessageLine line = RefusalLine(state, picture.name);
      Add(line, "the picture is ");
      AddSize(line, reader.width, reader.height);
      Add(line, " pixels, but its record says ");
      AddSize(line, record.area.width, record.area.height);
      Finish(line);
      return false;
    }
    picture.block = options.block != 0 ? options.block : record.block;
    picture.area.x = record.area.x;
    picture.area.y = record.area.y;
  } else {
    picture.block =
        options.block != 0 ? options.block : BlockOfName(picture.name, {".PNG", ".PGM"});
    if (picture.block == 0) {
      MessageLine line = RefusalLine(state, picture.name);
      Add(line, "no record of its block, and no name BEREI_01.PNG to BEREI_14.PNG (or .PGM)");
      Add(line, " that gives one: name its block with --block N");
      Finish(line);
      return false;
    }
    const bool whole_map = reader.width == map.width && reader.height == map.height;
    if (!whole_map && !options.has_at) {
      MessageLine line = RefusalLine(state, picture.name);
      Add(line, "the picture is ");
      AddSize(line, reader.width, reader.height);
      Add(line, " pixels, but the map is ");
      AddSize(line, map.width, map.height);
      Add(line, " (an area's picture needs --at X,Y)");
      Finish(line);
      return false;
    }
  }
  if (options.has_at) {
    picture.area.x = options.at_x;
    picture.area.y = options.at_y;
  }
  if (!AreaOnMap(map, picture.area)) {
    MessageLine line = RefusalLine(state, picture.name);
    Add(line, "its ");
    AddArea(line, picture.area);
    Add(line, " do not lie on the map of ");
    AddSize(line, map.width, map.height);
    Finish(line);
    return false;
  }
  if (!BlockInFile(map, picture.block)) {
    MessageLine line = RefusalLine(state, picture.name);
    Add(line, "block ");
    AddDecimal(line, picture.block);
    Add(line, " lies past the end of ");
    AddName(line, options.world_name);
    Add(line, " (");
    AddDecimal(line, map.length);
    Add(line, " bytes)");
    Finish(line);
    return false;
  }
  return true;
}

// Pictures that could not be read at all end the run, as a world that
// could not be read does.
[[noreturn]] void PictureUnusable(ImportState& state, const char* name) {
  // A read that a signal ended is the signal's end of the run.
  ActOnSignals(state.edit);
  FailEdit(state.edit, state.reader.doing, InputName(name), state.reader.failure);
}

// "N pictures refused; nothing written to WORLD", then exit 1.
[[noreturn]] void EndRefused(ImportState& state) {
  AbandonEdit(state.edit);
  MessageLine line = ErrorLine(kTool);
  if (state.refused == kMaxRefused) {
    Add(line, "stopped after ");
    AddDecimal(line, state.refused);
    Add(line, " refused pictures");
  } else {
    AddDecimal(line, state.refused);
    Add(line, state.refused == 1 ? " picture refused" : " pictures refused");
  }
  EndEdit(state.edit, line, kExitRefused);
}

// Standard input is read once, so a picture there must be placed by its
// header and need no reading whole first.
void RefuseOneReading(ImportState& state, const Picture& picture) {
  MessageLine line = RefusalLine(state, picture.name);
  if (state.reader.interlaced) {
    Add(line, "interlaced, and standard input is read once: name the picture's file, or save");
    Add(line, " it without interlacing");
  } else if (state.options.verbose) {
    Add(line,
        "-v reads a picture whole before it shows a change, and standard input is read once:");
    Add(line, " name the picture's file instead");
  } else {
    Add(line, "no record of its block before its image data, and standard input is read once:");
    Add(line, " name the picture's file instead");
  }
  Finish(line);
}

bool FitsTheMap(ImportState& state, const Picture& picture) {
  const PictureReader& reader = state.reader;
  const WorldShape& map = state.map;
  if (reader.width <= map.width && reader.height <= map.height) return true;
  MessageLine line = RefusalLine(state, picture.name);
  Add(line, "the picture is ");
  AddSize(line, reader.width, reader.height);
  Add(line, " pixels, larger than the map of ");
  AddSize(line, map.width, map.height);
  Finish(line);
  return false;
}

void CheckPass(ImportState& state) {
  size_t checked = 0;
  for (size_t i = 0; i < state.options.file_count && state.refused < kMaxRefused; ++i) {
    Picture& picture = state.pictures[checked];
    picture = Picture{};
    picture.name = state.options.files[i];
    // A record before the image data places the picture from its header,
    // and one reading does the rest; a PNG without one there is read whole
    // first, since its record may follow the image data. So is every
    // picture when each differing byte is shown, so that no such line
    // comes before a refusal.
    bool read = PeekPicture(state.reader, picture.name);
    const bool placed_by_header =
        state.reader.has_record || state.reader.kind == PictureReader::Kind::kPgm;
    const bool whole_first = state.options.verbose || !placed_by_header;
    ActOnSignals(state.edit);
    if (read && (whole_first || state.reader.interlaced) && IsStandardStream(picture.name)) {
      RefuseOneReading(state, picture);
      continue;
    }
    // One larger than the map is refused from its header, before any of
    // its image data is decoded.
    if (read && whole_first && !FitsTheMap(state, picture)) continue;
    if (read && whole_first) {
      read = CheckPicture(state.reader, picture.name);
      picture.checked_whole = true;
      ActOnSignals(state.edit);
    }
    if (!read && state.reader.error != 0) PictureUnusable(state, picture.name);
    if (!read) {
      MessageLine line = RefusalLine(state, picture.name);
      Add(line, state.reader.problem.view());
      Finish(line);
      continue;
    }
    picture.shape = ShapeOf(state.reader);
    if (PlacePicture(state, picture)) ++checked;
  }
  // In the order of their bytes in the world: by block, then by rows.
  const auto begin = state.pictures.begin();
  std::sort(begin, begin + static_cast<ptrdiff_t>(checked), [](const Picture& a, const Picture& b) {
    if (a.block != b.block) return a.block < b.block;
    return a.area.y != b.area.y ? a.area.y < b.area.y : a.area.x < b.area.x;
  });
  for (size_t i = 1; i < checked && state.refused < kMaxRefused; ++i) {
    const Picture& before = state.pictures[i - 1];
    const Picture& picture = state.pictures[i];
    if (before.block != picture.block || before.area.y + before.area.height <= picture.area.y) {
      continue;
    }
    MessageLine line = RefusalLine(state, picture.name);
    Add(line, "its rows of block ");
    AddDecimal(line, picture.block);
    Add(line, " are also those of ");
    AddName(line, before.name);
    Add(line, " (import such pictures one at a time)");
    Finish(line);
  }
  if (state.refused > 0) EndRefused(state);
}

[[noreturn]] void ChangedDuringTheRun(ImportState& state, const char* name) {
  MessageLine line = ErrorLine(kTool);
  AddName(line, InputName(name));
  Add(line, ": ");
  Add(line, state.reader.problem.view());
  Add(line, "; it changed while kartgrid ran");
  EndEdit(state.edit, line, kExitTrouble);
}

// One row of a picture against the world's bytes: each difference is one
// change.
void CompareRow(ImportState& state, Picture& picture, int32_t y, std::span<const uint8_t> bytes) {
  RecordDifferences(state.edit,
                    PointOffsetOf(state.map, picture.block, picture.area.x, picture.area.y + y),
                    bytes, picture.changes);
}

// The second reading failed: a refusal when it was the picture's check,
// else the picture changed under the run.
void SecondReadingFailed(ImportState& state, const Picture& picture) {
  if (state.reader.error != 0) PictureUnusable(state, picture.name);
  if (picture.checked_whole || state.reader.changed) ChangedDuringTheRun(state, picture.name);
  MessageLine line = RefusalLine(state, picture.name);
  Add(line, state.reader.problem.view());
  Finish(line);
}

// The second reading: each picture's rows, top to bottom, against the
// world. Once a picture is refused nothing more is compared, but the
// pictures not yet checked whole are still checked, for their messages.
void ComparePass(ImportState& state) {
  for (size_t i = 0; i < state.options.file_count && state.refused < kMaxRefused; ++i) {
    Picture& picture = state.pictures[i];
    if (state.refused > 0 && picture.checked_whole) continue;
    if (!StartPictureRows(state.reader, picture.name, picture.shape)) {
      SecondReadingFailed(state, picture);
      continue;
    }
    for (int32_t y = 0; y < picture.area.height; ++y) {
      const std::span<uint8_t> bytes{state.row.data(), static_cast<size_t>(picture.area.width)};
      const bool read = NextPictureRow(state.reader, bytes);
      ActOnSignals(state.edit);
      if (!read) {
        SecondReadingFailed(state, picture);
        break;
      }
      if (state.refused == 0) CompareRow(state, picture, y, bytes);
    }
    ClosePicture(state.reader);
  }
  if (state.refused > 0) EndRefused(state);
}

// One line for each picture that changes something, and the total.
uint8_t Report(const ImportState& state) {
  int64_t total = 0;
  int changed_pictures = 0;
  uint8_t error = 0;
  for (size_t i = 0; i < state.options.file_count; ++i) {
    const Picture& picture = state.pictures[i];
    if (picture.changes.bytes == 0) continue;
    total += picture.changes.bytes;
    ++changed_pictures;
    const uint8_t reported =
        ReportSource(InputName(picture.name), picture.changes, state.options.dry_run);
    if (error == 0) error = reported;
  }
  const uint8_t reported =
      ReportTotal(total, changed_pictures, static_cast<int>(state.options.file_count), "picture",
                  state.options.dry_run);
  return error != 0 ? error : reported;
}

// A world whose map has no point takes no picture.
void ExpectPoints(ImportState& state) {
  const WorldShape& map = state.map;
  if (map.has_header && map.width > 0 && map.height > 0) return;
  AbandonEdit(state.edit);
  MessageLine line = ErrorLine(kTool);
  AddName(line, state.options.world_name);
  if (!map.has_header) {
    Add(line, ": shorter than a world's 2352-byte file header");
  } else {
    Add(line, ": a map of ");
    AddSize(line, map.width, map.height);
    Add(line, " points takes no picture");
  }
  EndEdit(state.edit, line, kExitRefused);
}

}  // namespace

int RunImport(std::span<const char* const> args) {
  // Cleared whole, so the run's memory is the same whatever the map's size.
  ImportState state{};
  state.options = ReadImportOptions(args);
  const ImportOptions& options = state.options;
  const char* file = options.files[0];
  InputKind kind = IsJsonName(file)  ? InputKind::kJson
                   : IsCsvName(file) ? InputKind::kCsv
                                     : InputKind::kPicture;
  // Standard input, alone, may be any of them: its first stretch tells.
  PictureInput started;
  if (IsStandardStream(file)) {
    g_platform.install_signals();
    FileHandle input = kNoFile;
    OpenInput(file, &input);
    StartPictureInput(started, input);
    kind = TellInputKind(started);
    state.reader.started = &started;
    if (kind == InputKind::kPicture && options.hex) {
      UsageError(kUsage, "--hex is for CSV and JSON: a picture's pixels are bytes");
    }
  }
  if (kind != InputKind::kPicture) {
    ImportAreaText({options.dry_run, options.verbose, options.hex, options.block, options.has_at,
                    options.at_x, options.at_y, options.world_name, file, kind == InputKind::kJson,
                    state.reader.started});
  }
  if (IsTmxName(options.files[0]) || IsTmjName(options.files[0])) {
    ImportTiledMap({options.dry_run, options.verbose, options.world_name, options.files[0]});
  }
  g_platform.install_signals();
  WorldEdit& edit = state.edit;
  edit.verbose = state.options.verbose;
  OpenEdit(edit, state.options.world_name,
           state.options.dry_run ? EditMode::kDryRun : EditMode::kWrite, kTool);
  state.map = edit.shape;
  ExpectPoints(state);
  CheckPass(state);
  ComparePass(state);
  edit.command = "kartgrid import";
  edit.inputs = {state.options.files.data(), state.options.file_count};
  CommitEdit(edit);
  EndAfterReport(edit, Report(state));
}
