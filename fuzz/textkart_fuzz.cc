// Whole textkart runs in-process over kartex's dump of a small world, with
// random edits of its fields or random damage to its text, now and then a
// failure, an interruption or a user break at a chosen file operation, and
// now and then another program's change of a world byte while the run goes
// on (where that change comes after textkart wrote the byte, the byte ends
// as the other program left it, and the undo may refuse it). The world keeps
// its length; every byte ends as it was or as the region file that holds it
// shows it; a refused run changes nothing; a run
// that ends normally leaves every present region file showing the world
// exactly, and a second run then changes nothing; a run that stopped is
// undone byte for byte. Edits of a whole dump change exactly the edited
// bytes.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/region_files.h"
#include "common/run.h"
#include "fuzz/fuzz_support.h"
#include "kartex/dump.h"
#include "tests/test_platform.h"
#include "textkart/textkart.h"

namespace {

constexpr int64_t kHeaderSize = 2352;
const std::string kWorld = "W";

int16_t TextkartDimension(uint8_t choice) {
  constexpr int16_t kDimensions[] = {-32768, -1, 0, 1, 2, 3, 5, 7, 16, 256, 4, 6};
  return kDimensions[choice % std::size(kDimensions)];
}

// The layout of the region files, made here from the line formats alone.
struct Layout {
  int16_t width, height;
  int64_t cells() const { return width > 0 && height > 0 ? int64_t{width} * height : 0; }
  int64_t Start(int region) const {
    return region == 0 ? 0 : kHeaderSize + (region - 1) * (16 + cells());
  }
  int64_t Fields(int region) const { return region == 0 ? kHeaderSize : 16 + cells(); }
  // Line and column, both from 0, of field `index` of a region.
  std::pair<size_t, size_t> Place(int region, int64_t index) const {
    if (region == 0) return {index / 16, 9 + 3 * (index % 16)};
    if (index < 16) return {0, 9 + 3 * index};
    const int64_t cell = index - 16;
    return {1 + cell / width, 3 * (cell % width)};
  }
};

std::string AsText(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte a region text shows at a field, if it shows one there.
std::optional<uint8_t> ShownAt(const std::vector<std::string>& lines, const Layout& layout,
                               int region, int64_t index) {
  const auto [line, column] = layout.Place(region, index);
  if (line >= lines.size() || column + 2 > lines[line].size()) return std::nullopt;
  const int high = HexDigit(lines[line][column]), low = HexDigit(lines[line][column + 1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<uint8_t>(high << 4 | low);
}

std::string Field(uint8_t value, bool lower) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 15]};
}

constexpr size_t kReadChunks[4] = {SIZE_MAX, 1, 7, 100};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input{{data, size}};
  const uint8_t control = input.Take();
  const size_t chunk = kReadChunks[control & 3];
  const auto event = static_cast<Event>(control >> 2 & 3);
  const bool damage = (control & 0x10) != 0;
  const int world_mode = control >> 5 & 3;
  const bool meanwhile = (control & 0x80) != 0;
  const int at = input.Take16() % 256;
  const int meanwhile_at = input.Take16() % 512;
  const uint16_t meanwhile_offset = input.Take16();
  const uint8_t meanwhile_flip = input.Take() | 1;
  const Failure failure = kFailureClasses[input.Take() % kFailureClasses.size()];
  const int16_t width = TextkartDimension(input.Take());
  int16_t height = TextkartDimension(input.Take());
  // Small maps, so that a run takes little time: 256 wide, a few rows high.
  if (width > 0 && height > 0 && width * height > 2048) height = static_cast<int16_t>(2048 / width);
  const Layout layout{width, height};
  const uint8_t length_choice = input.Take();
  const int changes = input.Take() % 12 + 1;
  std::vector<std::array<uint8_t, 5>> change_bytes(static_cast<size_t>(changes));
  for (auto& c : change_bytes) {
    for (uint8_t& b : c) b = input.Take();
  }

  // The world: its header and 14 blocks, sometimes more, sometimes cut.
  const int64_t whole = kHeaderSize + 14 * (16 + layout.cells());
  int64_t length = whole;
  if (world_mode == 2) length += length_choice % 40;
  if (world_mode == 3) length = whole * length_choice / 256;
  const Bytes before =
      WorldOf(static_cast<size_t>(length), layout.width, layout.height, input.bytes);

  TestPlatform platform;
  platform.files[kWorld] = before;
  RunInProcess(platform, RunKartex, {kWorld});
  FUZZ_CHECK(platform.files[kWorld] == before);

