// The rows of a CSV or JSON file, read once: each is checked as it comes
// (its cells, its length, its place on the map) and every byte that
// differs from the world goes into the edit's journal; the first
// refusal abandons the edit, so nothing is written unless all of it passed.
#include "kartgrid/text/text_import.h"

#include <algorithm>
#include <array>

#include "edit/world_edit.h"
#include "kartgrid/input_names.h"
#include "kartgrid/messages.h"
#include "kartgrid/picture_file.h"
#include "kartgrid/text/csv_reader.h"
#include "kartgrid/text/json_reader.h"
#include "kartgrid/world_file.h"

namespace {

struct TextImport {
  TextImportRequest request;
  WorldEdit edit;
  FileHandle file = kNoFile;
  bool json = false;
  CsvReader csv;
  JsonReader json_reader;
  int block = 0;
  MapArea area;  // its width known once the first row is read, for CSV
  SourceChanges changes;
  std::array<uint8_t, 32767> row;
};

[[noreturn]] void Refused(TextImport& state, MessageLine& line) {
  AbandonEdit(state.edit);
  EndEdit(state.edit, line, kExitRefused);
}

// "FILE:LINE:COLUMN: REASON; nothing written to WORLD", exit 1.
[[noreturn]] void RefuseAt(TextImport& state, const TextFault& fault) {
  MessageLine line = ErrorLine(kTool);
  AddName(line, InputName(state.request.file_name));
  Add(line, ":");
  AddDecimal(line, fault.line);
  Add(line, ":");
  AddDecimal(line, fault.column);
  Add(line, ": ");
  Add(line, fault.reason.view());
  Refused(state, line);
}

// A refusal of what the JSON records, at the place it records it.
MessageLine RefusalAt(const TextImport& state, TextPlace place) {
  MessageLine line = ErrorLine(kTool);
  AddName(line, InputName(state.request.file_name));
  Add(line, ":");
  AddDecimal(line, place.line);
  Add(line, ":");
  AddDecimal(line, place.column);
  Add(line, ": ");
  return line;
}

// "kartgrid: FILE: " begun.
MessageLine FileLine(const TextImport& state) {
  MessageLine line = ErrorLine(kTool);
  AddName(line, InputName(state.request.file_name));
  Add(line, ": ");
  return line;
}

[[noreturn]] void RefuseFile(TextImport& state, std::string_view what) {
  MessageLine line = FileLine(state);
  Add(line, what);
  Refused(state, line);
}

[[noreturn]] void ReadFailed(TextImport& state) {
  const PictureInput& input = state.json ? state.json_reader.cursor.input : state.csv.cursor.input;
  ActOnSignals(state.edit);
  FailEdit(state.edit, "read", InputName(state.request.file_name), input.failure);
}

void ExpectPoints(TextImport& state) {
  const WorldShape& map = state.edit.shape;
  if (map.has_header && map.width > 0 && map.height > 0) return;
  MessageLine line = ErrorLine(kTool);
  AddName(line, state.request.world_name);
  if (!map.has_header) {
    Add(line, ": shorter than a world's 2352-byte file header");
  } else {
    Add(line, ": a map of ");
    AddSize(line, map.width, map.height);
    Add(line, " points takes no rows");
  }
  Refused(state, line);
}

// Where the rows go: the JSON's record, or the command line; --block and
// --at name the place for a CSV file and move a JSON file's.
void Place(TextImport& state) {
  const TextImportRequest& request = state.request;
  const WorldShape& map = state.edit.shape;
  if (state.json) {
    const PictureRecord& record = state.json_reader.record;
    if (record.world_width != map.width || record.world_height != map.height) {
      MessageLine line = RefusalAt(state, state.json_reader.world_place);
      Add(line, "it records a world of ");
      AddSize(line, record.world_width, record.world_height);
      Add(line, ", not ");
      AddName(line, request.world_name);
      Add(line, "'s ");
      AddSize(line, map.width, map.height);
      Refused(state, line);
    }
    state.block = record.block;
    state.area = record.area;
  }
  if (request.block != 0) {
    state.block = request.block;
  } else if (!state.json) {
    // As export names it: BEREI_02.CSV is block 2's.
    state.block = BlockOfName(request.file_name, {".CSV"});
  }
  if (request.has_at) {
    state.area.x = request.at_x;
    state.area.y = request.at_y;
  }
  if (state.block == 0) {
    RefuseFile(state,
               "a CSV file records no block, and its name is not BEREI_01.CSV to BEREI_14.CSV: "
               "name it with --block N");
  }
  if (!BlockInFile(map, state.block)) {
    MessageLine line = ErrorLine(kTool);
    Add(line, "block ");
    AddDecimal(line, state.block);
    Add(line, " lies past the end of ");
    AddName(line, request.world_name);
    Refused(state, line);
  }
  const MapArea corner{state.area.x, state.area.y, 1, 1};
  const MapArea& checked = state.json ? state.area : corner;
  if (!AreaOnMap(map, checked)) {
    // Moved by --at, the area is no longer where the file records it.
    MessageLine line = state.json && !request.has_at
                           ? RefusalAt(state, state.json_reader.area_place)
                           : FileLine(state);
    Add(line, "its ");
    if (state.json) {
      AddSize(line, state.area.width, state.area.height);
      Add(line, " points");
    } else {
      Add(line, "rows");
    }
    Add(line, " at x ");
    AddDecimal(line, state.area.x);
    Add(line, ", y ");
    AddDecimal(line, state.area.y);
    Add(line, " do not lie on the map of ");
    AddSize(line, map.width, map.height);
    Refused(state, line);
  }
}

// The row's bytes against the world's: each difference is one change.
void CompareRow(TextImport& state, int32_t y, std::span<const uint8_t> bytes) {
  RecordDifferences(state.edit,
                    PointOffsetOf(state.edit.shape, state.block, state.area.x, state.area.y + y),
                    bytes, state.changes);
}

void ReadRows(TextImport& state) {
  const WorldShape& map = state.edit.shape;
  const auto room = static_cast<size_t>(map.width - state.area.x);
  for (int32_t y = 0;; ++y) {
    size_t count = 0;
    RowRead read;
    if (state.json) {
      read = NextJsonRow(state.json_reader, {state.row.data(), state.row.size()});
      count = static_cast<size_t>(state.area.width);
    } else {
      const int64_t line = state.csv.cursor.line;
      read = NextCsvRow(state.csv, {state.row.data(), room}, count);
      if (read == RowRead::kRow && state.area.y + int64_t{y} >= map.height) {
        TextFault fault;
        fault.line = line;
        fault.column = 1;
        Add(fault.reason, "more rows than fit on the map of ");
        AddDecimal(fault.reason, map.height);
        Add(fault.reason, " rows from row ");
        AddDecimal(fault.reason, state.area.y);
        RefuseAt(state, fault);
      }
    }
    ActOnSignals(state.edit);
    if (read == RowRead::kEnd) {
      if (!state.json) state.area.height = y;
      return;
    }
    if (read == RowRead::kFailed) ReadFailed(state);
    if (read == RowRead::kRefused) {
      RefuseAt(state, state.json ? state.json_reader.fault : state.csv.fault);
    }
    CompareRow(state, y, {state.row.data(), count});
  }
}

}  // namespace

