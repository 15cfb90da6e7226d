// A whole kartex run in-process on arbitrary world bytes, with a failure, an
// interruption or a user break at a chosen file operation. The region files
// must parse back to exactly the world bytes they show, and a stop must leave
// whole 128-byte portions of the text a complete dump writes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/run.h"
#include "fuzz/fuzz_support.h"
#include "kartex/dump.h"
#include "tests/failure_walk.h"
#include "tests/test_platform.h"

namespace {

constexpr size_t kPortion = 128;
constexpr int64_t kHeaderSize = 2352;
constexpr size_t kLargestWorld = size_t{1} << 18;  // room for a region past one buffer
const std::string kWorld = "W";
const std::string kOld = "old";

// The low `digits` hexadecimal digits of value, uppercase.
void AppendHex(std::string& text, int64_t value, int digits) {
  for (int i = digits; i-- > 0;)
    text += "0123456789ABCDEF"[static_cast<uint64_t>(value) >> (4 * i) & 15];
}

std::string Hex(int64_t value, int digits) {
  std::string text;
  AppendHex(text, value, digits);
  return text;
}

char Shown(uint8_t byte) { return static_cast<char>(byte < 0x20 ? ' ' : byte); }

// The dump as it must come out, made here from the line formats alone.
struct Model {
  std::vector<std::string> regions = std::vector<std::string>(kRegionCount);
  int stop_region = -1;  // the region whose read found no byte; -1: complete
  struct Read {
    int region;
    size_t text_before;  // of that region's text
    const char* site;    // the check after the read
  };
  std::vector<Read> reads;  // one per offset read, the failing one included
};

struct EndOfWorld {};

Model DumpModel(const Bytes& world) {
  Model model;
  model.reads.reserve(world.size() + 1);
  int region = 0;
  int64_t position = 0;
  const auto text = [&]() -> std::string& { return model.regions[static_cast<size_t>(region)]; };
  const auto read = [&](const char* site) {
    model.reads.push_back({region, text().size(), site});
    if (position >= static_cast<int64_t>(world.size())) {
      model.stop_region = region;
      throw EndOfWorld{};
    }
    return world[static_cast<size_t>(position++)];
  };
  const auto dump_line_bytes = [&](const char* site) {
    std::string column;
    for (int i = 0; i < 16; ++i) {
      const uint8_t byte = read(site);
      AppendHex(text(), byte, 2);
      text() += ' ';
      column += Shown(byte);
    }
    text() += " | " + column + "\r\n";
  };
  try {
    text() = "000000 : ";
    while (position < kHeaderSize) {
      dump_line_bytes("0104");
      text() += Hex(position, 6) + " : ";
    }
    const int width = std::max<int>(DimensionAt(world, 2348), 0);
    const int height = std::max<int>(DimensionAt(world, 2350), 0);
    for (region = 1; region < kRegionCount; ++region) {
      text() = Hex(position, 6) + " : ";
      dump_line_bytes("0108");
      for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
          AppendHex(text(), read("010B"), 2);
          text() += ' ';
        }
        text() += "\r\n";
      }
      text() += "\r\n";
    }
  } catch (const EndOfWorld&) {
  }
  return model;
}

// Reads a region file's text piece by piece; a text cut short ends it.
struct Cursor {
  std::string_view rest;
  bool Take(size_t size, std::string_view& piece) {
    if (rest.size() < size) return false;
    piece = rest.substr(0, size);
    rest.remove_prefix(size);
    return true;
  }
  bool Literal(std::string_view expected) {
    std::string_view piece;
    if (!Take(expected.size(), piece)) return false;
    FUZZ_CHECK(piece == expected);
    return true;
  }
  bool HexNumber(size_t digits, int64_t& value) {
    std::string_view piece;
    if (!Take(digits, piece)) return false;
    value = 0;
    for (const char digit : piece) {
      const char* at = std::strchr("0123456789ABCDEF", digit);
      FUZZ_CHECK(digit != '\0' && at != nullptr);
      value = value << 4 | (at - "0123456789ABCDEF");
    }
    return true;
  }
};

// The bytes a region file shows, each compared with the world at the offset
// the file puts it: false when the text ends early.
bool ParseByteField(Cursor& cursor, const Bytes& world, int64_t offset, uint8_t* shown) {
  int64_t value = 0;
  if (!cursor.HexNumber(2, value)) return false;
  FUZZ_CHECK(offset < static_cast<int64_t>(world.size()) &&
             world[static_cast<size_t>(offset)] == value);
  if (shown != nullptr) *shown = static_cast<uint8_t>(value);
  return cursor.Literal(" ");
}

