// What each failure of a kartex run leaves: exit code, report line, and the
// region files and world file on disk. A hand table of the main steps of a
// run is the oracle of the rules that every file operation is then held to,
// failed with each class of failure or interrupted.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/run.h"
#include "kartex/dump.h"
#include "tests/failure_walk.h"
#include "tests/kartex_support.h"
#include "tests/world_builder.h"

namespace {

constexpr int16_t kWidth = 20, kHeight = 10;
constexpr int64_t kBlockSize = 16 + kWidth * kHeight;
constexpr size_t kChunk = 100;  // bytes per read call, so reads fail at known offsets

// Region files from an earlier run, which a stop must leave alone.
void AddOldRegions(TestPlatform& platform) {
  for (int index = 0; index < kRegionCount; ++index) {
    platform.files[RegionFileName(index).data()] = {'o', 'l', 'd'};
  }
}

// The region and how much of it the dump has produced when the read of the
// byte at `offset` fails.
struct Produced {
  size_t region;
  size_t bytes;
};

Produced ProducedBefore(int64_t offset, int64_t width = kWidth, int64_t height = kHeight) {
  if (offset < 2352) return {0, static_cast<size_t>(offset / 16 * 78 + 9 + offset % 16 * 3)};
  const int64_t block_size = 16 + width * height;  // kBlockSize for the usual map
  const int64_t in_block = (offset - 2352) % block_size;
  const auto region = static_cast<size_t>((offset - 2352) / block_size + 1);
  if (in_block < 16) return {region, static_cast<size_t>(9 + in_block * 3)};
  const int64_t cell = in_block - 16;
  return {region, static_cast<size_t>(78 + cell / width * (3 * width + 2) + cell % width * 3)};
}

std::string WholePortions(const std::string& text, size_t produced) {
  return text.substr(0, produced / 128 * 128);
}

void ExpectRegionsAround(TestPlatform& platform, const std::vector<std::string>& expected,
                         size_t region, const std::string& in_progress) {
  for (size_t index = 0; index < kRegionCount; ++index) {
    SCOPED_TRACE(index);
    const std::string want = index < region    ? expected[index]
                             : index == region ? in_progress
                                               : "old";
    EXPECT_EQ(Region(platform, index), want);
  }
}

// The write of a full region buffer, in the middle of a line, failed or
// interrupted: the region keeps what the medium accepted, once.
TEST(KartexFailure, AFullBufferFailingOrInterruptedIsWrittenOnce) {
  constexpr int16_t kSide = 300;  // a block region of 270680 bytes
  const Bytes world = MakeWorld(kSide, kSide, 14);
  const std::vector<std::string> expected = ExpectedRegions(world);
  TestPlatform clean;
  clean.files["W"] = world;
  ASSERT_EQ(RunInProcess(clean, RunKartex, {"W"}).exit_code, 0);
  const auto first_write = std::find_if(clean.log.begin(), clean.log.end(), [](const LoggedOp& op) {
    return op.op == FileOp::kWrite && op.name == "BEREI_01.TXT";
  });
  ASSERT_NE(first_write, clean.log.end());
  ASSERT_EQ(first_write->size, 131072u);
  // The buffer fills with the 67th byte field of matrix row 145.
  const struct {
    const char* what;
    std::optional<Failure> failure;  // none: the interruption
    std::string_view report;
    size_t kept;
  } kCases[] = {
      {"no byte stored", Failure{Failure::kError, 101}, "Runtime error 101 at 0000:010C.\r\n", 0},
      {"half stored", Failure{Failure::kShortWrite, 0}, "Runtime error 101 at 0000:010C.\r\n",
       65536},
      {"interrupted", std::nullopt, "", 131072},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TestPlatform platform;
    AddOldRegions(platform);
    platform.files["W"] = world;
    const int number = static_cast<int>(first_write - clean.log.begin());
    if (c.failure) {
      platform.fail_at = number;
      platform.failure = *c.failure;
    } else {
      platform.interruption_at_op = number;
    }
    const RunResult result = RunInProcess(platform, RunKartex, {"W"});
    EXPECT_EQ(result.exit_code, c.failure ? 101 : 255);
    EXPECT_EQ(result.standard_output, c.report);
    EXPECT_EQ(platform.log.size(), static_cast<size_t>(number) + 1);
    ExpectRegionsAround(platform, expected, 1, expected[1].substr(0, c.kept));
  }
}

// A platform holding the usual world and old region files, read in chunks.
TestPlatform PlatformWith(const Bytes& world) {
  TestPlatform platform;
  platform.read_chunk = kChunk;
  AddOldRegions(platform);
  platform.files["W"] = world;
  return platform;
}

std::string Report(int code, CheckSite site) {
  return std::string(MakeReportLine(static_cast<uint8_t>(code), site).view());
}

// What a stop leaves: its exit code and report line; the regions before
// `region` whole, `region` holding the first `kept` bytes of its text (none:
// as it was before the run), the later ones as they were. The world file is
// never changed.
struct Left {
  int exit_code;
  std::string report;
  size_t region;
  std::optional<size_t> kept;
};

void ExpectLeft(TestPlatform& platform, const RunResult& result, const Left& want,
                const Bytes& world, const std::vector<std::string>& expected) {
  EXPECT_EQ(result.exit_code, want.exit_code);
  EXPECT_EQ(result.standard_output, want.report);
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(platform.files["W"], world);
  const std::string in_progress = want.region >= expected.size() || !want.kept
                                      ? "old"
                                      : expected[want.region].substr(0, *want.kept);
  ExpectRegionsAround(platform, expected, want.region, in_progress);
}

void ExpectSameLeft(const Left& got, const Left& want) {
  EXPECT_EQ(got.exit_code, want.exit_code);
  EXPECT_EQ(got.report, want.report);
  EXPECT_EQ(got.region, want.region);
  EXPECT_EQ(got.kept, want.kept);
}

CheckSite ReadSite(int64_t offset) {
  if (offset < 2352) return CheckSite::kHeaderByte;
  return (offset - 2352) % kBlockSize < 16 ? CheckSite::kBlockHeaderByte : CheckSite::kMatrixByte;
}

// The region file the operation at `place` works on, once it is created.
size_t RegionOf(const OpPlace& place) { return static_cast<size_t>(place.creates - 1); }

// What the run leaves when the operation at `place` meets `failure`.
Left AfterFailure(const OpPlace& place, const Failure& failure) {
  const uint8_t code = ErrorNumberOf(place.op.op, failure);
  switch (place.op.op) {
    case FileOp::kOpen:
      return {code, Report(code, CheckSite::kOpenWorldToDump), 0, std::nullopt};
    case FileOp::kCreate:
      return {code, Report(code, CheckSite::kCreateRegion), RegionOf(place), std::nullopt};
    case FileOp::kRead: {
      const Produced produced = ProducedBefore(place.read);
      EXPECT_EQ(produced.region, RegionOf(place));
      return {code, Report(code, ReadSite(place.read)), produced.region,
              produced.bytes / 128 * 128};
    }
    case FileOp::kWrite:
      // The region in progress keeps what the medium accepted, of this write
      // only the part a short write stored; nothing is written again.
      return {code, Report(code, CheckSite::kCloseRegion), RegionOf(place),
              place.written + (failure.kind == Failure::kShortWrite ? place.op.size / 2 : 0)};
    case FileOp::kClose:
      if (place.op.name == "W") {
        return {code, Report(code, CheckSite::kCloseDumpedWorld), kRegionCount, std::nullopt};
      }
      return {code, Report(code, CheckSite::kCloseRegion), RegionOf(place) + 1, std::nullopt};
    default:
      ADD_FAILURE() << "kartex makes no such operation";
      return {};
  }
}

// What the run leaves when the operating system's interruption arrives
// during the operation at `place`: the run ends right after it.
Left AfterInterruption(const OpPlace& place) {
  switch (place.op.op) {
    case FileOp::kOpen:
      return {255, "", 0, std::nullopt};
    case FileOp::kCreate:
      return {255, "", RegionOf(place), 0};
    case FileOp::kRead: {
      const Produced produced = ProducedBefore(place.read);
      return {255, "", produced.region, produced.bytes / 128 * 128};
    }
    case FileOp::kWrite:
      // What the write stored stays, once.
      return {255, "", RegionOf(place), place.written + place.op.size};
    case FileOp::kClose:
      return {255, "", place.op.name == "W" ? kRegionCount : RegionOf(place) + 1, std::nullopt};
    default:
      ADD_FAILURE() << "kartex makes no such operation";
      return {};
  }
}

std::vector<OpPlace> PlacesOfACleanRun(const Bytes& world) {
  TestPlatform clean = PlatformWith(world);
  EXPECT_EQ(RunInProcess(clean, RunKartex, {"W"}).exit_code, 0);
  ExpectRegions(clean, ExpectedRegions(world));
  return PlacesOf(clean.log);
}

TEST(KartexFailure, AWorldThatEndsEarlyLeavesWholePortions) {
  const Bytes whole = MakeWorld(kWidth, kHeight, 14);
  const std::vector<std::string> expected = ExpectedRegions(whole);
  const struct {
    int64_t length;
    const char* site;
  } kCases[] = {
      {0, "0104"},                                 // nothing at all: BEREI_00 stays empty
      {100, "0104"},                               // 489 bytes produced, 384 kept
      {2352, "0108"},                              // header only: BEREI_01 stays empty
      {2352 + 13 * kBlockSize, "0108"},            // 13 blocks: BEREI_14 stays empty
      {2352 + 4 * kBlockSize + 16 + 111, "010B"},  // inside the matrix of block 5
      {2352 + 4 * kBlockSize + 7, "0108"},         // inside the header of block 5
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    TestPlatform platform;
    AddOldRegions(platform);
    platform.files["W"] = Bytes(whole.begin(), whole.begin() + c.length);
    const RunResult result = RunInProcess(platform, RunKartex, {"W"});
    EXPECT_EQ(result.exit_code, 100);
    EXPECT_EQ(result.standard_output, std::string("Runtime error 100 at 0000:") + c.site + ".\r\n");
    EXPECT_EQ(result.console, "");
    const Produced produced = ProducedBefore(c.length);
    ExpectRegionsAround(platform, expected, produced.region,
                        WholePortions(expected[produced.region], produced.bytes));
    EXPECT_EQ(platform.files["W"], Bytes(whole.begin(), whole.begin() + c.length));
  }
  // The worked example: a 100-byte world keeps exactly three portions.
  EXPECT_EQ(WholePortions(expected[0], ProducedBefore(100).bytes).size(), 384u);
}

// Block regions many times larger than any buffer: the stop falls inside a
// later portion, and exactly the whole portions before it are kept.
TEST(KartexFailure, AStopDeepInALargeBlockKeepsWholePortions) {
  constexpr int16_t kSide = 300;  // a block region of 270680 bytes
  const Bytes whole = MakeWorld(kSide, kSide, 14);
  const std::vector<std::string> expected = ExpectedRegions(whole);
  for (const int64_t cells : {67891, 89999, 44 * 300 + 1}) {
    for (const size_t chunk : {size_t{65536}, size_t{4093}}) {
      SCOPED_TRACE(testing::Message() << cells << " cells, reads of " << chunk);
      const int64_t length = 2352 + (kSide * kSide + 16) + 16 + cells;
      TestPlatform platform;
      platform.read_chunk = chunk;
      AddOldRegions(platform);
      platform.files["W"] = Bytes(whole.begin(), whole.begin() + length);
      const RunResult result = RunInProcess(platform, RunKartex, {"W"});
      EXPECT_EQ(result.standard_output, "Runtime error 100 at 0000:010B.\r\n");
      const Produced produced = ProducedBefore(length, kSide, kSide);
      ASSERT_EQ(produced.region, 2u);
      ExpectRegionsAround(platform, expected, 2, WholePortions(expected[2], produced.bytes));
    }
  }
}

// The main steps of a run over the usual world by hand, read 100 bytes at a
// time: the oracle of the rules above. A block region is 78 + 10 * 62 + 2 =
// 700 bytes.
TEST(KartexFailure, TheMainStepsOfARunFailingOrInterrupted) {
  constexpr std::nullopt_t kInterrupted = std::nullopt;
  const struct {
    const char* what;
    FileOp op;
    const char* file;
    int64_t read;                    // of the world before it, for a read
    std::optional<Failure> failure;  // none: the interruption
    std::string_view report;
    size_t region;
    std::optional<size_t> kept;
  } kSteps[] = {
      {"the world's open", FileOp::kOpen, "W", 0, Failure{Failure::kError, 2},
       "Runtime error 002 at 0000:0101.\r\n", 0, std::nullopt},
      {"the first create", FileOp::kCreate, "BEREI_00.TXT", 0, Failure{Failure::kError, 5},
       "Runtime error 005 at 0000:0102.\r\n", 0, std::nullopt},
      {"the first read", FileOp::kRead, "W", 0, Failure{Failure::kError, 162},
       "Runtime error 162 at 0000:0104.\r\n", 0, 0},
      // 6 lines of 78 bytes, an offset field and 4 byte fields: 489 bytes.
      {"the second read, cut short", FileOp::kRead, "W", 100, Failure{Failure::kShortRead, 0},
       "Runtime error 100 at 0000:0104.\r\n", 0, 384},
      // 143 lines, an offset field and 12 byte fields: 11199 bytes.
      {"the header's last read", FileOp::kRead, "W", 2300, Failure{Failure::kError, 152},
       "Runtime error 152 at 0000:0104.\r\n", 0, 11136},
      {"the header region's write, cut short", FileOp::kWrite, "BEREI_00.TXT", 0,
       Failure{Failure::kShortWrite, 0}, "Runtime error 101 at 0000:010F.\r\n", 0, 11475 / 2},
      {"the header region's close", FileOp::kClose, "BEREI_00.TXT", 0, Failure{Failure::kError, 31},
       "Runtime error 031 at 0000:010F.\r\n", 1, std::nullopt},
      {"the second create", FileOp::kCreate, "BEREI_01.TXT", 0, Failure{Failure::kError, 4},
       "Runtime error 004 at 0000:0102.\r\n", 1, std::nullopt},
      // Data byte 32 of block 1, row 1 and column 12: 78 + 62 + 36 bytes.
      {"a read in block 1's matrix", FileOp::kRead, "W", 2400, Failure{Failure::kError, 101},
       "Runtime error 101 at 0000:010B.\r\n", 1, 128},
      {"a read at the start of block 4", FileOp::kRead, "W", 3000, Failure{Failure::kError, 150},
       "Runtime error 150 at 0000:0108.\r\n", 4, 0},
      // Data byte 124 of block 14, row 6 and column 4: 78 + 372 + 12 bytes.
      {"the last read, cut short", FileOp::kRead, "W", 5300, Failure{Failure::kShortRead, 0},
       "Runtime error 100 at 0000:010B.\r\n", 14, 384},
      {"the world's close", FileOp::kClose, "W", 0, Failure{Failure::kError, 162},
       "Runtime error 162 at 0000:0110.\r\n", kRegionCount, std::nullopt},
      {"the third create, interrupted", FileOp::kCreate, "BEREI_02.TXT", 0, kInterrupted, "", 2, 0},
      {"the second read, interrupted", FileOp::kRead, "W", 100, kInterrupted, "", 0, 384},
      {"the header region's write, interrupted", FileOp::kWrite, "BEREI_00.TXT", 0, kInterrupted,
       "", 0, 11475},
  };
  const Bytes world = MakeWorld(kWidth, kHeight, 14);
  const std::vector<std::string> expected = ExpectedRegions(world);
  const std::vector<OpPlace> places = PlacesOfACleanRun(world);
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.what);
    const auto place = std::find_if(places.begin(), places.end(), [&](const OpPlace& p) {
      return p.op.op == step.op && p.op.name == step.file &&
             (step.op != FileOp::kRead || p.read == step.read);
    });
    ASSERT_NE(place, places.end());
    const Left want{step.failure ? ErrorNumberOf(step.op, *step.failure) : 255,
                    std::string(step.report), step.region, step.kept};
    {
      SCOPED_TRACE("the rule of the walk");
      ExpectSameLeft(step.failure ? AfterFailure(*place, *step.failure) : AfterInterruption(*place),
                     want);
    }
    TestPlatform platform = PlatformWith(world);
    if (step.failure) {
      platform.fail_at = static_cast<int>(place->number);
      platform.failure = *step.failure;
    } else {
      platform.interruption_at_op = static_cast<int>(place->number);
    }
    ExpectLeft(platform, RunInProcess(platform, RunKartex, {"W"}), want, world, expected);
  }
}