  // Edits of whole fields, or damage anywhere in the text.
  std::map<int64_t, uint8_t> edits;  // the last value each edited field was given
  for (const auto& c : change_bytes) {
    const int region = c[0] % kRegionCount;
    const auto present = platform.files.find(RegionFileName(region).data());
    if (present == platform.files.end() || present->second.empty()) continue;
    Bytes& file = present->second;
    std::string text = AsText(file);
    const size_t position = static_cast<size_t>(c[1] | c[2] << 8) % text.size();
    if (!damage) {
      const int64_t index = (c[1] | c[2] << 8) % layout.Fields(region);
      const auto [line, column] = layout.Place(region, index);
      std::vector<std::string> lines = Lines(text);
      if (line >= lines.size() || column + 2 > lines[line].size()) continue;
      size_t offset = 0;
      for (size_t i = 0; i < line; ++i) offset += lines[i].size() + 1;
      text.replace(offset + column, 2, Field(c[3], (c[4] & 1) != 0));
      edits[layout.Start(region) + index] = c[3];
    } else {
      switch (c[3] % 6) {
        case 0:
          text[position] = static_cast<char>(c[4]);
          break;
        case 1:
          text.insert(position, 1, static_cast<char>(c[4]));
          break;
        case 2:
          text.erase(position, 1);
          break;
        case 3:
          text[position] = "0123456789abcdefABCDEF \r\n"[c[4] % 25];
          break;
        case 4: {  // the line at `position` deleted, or doubled
          const size_t start =
              text.rfind('\n', position) == std::string::npos ? 0 : text.rfind('\n', position) + 1;
          const size_t end = std::min(text.find('\n', position), text.size() - 1) + 1;
          if (c[4] & 1) {
            text.erase(start, end - start);
          } else {
            text.insert(start, text.substr(start, end - start));
          }
          break;
        }
        default:
          text.resize(position);
          break;
      }
    }
    file = Bytes(text.begin(), text.end());
  }

  std::set<int64_t> edited;
  bool size_edited = false;
  for (const auto& [offset, value] : edits) {
    if (offset >= length || before[static_cast<size_t>(offset)] == value) continue;
    if (offset >= 2348 && offset < kHeaderSize) {
      size_edited = true;
    } else {
      edited.insert(offset);
    }
  }

  // The texts as the run meets them.
  std::vector<std::optional<std::vector<std::string>>> texts(kRegionCount);
  for (int region = 0; region < kRegionCount; ++region) {
    const auto found = platform.files.find(RegionFileName(region).data());
    if (found != platform.files.end())
      texts[static_cast<size_t>(region)] = Lines(AsText(found->second));
  }

  platform.log.clear();
  platform.standard_output.clear();
  platform.standard_error.clear();
  platform.read_chunk = chunk;
  ArrangeEvent(platform, event, at, failure);
  // Another program's change: the world as the run could not have read it.
  Bytes base = before;
  bool changed_meanwhile = false;
  const size_t late_offset = before.empty() ? 0 : meanwhile_offset % before.size();
  if (meanwhile && !before.empty()) {
    platform.before_op = [&](int number) {
      if (number != meanwhile_at) return;
      platform.files[kWorld][late_offset] ^= meanwhile_flip;
      base[late_offset] ^= meanwhile_flip;
      changed_meanwhile = true;
    };
  }
  const RunResult result = RunInProcess(platform, RunTextkart, {kWorld});
  platform.before_op = nullptr;
  // The other program's change is late where textkart wrote that byte
  // before it, or where the byte is one of the edit and the change came
  // after textkart's last read of it before its first write to the world:
  // no check that reads before it writes can see a change made in that gap,
  // and the journal holds another old value for the byte than the world.
  bool late = false;
  if (changed_meanwhile) {
    const auto at = static_cast<int64_t>(late_offset);
    const auto covers = [&](const LoggedOp& op, bool (*kind)(FileOp)) {
      return kind(op.op) && op.name == kWorld && op.offset <= at &&
             at < op.offset + static_cast<int64_t>(op.done);
    };
    const auto reads = [](FileOp kind) { return kind == FileOp::kReadAt; };
    int last_check = -1, first_write = -1;
    for (size_t number = 0; number < platform.log.size(); ++number) {
      const LoggedOp& op = platform.log[number];
      const int index = static_cast<int>(number);
      late = late || (covers(op, WritesAt) && index < meanwhile_at);
      if (first_write < 0 && WritesAt(op.op) && op.name == kWorld) first_write = index;
      if (first_write < 0 && covers(op, reads)) last_check = index;
    }
    int region = 0;
    while (region + 1 < kRegionCount && layout.Start(region + 1) <= at) ++region;
    const int64_t index = at - layout.Start(region);
    const auto& text = texts[static_cast<size_t>(region)];
    const std::optional<uint8_t> shown = text.has_value() && index < layout.Fields(region)
                                             ? ShownAt(*text, layout, region, index)
                                             : std::nullopt;
    const bool in_edit = shown.has_value() && *shown != before[late_offset];
    late = late || (in_edit && meanwhile_at > last_check);
  }
  const Bytes after = platform.files[kWorld];
  const int code = result.exit_code;
  FUZZ_CHECK(after.size() == before.size());
  FUZZ_CHECK(code == 0 || code == 1 || code == 2 || code == 130 || code == 143);
  const bool fired =
      (event != Event::kNone && static_cast<size_t>(at) < platform.log.size()) || changed_meanwhile;
  if (!fired) FUZZ_CHECK(code == 0 || code == 1);
  FUZZ_CHECK((code == 0) == !result.standard_output.empty());
  FUZZ_CHECK((code == 0) == platform.standard_error.empty());