bool ParseDumpLine(Cursor& cursor, const Bytes& world, int64_t offset) {
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) {
    if (!ParseByteField(cursor, world, offset + i, &bytes[i])) return false;
  }
  if (!cursor.Literal(" | ")) return false;
  std::string column;
  for (const uint8_t byte : bytes) column += Shown(byte);
  return cursor.Literal(column) && cursor.Literal("\r\n");
}

bool ParseOffsetField(Cursor& cursor, int64_t expected) {
  int64_t offset = 0;
  if (!cursor.HexNumber(6, offset)) return false;
  FUZZ_CHECK(offset == (expected & 0xFFFFFF));
  return cursor.Literal(" : ");
}

// True when the whole region is there, and nothing after it.
bool ParseHeaderRegion(std::string_view text, const Bytes& world) {
  Cursor cursor{text};
  for (int64_t offset = 0;; offset += 16) {
    if (!ParseOffsetField(cursor, offset)) return false;
    if (offset == kHeaderSize) break;
    if (!ParseDumpLine(cursor, world, offset)) return false;
  }
  FUZZ_CHECK(cursor.rest.empty());
  return true;
}

bool ParseBlockRegion(std::string_view text, const Bytes& world, int64_t start, int width,
                      int height) {
  Cursor cursor{text};
  if (!ParseOffsetField(cursor, start) || !ParseDumpLine(cursor, world, start)) return false;
  int64_t offset = start + 16;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      if (!ParseByteField(cursor, world, offset++, nullptr)) return false;
    }
    if (!cursor.Literal("\r\n")) return false;
  }
  if (!cursor.Literal("\r\n")) return false;
  FUZZ_CHECK(cursor.rest.empty());
  return true;
}

std::string RegionText(const TestPlatform& platform, int index) {
  const auto found = platform.files.find(RegionFileName(index).data());
  return found == platform.files.end() ? "<none>"
                                       : std::string(found->second.begin(), found->second.end());
}

// Every region file written parses back to the world's bytes, in the shape
// the dimensions it shows give; the regions come whole, in order.
void CheckParsesBack(const TestPlatform& platform, const Bytes& world) {
  int width = 0, height = 0;
  int64_t start = kHeaderSize;
  bool whole = true;
  for (int index = 0; index < kRegionCount; ++index) {
    const std::string text = RegionText(platform, index);
    if (text == kOld) {
      whole = false;
      continue;
    }
    FUZZ_CHECK(whole);
    if (index == 0) {
      whole = ParseHeaderRegion(text, world);
      if (whole) {
        width = std::max<int>(DimensionAt(world, 2348), 0);
        height = std::max<int>(DimensionAt(world, 2350), 0);
      }
    } else {
      whole = ParseBlockRegion(text, world, start, width, height);
      start += 16 + int64_t{width} * height;
    }
  }
}

// Regions before `region` whole, `region` holding `in_progress`, the later
// ones untouched.
void CheckRegions(const TestPlatform& platform, const Model& model, int region,
                  const std::string& in_progress) {
  for (int index = 0; index < kRegionCount; ++index) {
    const std::string text = RegionText(platform, index);
    if (index < region) FUZZ_CHECK(text == model.regions[static_cast<size_t>(index)]);
    if (index == region) FUZZ_CHECK(text == in_progress);
    if (index > region) FUZZ_CHECK(text == kOld);
  }
}

std::string WholePortions(const std::string& text, size_t produced) {
  return text.substr(0, produced / kPortion * kPortion);
}

std::string ExpectedReport(int code, std::string_view site) {
  char line[40];
  std::snprintf(line, sizeof line, "Runtime error %03d at 0000:%.4s.\r\n", code, site.data());
  return line;
}

constexpr size_t kReadChunks[16] = {SIZE_MAX, 1,   2,   3,    5,    7,    16,   100,
                                    127,      128, 129, 1000, 2349, 2350, 4093, 65536};

// Small dimensions mostly, so that complete dumps are common; now and then
// one the loops must treat as none, or a wide one.
int16_t KartexDimension(uint8_t choice) {
  constexpr int16_t kSpecial[8] = {-32768, -1, 255, 256, 257, 1000, 32767, 0x100};
  return DimensionFrom(choice, kSpecial, 15, -2);
}

