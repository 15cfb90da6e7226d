// What each failure of a kartex run leaves: exit code, report line, and the
// region files and world file on disk.
#include <gtest/gtest.h>

#include "common/run.h"
#include "kartex/dump.h"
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

// A platform holding the usual world and old region files, read in chunks.
TestPlatform PlatformWith(const Bytes& world) {
  TestPlatform platform;
  platform.read_chunk = kChunk;
  AddOldRegions(platform);
  platform.files["W"] = world;
  return platform;
}

// One file operation of a complete run, and where in the dump it falls.
struct OpPlace {
  LoggedOp op;
  size_t region;    // whose file is open, or being created
  int64_t position; // of the world file, for a read
  size_t written;   // bytes of that region already on the disk
};

std::vector<OpPlace> OperationsOfACleanRun(const Bytes& world) {
  TestPlatform clean = PlatformWith(world);
  EXPECT_EQ(RunInProcess(clean, RunKartex, {"W"}).exit_code, 0);
  std::vector<OpPlace> places;
  size_t creates = 0, written = 0;
  int64_t position = 0;
  for (const LoggedOp& op : clean.log) {
    if (op.op == FileOp::kCreate) {
      ++creates;
      written = 0;
    }
    places.push_back({op, creates == 0 ? 0 : creates - 1, position, written});
    if (op.op == FileOp::kRead) position += kChunk;
    if (op.op == FileOp::kWrite) written += op.size;
  }
  return places;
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

// Every file operation of a run, failed in turn with each kind of failure.
TEST(KartexFailure, EachOperationFailingEndsTheRunAsItShould) {
  const Bytes world = MakeWorld(kWidth, kHeight, 14);
  const std::vector<std::string> expected = ExpectedRegions(world);
  const std::vector<OpPlace> places = OperationsOfACleanRun(world);

  const Failure kFailures[] = {
      {Failure::kError, 2},   {Failure::kError, 3},   {Failure::kError, 4},
      {Failure::kError, 5},   {Failure::kError, 31},  {Failure::kError, 101},
      {Failure::kError, 150}, {Failure::kError, 152}, {Failure::kError, 162},
      {Failure::kShortRead, 0}, {Failure::kShortWrite, 0},
  };
  for (size_t number = 0; number < places.size(); ++number) {
    const auto& [op, region, position, written] = places[number];
    for (const Failure& failure : kFailures) {
      const bool is_read = op.op == FileOp::kRead, is_write = op.op == FileOp::kWrite;
      if (failure.kind == Failure::kShortRead && !is_read) continue;
      if (failure.kind == Failure::kShortWrite && !is_write) continue;
      SCOPED_TRACE(testing::Message() << "operation " << number << " " << FileOpName(op.op)
                                      << " " << op.name << " fails with "
                                      << int{failure.error} << " kind " << failure.kind);
      TestPlatform platform = PlatformWith(world);
      platform.fail_at = static_cast<int>(number);
      platform.failure = failure;
      const RunResult result = RunInProcess(platform, RunKartex, {"W"});

      const int code = failure.kind == Failure::kShortRead    ? 100
                       : failure.kind == Failure::kShortWrite ? 101
                                                              : failure.error;
      EXPECT_EQ(result.exit_code, code);
      ASSERT_EQ(result.standard_output.size(), 33u);
      EXPECT_EQ(result.standard_output.substr(0, 17),
                "Runtime error " + std::string(3 - std::to_string(code).size(), '0') +
                    std::to_string(code));
      EXPECT_EQ(result.console, "");
      EXPECT_EQ(platform.files["W"], world);

      const std::string site = result.standard_output.substr(26, 4);
      switch (op.op) {
        case FileOp::kOpen:
          EXPECT_EQ(site, "0101");
          ExpectRegionsAround(platform, expected, 0, "old");
          break;
        case FileOp::kCreate:
          EXPECT_EQ(site, "0102");
          ExpectRegionsAround(platform, expected, region, "old");
          break;
        case FileOp::kRead: {
          const Produced produced = ProducedBefore(position);
          ASSERT_EQ(produced.region, region);
          ExpectRegionsAround(platform, expected, region,
                              WholePortions(expected[region], produced.bytes));
          break;
        }
        case FileOp::kWrite: {
          // The region in progress keeps what the medium accepted, of this
          // write only the part a short write stored; nothing is written again.
          EXPECT_EQ(site, "010F");
          const size_t kept = written + (failure.kind == Failure::kShortWrite ? op.size / 2 : 0);
          ExpectRegionsAround(platform, expected, region, expected[region].substr(0, kept));
          break;
        }
        case FileOp::kClose:
          if (op.name == "W") {
            EXPECT_EQ(site, "0110");
            ExpectRegions(platform, expected);
          } else {
            EXPECT_EQ(site, "010F");
            ExpectRegionsAround(platform, expected, region + 1, "old");
          }
          break;
        default:
          ADD_FAILURE() << "kartex makes no such operation";
      }
    }
  }
}

// The operating system's interruption arriving during each file operation in
// turn: the run ends right after that operation, with what a stop leaves.
TEST(KartexFailure, EachOperationInterruptedEndsTheRunAtOnce) {
  const Bytes world = MakeWorld(kWidth, kHeight, 14);
  const std::vector<std::string> expected = ExpectedRegions(world);
  const std::vector<OpPlace> places = OperationsOfACleanRun(world);
  for (size_t number = 0; number < places.size(); ++number) {
    const auto& [op, region, position, written] = places[number];
    SCOPED_TRACE(testing::Message() << "operation " << number << " " << FileOpName(op.op) << " "
                                    << op.name);
    TestPlatform platform = PlatformWith(world);
    platform.before_op = [number](int current) {
      if (current == static_cast<int>(number)) g_os_interrupt = true;
    };
    const RunResult result = RunInProcess(platform, RunKartex, {"W"});
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.console, "");
    // After it, only the stop's write-out of whole portions.
    for (size_t later = number + 1; later < platform.log.size(); ++later) {
      EXPECT_EQ(platform.log[later].op, FileOp::kWrite) << later;
    }
    EXPECT_EQ(platform.files["W"], world);
    switch (op.op) {
      case FileOp::kOpen:
        ExpectRegionsAround(platform, expected, 0, "old");
        break;
      case FileOp::kCreate:
        ExpectRegionsAround(platform, expected, region, "");
        break;
      case FileOp::kRead:
        ExpectRegionsAround(platform, expected, region,
                            WholePortions(expected[region], ProducedBefore(position).bytes));
        break;
      case FileOp::kWrite:
        // What the write stored stays, once.
        ExpectRegionsAround(platform, expected, region,
                            expected[region].substr(0, written + op.size));
        break;
      case FileOp::kClose:
        ExpectRegionsAround(platform, expected, op.name == "W" ? kRegionCount : region + 1,
                            "old");
        break;
      default:
        ADD_FAILURE() << "kartex makes no such operation";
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