bool IsCsvName(std::string_view name) { return EndsWithCaseless(name, ".csv"); }
bool IsJsonName(std::string_view name) { return EndsWithCaseless(name, ".json"); }

void ImportAreaText(const TextImportRequest& request) {
  // Cleared whole, so the run's memory is the same whatever the file's size.
  TextImport state{};
  state.request = request;
  state.json = request.json;
  g_platform.install_signals();
  const uint8_t opened = OpenInput(request.file_name, &state.file);
  const SystemFailure failure = g_platform.last_failure();
  StopOnSignal({});
  if (opened != 0) CannotUse("open", request.file_name, failure, "; nothing written");
  WorldEdit& edit = state.edit;
  edit.verbose = request.verbose;
  OpenEdit(edit, request.world_name, request.dry_run ? EditMode::kDryRun : EditMode::kWrite, kTool);
  ExpectPoints(state);
  if (state.json) {
    StartJson(state.json_reader, state.file, request.hex);
    if (request.started != nullptr) state.json_reader.cursor.input = *request.started;
    if (!ReadJsonHead(state.json_reader)) {
      if (state.json_reader.cursor.input.error != 0) ReadFailed(state);
      RefuseAt(state, state.json_reader.fault);
    }
  } else {
    StartCsv(state.csv, state.file, request.hex);
    if (request.started != nullptr) state.csv.cursor.input = *request.started;
  }
  Place(state);
  ReadRows(state);
  CloseInput(request.file_name, state.file);
  edit.command = "kartgrid import";
  edit.inputs = {&state.request.file_name, 1};
  CommitEdit(edit);
  uint8_t output_error = 0;
  if (state.changes.bytes > 0) {
    output_error = ReportSource(InputName(request.file_name), state.changes, request.dry_run);
  }
  const uint8_t total =
      ReportTotal(state.changes.bytes, state.changes.bytes > 0 ? 1 : 0, 1, "file", request.dry_run);
  EndAfterReport(edit, output_error != 0 ? output_error : total);
}