  // Every changed byte is what the region file that shows it says.
  int64_t changed = 0;
  for (int64_t offset = 0; offset < length; ++offset) {
    if (after[static_cast<size_t>(offset)] == base[static_cast<size_t>(offset)]) continue;
    ++changed;
    // Textkart's byte, changed by the other program after it was written.
    if (late && static_cast<size_t>(offset) == late_offset) continue;
    FUZZ_CHECK(code != 1);
    FUZZ_CHECK(offset < 2348 || offset >= kHeaderSize);
    int region = 0;
    while (region + 1 < kRegionCount && layout.Start(region + 1) <= offset) ++region;
    const int64_t index = offset - layout.Start(region);
    FUZZ_CHECK(index < layout.Fields(region));
    FUZZ_CHECK(texts[static_cast<size_t>(region)].has_value());
    FUZZ_CHECK(ShownAt(*texts[static_cast<size_t>(region)], layout, region, index) ==
               after[static_cast<size_t>(offset)]);
  }
  // Edits of whole fields in a whole dump pass, but for the map's size.
  const bool plain_edits = !damage && !fired && world_mode != 3;
  if (plain_edits) FUZZ_CHECK((code == 0) == !size_edited);
  if (code == 1) FUZZ_CHECK(after == base);
  if (code != 0 && code != 1) {
    // A stopped run is undone byte for byte, or had written nothing.
    platform.fail_at = platform.user_break_at_op = platform.interruption_at_op = -1;
    const RunResult undone = RunInProcess(platform, RunTextkart, {"--undo", kWorld});
    FUZZ_CHECK(undone.exit_code == 0 || undone.exit_code == 1);
    if (!late) {
      FUZZ_CHECK(platform.files[kWorld] == base);
      return 0;
    }
    // A byte neither old nor new refuses the undo, which then writes
    // nothing; else the undo gives that byte its old value, or leaves the
    // other program's where no run of the edit went live.
    Bytes expected = undone.exit_code == 1 ? after : base;
    if (undone.exit_code == 0 && platform.files[kWorld][late_offset] == before[late_offset]) {
      expected[late_offset] = before[late_offset];
    }
    FUZZ_CHECK(platform.files[kWorld] == expected);
    return 0;
  }
  if (code != 0) return 0;
  // The other program's change stands where no edit was; the region files
  // still show what the world held before it.
  if (changed_meanwhile) return 0;
  // A region file that seemed not to be there was left out.
  if (fired && event == Event::kFailure && failure.error == 2) return 0;

  // A run that ended normally leaves each present region showing the world.
  for (int region = 0; region < kRegionCount; ++region) {
    if (!texts[static_cast<size_t>(region)].has_value()) continue;
    FUZZ_CHECK(layout.Start(region) + layout.Fields(region) <= length);
    for (int64_t index = 0; index < layout.Fields(region); ++index) {
      const size_t offset = static_cast<size_t>(layout.Start(region) + index);
      FUZZ_CHECK(ShownAt(*texts[static_cast<size_t>(region)], layout, region, index) ==
                 after[offset]);
    }
  }
  const std::string total = "total: changed " + std::to_string(changed) + " byte";
  if (!changed_meanwhile) FUZZ_CHECK(result.standard_output.find(total) != std::string::npos);
  if (plain_edits) {
    std::set<int64_t> found;
    for (int64_t offset = 0; offset < length; ++offset) {
      if (after[static_cast<size_t>(offset)] != base[static_cast<size_t>(offset)])
        found.insert(offset);
    }
    FUZZ_CHECK(found == edited);
  }

  TestPlatform again;
  again.files = platform.files;
  const RunResult second = RunInProcess(again, RunTextkart, {kWorld});
  FUZZ_CHECK(second.exit_code == 0);
  FUZZ_CHECK(again.files[kWorld] == after);
  FUZZ_CHECK(second.standard_output.find("total: changed 0 bytes") != std::string::npos);
  return 0;
}
