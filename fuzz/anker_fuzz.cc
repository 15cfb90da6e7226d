// A whole anker run in-process on arbitrary world and list bytes, now and
// then with a failure, an interruption or a user break at a chosen file
// operation. The world keeps its length; only bit 0x40 is ever set, only in
// the data of block 2 and only at offsets the run showed; and once a run has
// ended normally, a second one changes nothing.
#include <algorithm>
#include <set>
#include <string>

#include "anker/marking.h"
#include "common/run.h"
#include "fuzz/fuzz_support.h"
#include "tests/test_platform.h"

namespace {

constexpr size_t kHeaderSize = 2352;
const std::string kWorld = "W";

// Small maps mostly, so that anchors land on them; now and then a size the
// offsets wrap on.
int16_t DimensionFrom(uint8_t choice) {
  constexpr int16_t kSpecial[] = {-32768, -1, 256, 5000, 32767, 0x7F00, -2, 1000};
  if (choice >= 0xF8) return kSpecial[choice - 0xF8];
  return static_cast<int16_t>(choice % 12 - 1);
}

Bytes WorldFrom(FuzzInput& input, bool built) {
  if (!built) return {input.bytes.begin(), input.bytes.end()};
  const int16_t width = DimensionFrom(input.Take());
  const int16_t height = DimensionFrom(input.Take());
  const uint8_t blocks = input.Take();
  const int64_t cells = std::clamp<int64_t>(int64_t{width} * height, 0, 4096);
  // Up to three whole blocks, then a few bytes more or less.
  const int64_t length =
      static_cast<int64_t>(kHeaderSize) + (blocks & 3) * (16 + cells) + (blocks >> 2) - 32;
  Bytes world(static_cast<size_t>(std::max<int64_t>(length, 0)));
  for (size_t i = 0; i < world.size(); ++i) {
    world[i] = input.bytes.empty() ? static_cast<uint8_t>(i * 37 + 11)
                                   : input.bytes[i % input.bytes.size()];
  }
  const uint8_t dimensions[4] = {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                 static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
  for (size_t i = 0; i < 4; ++i) {
    if (2348 + i < world.size()) world[2348 + i] = dimensions[i];
  }
  return world;
}

// The offsets shown in the run's offset lines, as their six digits give them.
std::set<int64_t> ShownOffsets(const std::string& console) {
  std::set<int64_t> offsets;
  constexpr std::string_view kPrefix = "  2 :";
  for (size_t at = console.find(kPrefix); at != std::string::npos;
       at = console.find(kPrefix, at + 1)) {
    offsets.insert(std::stoll(console.substr(at + kPrefix.size(), 6), nullptr, 16));
  }
  return offsets;
}

struct Anker {
  RunResult result;
  Bytes world;
  size_t operations;
};

enum class Event { kNone, kFailure, kInterruption, kUserBreak };

Anker RunOn(const Bytes& world, const Bytes& list, size_t chunk, Event event, int at,
            Failure failure) {
  TestPlatform platform;
  platform.files[kWorld] = world;
  platform.files[kAnchorListName] = list;
  platform.read_chunk = chunk;
  if (event == Event::kFailure) {
    platform.fail_at = at;
    platform.failure = failure;
  }
  platform.before_op = [event, at](int number) {
    if (number != at) return;
    if (event == Event::kInterruption) g_os_interrupt = true;
    if (event == Event::kUserBreak) g_user_break = true;
  };
  const RunResult result = RunInProcess(platform, RunAnker, {kWorld});
  FUZZ_CHECK(platform.files[kAnchorListName] == list);
  return {result, platform.files[kWorld], platform.log.size()};
}

constexpr size_t kReadChunks[4] = {SIZE_MAX, 1, 7, 64};
constexpr Failure kFailures[] = {
    {Failure::kError, 2},   {Failure::kError, 3},     {Failure::kError, 5},
    {Failure::kError, 31},  {Failure::kError, 101},   {Failure::kError, 150},
    {Failure::kError, 162}, {Failure::kShortRead, 0}, {Failure::kShortWrite, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input{{data, size}};
  const uint8_t control = input.Take();
  const size_t chunk = kReadChunks[control & 3];
  const auto event = static_cast<Event>(control >> 2 & 3);
  const int at = input.Take() % 48;
  const Failure failure = kFailures[input.Take() % std::size(kFailures)];
  const size_t list_size = std::min<size_t>(input.Take16() % 512, input.bytes.size());
  const Bytes list(input.bytes.begin(), input.bytes.begin() + static_cast<ptrdiff_t>(list_size));
  input.bytes = input.bytes.subspan(list_size);
  const Bytes before = WorldFrom(input, (control & 0x80) != 0);

  const Anker first = RunOn(before, list, chunk, event, at, failure);
  const Bytes& after = first.world;
  FUZZ_CHECK(after.size() == before.size());
  const std::set<int64_t> shown = ShownOffsets(first.result.console);
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] == before[i]) continue;
    FUZZ_CHECK(after[i] == (before[i] | 0x40));
    FUZZ_CHECK(shown.contains(static_cast<int64_t>(i & 0xFFFFFF)));
    // The data byte of a point of the map in block 2.
    const int64_t width = static_cast<int16_t>(before[2348] | before[2349] << 8);
    const int64_t height = static_cast<int16_t>(before[2350] | before[2351] << 8);
    const int64_t data = static_cast<int64_t>(kHeaderSize) + (width * height + 16) + 16;
    FUZZ_CHECK(width > 0 && height > 0);
    FUZZ_CHECK(static_cast<int64_t>(i) >= data && static_cast<int64_t>(i) < data + width * height);
  }
  const int code = first.result.exit_code;
  const bool fired = event != Event::kNone && static_cast<size_t>(at) < first.operations;
  const bool own = code == 0 || code == 100 || code == 106 || code == 201;
  const bool stopped =
      fired &&
      (event == Event::kFailure ? code == 31 || code == 101 || code == failure.error : code == 255);
  FUZZ_CHECK(own || stopped);
  FUZZ_CHECK(first.result.standard_output.empty() == (code == 0 || code == 255));
  // A failed read of the list may have cut it short: only a run that saw
  // the whole list is run again.
  if (code != 0 || fired) return 0;

  const Anker second = RunOn(after, list, chunk, Event::kNone, -1, {});
  FUZZ_CHECK(second.result.exit_code == 0);
  FUZZ_CHECK(second.world == after);
  FUZZ_CHECK(second.result.console == first.result.console);
  return 0;
}