Bytes WorldFrom(FuzzInput& input) {
  const uint8_t shape = input.Take();
  if (shape & 0x80) {  // the bytes as they come, header and all
    return {input.bytes.begin(), input.bytes.end()};
  }
  const int16_t width = KartexDimension(input.Take());
  const int16_t height = KartexDimension(input.Take());
  const uint8_t cut = input.Take();
  const int64_t cells = width > 0 && height > 0 ? int64_t{width} * height : 0;
  const auto full = static_cast<size_t>(kHeaderSize + 14 * (16 + cells));
  size_t length = full + (shape & 3);  // a little past block 14, never read
  if (shape & 0x40) length = full * cut / 256 + input.Take();
  return WorldOf(std::min(length, kLargestWorld), width, height, input.bytes);
}

// One fuzzed run: the world, the dump it must give, the event and what the
// run left.
struct KartexRun {
  const Bytes& world;
  const Model& model;
  Event event;
  int event_op;
  Failure failure;
  const TestPlatform& platform;
  const RunResult& result;
};

// The event never came, or was a user break, which lets the work go on to
// its end and then turns it into the break stop.
void CheckRunToItsEnd(const KartexRun& run, bool fired) {
  const TestPlatform& platform = run.platform;
  const bool stopped = run.model.stop_region >= 0;
  // Too late when it comes with the stop's own write-out, the last operation
  // of a stopped run.
  const bool with_write_out = stopped &&
                              static_cast<size_t>(run.event_op) + 1 == platform.log.size() &&
                              platform.log.back().op == FileOp::kWrite;
  const bool broke = fired && !with_write_out;
  FUZZ_CHECK(run.result.console == (broke ? "^C\r\n" : ""));
  if (!stopped) {
    FUZZ_CHECK(run.result.exit_code == (broke ? 255 : 0));
    FUZZ_CHECK(run.result.standard_output.empty());
    CheckRegions(platform, run.model, kRegionCount, "");
    return;
  }
  const Model::Read& last = run.model.reads.back();
  FUZZ_CHECK(run.result.exit_code == (broke ? 255 : 100));
  FUZZ_CHECK(run.result.standard_output == (broke ? "" : ExpectedReport(100, last.site)));
  const std::string& text = run.model.regions[static_cast<size_t>(last.region)];
  CheckRegions(platform, run.model, last.region, WholePortions(text, last.text_before));
}

// The text of the region whose file the operation at `place` works on.
const std::string& FullText(const KartexRun& run, const OpPlace& place) {
  static const std::string kNone;
  return place.creates > 0 ? run.model.regions[static_cast<size_t>(place.creates - 1)] : kNone;
}

// The write-out of whole portions after the world's end was read: the stop
// has begun, and only what that write stores can differ.
void CheckStopWriteOut(const KartexRun& run, const OpPlace& place) {
  const Model::Read& last = run.model.reads.back();
  const size_t size = place.op.size;
  FUZZ_CHECK(run.result.exit_code == 100 && run.result.console.empty());
  FUZZ_CHECK(run.result.standard_output == ExpectedReport(100, last.site));
  FUZZ_CHECK(size % kPortion == 0 && place.written + size <= last.text_before &&
             last.text_before - (place.written + size) < kPortion);
  const size_t stored = run.event != Event::kFailure          ? size
                        : run.failure.kind == Failure::kError ? 0
                                                              : size / 2;
  CheckRegions(run.platform, run.model, place.creates - 1,
               FullText(run, place).substr(0, place.written + stored));
}

// The interruption ends the run right after the operation it came in.
void CheckInterruption(const KartexRun& run, const OpPlace& place) {
  const TestPlatform& platform = run.platform;
  const std::string& full_text = FullText(run, place);
  const int region = place.creates - 1;
  FUZZ_CHECK(run.result.exit_code == 255);
  FUZZ_CHECK(run.result.standard_output.empty() && run.result.console.empty());
  // Nothing more is done, but the stop's write-out of whole portions.
  for (size_t i = place.number + 1; i < platform.log.size(); ++i) {
    FUZZ_CHECK(platform.log[i].op == FileOp::kWrite);
  }
  switch (place.op.op) {
    case FileOp::kOpen:
      CheckRegions(platform, run.model, 0, kOld);
      break;
    case FileOp::kCreate:
      CheckRegions(platform, run.model, region, "");
      break;
    case FileOp::kRead: {
      const Model::Read& read = run.model.reads.at(static_cast<size_t>(place.read));
      FUZZ_CHECK(read.region == region);
      CheckRegions(platform, run.model, region, WholePortions(full_text, read.text_before));
      break;
    }
    case FileOp::kWrite: {
      // A region file reaches the disk in whole portions, and at its close.
      const size_t through = place.written + place.op.size;
      FUZZ_CHECK(through % kPortion == 0 || through == full_text.size());
      CheckRegions(platform, run.model, region, full_text.substr(0, through));
      break;
    }
    case FileOp::kClose:
      CheckRegions(platform, run.model, place.op.name == kWorld ? kRegionCount : region + 1, kOld);
      break;
    default:
      FuzzFail("kartex makes no such operation");
  }
}