// Every file operation of a run, failed in turn with each class of failure.
TEST(KartexFailure, EachOperationFailingWithEachFailureClass) {
  const Bytes world = MakeWorld(kWidth, kHeight, 14);
  const std::vector<std::string> expected = ExpectedRegions(world);
  for (const OpPlace& place : PlacesOfACleanRun(world)) {
    for (const Failure& failure : kFailureClasses) {
      if (!CanMeet(place.op.op, failure)) continue;
      SCOPED_TRACE(testing::Message()
                   << "operation " << place.number << " " << FileOpName(place.op.op) << " "
                   << place.op.name << " fails with " << int{failure.error} << " kind "
                   << failure.kind);
      TestPlatform platform = PlatformWith(world);
      platform.fail_at = static_cast<int>(place.number);
      platform.failure = failure;
      const RunResult result = RunInProcess(platform, RunKartex, {"W"});
      ExpectLeft(platform, result, AfterFailure(place, failure), world, expected);
    }
  }
}

// The operating system's interruption arriving during each file operation in
// turn: the run ends right after that operation, with what a stop leaves.
TEST(KartexFailure, EachOperationInterruptedEndsTheRunAtOnce) {
  const Bytes world = MakeWorld(kWidth, kHeight, 14);
  const std::vector<std::string> expected = ExpectedRegions(world);
  for (const OpPlace& place : PlacesOfACleanRun(world)) {
    SCOPED_TRACE(testing::Message() << "operation " << place.number << " "
                                    << FileOpName(place.op.op) << " " << place.op.name);
    TestPlatform platform = PlatformWith(world);
    platform.interruption_at_op = static_cast<int>(place.number);
    const RunResult result = RunInProcess(platform, RunKartex, {"W"});
    ExpectLeft(platform, result, AfterInterruption(place), world, expected);
    // After it, only the stop's write-out of whole portions.
    for (size_t later = place.number + 1; later < platform.log.size(); ++later) {
      EXPECT_EQ(platform.log[later].op, FileOp::kWrite) << later;
    }
  }
}

// A world named like a region file is never emptied by its own dump.
TEST(KartexFailure, ARegionFileIsNeverCreatedOverTheWorld) {
  const Bytes world = MakeWorld(kWidth, kHeight, 14);
  TestPlatform platform;
  AddOldRegions(platform);
  platform.files["BEREI_03.TXT"] = world;
  const RunResult result = RunInProcess(platform, RunKartex, {"BEREI_03.TXT"});
  EXPECT_EQ(result.exit_code, 5);
  EXPECT_EQ(result.standard_output, "Runtime error 005 at 0000:0102.\r\n");
  EXPECT_EQ(platform.files["BEREI_03.TXT"], world);
  const std::vector<std::string> expected = ExpectedRegions(world);
  for (size_t index = 0; index < 3; ++index) EXPECT_EQ(Region(platform, index), expected[index]);
  for (size_t index = 4; index < kRegionCount; ++index) EXPECT_EQ(Region(platform, index), "old");
}

}  // namespace
