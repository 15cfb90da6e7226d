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

int16_t DimensionAt(const Bytes& world, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(world[at] | world[at + 1] << 8));
}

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

enum class Event { kNone, kInterruption, kUserBreak, kFailure };

constexpr size_t kReadChunks[16] = {SIZE_MAX, 1,   2,   3,    5,    7,    16,   100,
                                    127,      128, 129, 1000, 2349, 2350, 4093, 65536};
constexpr Failure kFailures[] = {
    {Failure::kError, 2},     {Failure::kError, 3},      {Failure::kError, 4},
    {Failure::kError, 5},     {Failure::kError, 31},     {Failure::kError, 101},
    {Failure::kError, 150},   {Failure::kError, 152},    {Failure::kError, 162},
    {Failure::kShortRead, 0}, {Failure::kShortWrite, 0},
};

// Small dimensions mostly, so that complete dumps are common; now and then
// one the loops must treat as none, or a wide one.
int16_t DimensionFrom(uint8_t choice) {
  constexpr int16_t kSpecial[] = {-32768, -1, 255, 256, 257, 1000, 32767, 0x100};
  if (choice >= 0xF8) return kSpecial[choice - 0xF8];
  return static_cast<int16_t>(choice % 15 - 2);
}

Bytes WorldFrom(FuzzInput& input) {
  const uint8_t shape = input.Take();
  if (shape & 0x80) {  // the bytes as they come, header and all
    return {input.bytes.begin(), input.bytes.end()};
  }
  const int16_t width = DimensionFrom(input.Take());
  const int16_t height = DimensionFrom(input.Take());
  const uint8_t cut = input.Take();
  const int64_t cells = width > 0 && height > 0 ? int64_t{width} * height : 0;
  const auto full = static_cast<size_t>(kHeaderSize + 14 * (16 + cells));
  size_t length = full + (shape & 3);  // a little past block 14, never read
  if (shape & 0x40) length = full * cut / 256 + input.Take();
  length = std::min(length, kLargestWorld);
  Bytes world(length);
  for (size_t i = 0; i < length; ++i) {
    world[i] = input.bytes.empty() ? static_cast<uint8_t>(i * 37 + 11)
                                   : input.bytes[i % input.bytes.size()];
  }
  const uint8_t dimensions[4] = {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                 static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
  for (size_t i = 0; i < 4; ++i) {
    if (2348 + i < length) world[2348 + i] = dimensions[i];
  }
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input{{data, size}};
  const uint8_t control = input.Take();
  const size_t chunk = kReadChunks[control & 15];
  const auto event = static_cast<Event>(control >> 4 & 3);
  const int event_op = input.Take16();
  const Failure failure = kFailures[input.Take() % std::size(kFailures)];
  const Bytes world = WorldFrom(input);
  const Model model = DumpModel(world);

  TestPlatform platform;
  platform.read_chunk = chunk;
  platform.files[kWorld] = world;
  for (int index = 0; index < kRegionCount; ++index) {
    platform.files[RegionFileName(index).data()] = Bytes(kOld.begin(), kOld.end());
  }
  if (event == Event::kFailure) {
    platform.fail_at = event_op;
    platform.failure = failure;
  }
  platform.before_op = [event, event_op](int number) {
    if (number != event_op) return;
    if (event == Event::kInterruption) g_os_interrupt = true;
    if (event == Event::kUserBreak) g_user_break = true;
  };
  const RunResult result = RunInProcess(platform, RunKartex, {kWorld});

  FUZZ_CHECK(platform.files[kWorld] == world);
  CheckParsesBack(platform, world);

  const bool fired = event != Event::kNone && static_cast<size_t>(event_op) < platform.log.size();
  if (!fired || event == Event::kUserBreak) {
    // A user break lets the work go on to its end, then turns it into the
    // break stop.
    const bool stopped = model.stop_region >= 0;
    // Too late when it comes with the stop's own write-out, the last
    // operation of a stopped run.
    const bool with_write_out = stopped &&
                                static_cast<size_t>(event_op) + 1 == platform.log.size() &&
                                platform.log.back().op == FileOp::kWrite;
    const bool broke = fired && !with_write_out;
    FUZZ_CHECK(result.console == (broke ? "^C\r\n" : ""));
    if (!stopped) {
      FUZZ_CHECK(result.exit_code == (broke ? 255 : 0));
      FUZZ_CHECK(result.standard_output.empty());
      CheckRegions(platform, model, kRegionCount, "");
      return 0;
    }
    const Model::Read& last = model.reads.back();
    FUZZ_CHECK(result.exit_code == (broke ? 255 : 100));
    FUZZ_CHECK(result.standard_output == (broke ? "" : ExpectedReport(100, last.site)));
    const std::string& text = model.regions[static_cast<size_t>(last.region)];
    CheckRegions(platform, model, last.region, WholePortions(text, last.text_before));
    return 0;
  }

  // The operation at which the event came, and where the dump stood then.
  const auto number = static_cast<size_t>(event_op);
  const LoggedOp& op = platform.log[number];
  int region = -1;
  int64_t position = 0;
  size_t written = 0;       // of the region in progress, before this operation
  int64_t before_last = 0;  // the position before the operation in front of it
  for (size_t i = 0; i < number; ++i) {
    const LoggedOp& earlier = platform.log[i];
    before_last = position;
    if (earlier.op == FileOp::kCreate) {
      ++region;
      written = 0;
    }
    if (earlier.op == FileOp::kWrite) written += earlier.size;
    if (earlier.op == FileOp::kRead) {
      position += static_cast<int64_t>(
          std::min({earlier.size, chunk, world.size() - static_cast<size_t>(position)}));
    }
  }
  if (op.op == FileOp::kCreate) ++region;
  const std::string full_text =
      region >= 0 ? model.regions[static_cast<size_t>(region)] : std::string();
  const Model::Read* read =
      op.op == FileOp::kRead ? &model.reads.at(static_cast<size_t>(position)) : nullptr;
  if (read != nullptr) FUZZ_CHECK(read->region == region);

  // The write-out of whole portions after the world's end was read: the stop
  // has begun, and only what that write stores can differ.
  const bool after_end = number > 0 && platform.log[number - 1].op == FileOp::kRead &&
                         before_last == static_cast<int64_t>(world.size());
  if (op.op == FileOp::kWrite && after_end) {
    const Model::Read& last = model.reads.back();
    FUZZ_CHECK(result.exit_code == 100 && result.console.empty());
    FUZZ_CHECK(result.standard_output == ExpectedReport(100, last.site));
    FUZZ_CHECK(op.size % kPortion == 0 && written + op.size <= last.text_before &&
               last.text_before - (written + op.size) < kPortion);
    const size_t stored = event != Event::kFailure          ? op.size
                          : failure.kind == Failure::kError ? 0
                                                            : op.size / 2;
    CheckRegions(platform, model, region, full_text.substr(0, written + stored));
    return 0;
  }

  if (event == Event::kInterruption) {
    FUZZ_CHECK(result.exit_code == 255);
    FUZZ_CHECK(result.standard_output.empty() && result.console.empty());
    // Nothing more is done, but the stop's write-out of whole portions.
    for (size_t i = number + 1; i < platform.log.size(); ++i) {
      FUZZ_CHECK(platform.log[i].op == FileOp::kWrite);
    }
    switch (op.op) {
      case FileOp::kOpen:
        CheckRegions(platform, model, 0, kOld);
        break;
      case FileOp::kCreate:
        CheckRegions(platform, model, region, "");
        break;
      case FileOp::kRead:
        CheckRegions(platform, model, region, WholePortions(full_text, read->text_before));
        break;
      case FileOp::kWrite:
        // A region file reaches the disk in whole portions, and at its close.
        FUZZ_CHECK((written + op.size) % kPortion == 0 || written + op.size == full_text.size());
        CheckRegions(platform, model, region, full_text.substr(0, written + op.size));
        break;
      case FileOp::kClose:
        CheckRegions(platform, model, op.name == kWorld ? kRegionCount : region + 1, kOld);
        break;
      default:
        FuzzFail("kartex makes no such operation");
    }
    return 0;
  }

  const bool read_op = op.op == FileOp::kRead, write_op = op.op == FileOp::kWrite;
  const int code = failure.kind == Failure::kError ? failure.error
                   : read_op                       ? 100
                   : write_op                      ? 101
                                                   : 31;
  FUZZ_CHECK(result.exit_code == code);
  FUZZ_CHECK(result.console.empty());
  const std::string line = result.standard_output;
  FUZZ_CHECK(line.size() == 33 && line.substr(0, 26) == ExpectedReport(code, "0000").substr(0, 26));
  const std::string site = line.substr(26, 4);
  switch (op.op) {
    case FileOp::kOpen:
      FUZZ_CHECK(site == "0101");
      CheckRegions(platform, model, 0, kOld);
      break;
    case FileOp::kCreate:
      FUZZ_CHECK(site == "0102");
      CheckRegions(platform, model, region, kOld);
      break;
    case FileOp::kRead:
      FUZZ_CHECK(site == read->site);
      CheckRegions(platform, model, region, WholePortions(full_text, read->text_before));
      break;
    case FileOp::kWrite: {
      // The close's write, or one of a full buffer inside a line.
      const bool at_close = written + op.size == full_text.size();
      FUZZ_CHECK(at_close
                     ? site == "010F"
                     : std::string_view("0103 0105 0106 0109 010A 010C 010D 010E").find(site) !=
                           std::string_view::npos);
      const size_t stored = failure.kind == Failure::kError ? 0 : op.size / 2;
      CheckRegions(platform, model, region, full_text.substr(0, written + stored));
      break;
    }
    case FileOp::kClose:
      FUZZ_CHECK(site == (op.name == kWorld ? "0110" : "010F"));
      CheckRegions(platform, model, op.name == kWorld ? kRegionCount : region + 1, kOld);
      break;
    default:
      FuzzFail("kartex makes no such operation");
  }
  return 0;
}