// The failing operation ends the run at the check after it, with its error
// number.
void CheckFailure(const KartexRun& run, const OpPlace& place) {
  const TestPlatform& platform = run.platform;
  const std::string& full_text = FullText(run, place);
  const int region = place.creates - 1;
  const int code = ErrorNumberOf(place.op.op, run.failure);
  FUZZ_CHECK(run.result.exit_code == code);
  FUZZ_CHECK(run.result.console.empty());
  const std::string& line = run.result.standard_output;
  FUZZ_CHECK(line.size() == 33 && line.substr(0, 26) == ExpectedReport(code, "0000").substr(0, 26));
  const std::string site = line.substr(26, 4);
  switch (place.op.op) {
    case FileOp::kOpen:
      FUZZ_CHECK(site == "0101");
      CheckRegions(platform, run.model, 0, kOld);
      break;
    case FileOp::kCreate:
      FUZZ_CHECK(site == "0102");
      CheckRegions(platform, run.model, region, kOld);
      break;
    case FileOp::kRead: {
      const Model::Read& read = run.model.reads.at(static_cast<size_t>(place.read));
      FUZZ_CHECK(read.region == region);
      FUZZ_CHECK(site == read.site);
      CheckRegions(platform, run.model, region, WholePortions(full_text, read.text_before));
      break;
    }
    case FileOp::kWrite: {
      // The close's write, or one of a full buffer inside a line.
      const bool at_close = place.written + place.op.size == full_text.size();
      FUZZ_CHECK(at_close
                     ? site == "010F"
                     : std::string_view("0103 0105 0106 0109 010A 010C 010D 010E").find(site) !=
                           std::string_view::npos);
      const size_t stored = run.failure.kind == Failure::kError ? 0 : place.op.size / 2;
      CheckRegions(platform, run.model, region, full_text.substr(0, place.written + stored));
      break;
    }
    case FileOp::kClose:
      FUZZ_CHECK(site == (place.op.name == kWorld ? "0110" : "010F"));
      CheckRegions(platform, run.model, place.op.name == kWorld ? kRegionCount : region + 1, kOld);
      break;
    default:
      FuzzFail("kartex makes no such operation");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input{{data, size}};
  const uint8_t control = input.Take();
  const size_t chunk = kReadChunks[control & 15];
  const auto event = static_cast<Event>(control >> 4 & 3);
  const int event_op = input.Take16();
  const Failure failure = kFailureClasses[input.Take() % kFailureClasses.size()];
  const Bytes world = WorldFrom(input);
  const Model model = DumpModel(world);

  TestPlatform platform = FuzzPlatform(chunk, event, event_op, failure);
  platform.files[kWorld] = world;
  for (int index = 0; index < kRegionCount; ++index) {
    platform.files[RegionFileName(index).data()] = Bytes(kOld.begin(), kOld.end());
  }
  const RunResult result = RunInProcess(platform, RunKartex, {kWorld});
  FUZZ_CHECK(platform.files[kWorld] == world);
  CheckParsesBack(platform, world);

  const KartexRun run{world, model, event, event_op, failure, platform, result};
  const bool fired = event != Event::kNone && static_cast<size_t>(event_op) < platform.log.size();
  if (!fired || event == Event::kUserBreak) {
    CheckRunToItsEnd(run, fired);
    return 0;
  }
  const std::vector<OpPlace> places = PlacesOf(platform.log);
  const OpPlace& place = places[static_cast<size_t>(event_op)];
  // A write right after a read that found the world's end is the stop's.
  const bool after_end = event_op > 0 && platform.log[place.number - 1].op == FileOp::kRead &&
                         platform.log[place.number - 1].done == 0;
  if (place.op.op == FileOp::kWrite && after_end) {
    CheckStopWriteOut(run, place);
  } else if (event == Event::kInterruption) {
    CheckInterruption(run, place);
  } else {
    CheckFailure(run, place);
  }
  return 0;
}
