// The region files of kartex, to the byte, over the in-memory platform.
#include <gtest/gtest.h>

#include "kartex/dump.h"
#include "tests/kartex_support.h"
#include "tests/world_builder.h"

namespace {

TEST(KartexDump, FiveByThreeWorldGivesAllFifteenRegions) {
  TestPlatform platform;
  platform.files["W.WLD"] = MakeWorld(5, 3, 14);
  const RunResult result = RunInProcess(platform, RunKartex, {"W.WLD"});
  ASSERT_EQ(result.exit_code, 0) << result.standard_output;
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(result.standard_output, "");
  ExpectRegions(platform, ExpectedRegions(platform.files["W.WLD"]));

  const std::string header = Region(platform, 0);
  // The 2352 header bytes fill 147 lines of 16 bytes, 78 characters each. As 2352 divides evenly
  // by 16, a last line follows with the offset 000930 and no bytes.
  EXPECT_EQ(header.size(), 147u * 78 + 9);
  EXPECT_EQ(header.substr(header.size() - 9), "000930 : ");
  const std::string block = Region(platform, 1);
  // 78 for the block's header line, 3 rows of 5 * 3 + 2 characters and a closing CR LF: 78 + 51 +
  // 2 = 131.
  EXPECT_EQ(block.size(), 131u);
  EXPECT_EQ(block.substr(0, 9), "000930 : ");
  EXPECT_EQ(block.substr(block.size() - 5), " \r\n\r\n");
  // The second block starts 16 + 5 * 3 = 31 bytes after the first: 2352 + 31 = 2383, or 0x94F.
  EXPECT_EQ(Region(platform, 2).substr(0, 6), "00094F");
}

// The size is 78 + rows * (3 * columns + 2) + 2, with a negative width or height counting as 0. So
// -1 x 2 still gives two empty rows, 78 + 4 + 2 = 84, while 3 x -32768 gives none, 80.
TEST(KartexDump, BlockRegionShapesFollowTheDimensions) {
  const struct {
    int16_t width, height;
    size_t block_region_size;
  } kCases[] = {
      {5, 3, 131},
      {0, 3, 86},
      {3, 0, 80},
      {1, 2, 90},
      {-1, 2, 84},
      {3, -32768, 80},
      {256, 1, 78 + 770 + 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    TestPlatform platform;
    platform.files["W"] = MakeWorld(c.width, c.height, 14);
    ASSERT_EQ(RunInProcess(platform, RunKartex, {"W"}).exit_code, 0);
    ExpectRegions(platform, ExpectedRegions(platform.files["W"]));
    EXPECT_EQ(Region(platform, 14).size(), c.block_region_size);
  }
}

TEST(KartexDump, WidthZeroBlocksFollowSixteenBytesApart) {
  TestPlatform platform;
  platform.files["W"] = MakeWorld(0, 3, 14);
  ASSERT_EQ(RunInProcess(platform, RunKartex, {"W"}).exit_code, 0);
  for (size_t k = 1; k <= 14; ++k) {
    char field[7];
    // With no cells a block is its 16-byte header alone, so block 2 starts at 2368, shown as
    // 000940.
    std::snprintf(field, sizeof field, "%06zX", 2352 + (k - 1) * 16);
    EXPECT_EQ(Region(platform, k).substr(0, 6), field);
    EXPECT_EQ(Region(platform, k).size(), 86u);
  }
}

TEST(KartexDump, TextColumnShowsControlBytesAsSpaces) {
  TestPlatform platform;
  Bytes world = MakeWorld(2, 2, 14);
  const uint8_t first_line[16] = {0x00, 0x09, 0x0A, 0x0D, 0x1F, 0x20, 0x41, 0x7E,
                                  0x7F, 0x80, 0xC4, 0xFF, 0x1A, 0x21, 0x30, 0x7A};
  std::copy(std::begin(first_line), std::end(first_line), world.begin());
  platform.files["W"] = world;
  ASSERT_EQ(RunInProcess(platform, RunKartex, {"W"}).exit_code, 0);
  const std::string line = Region(platform, 0).substr(0, 78);
  // The text column starts at 60: 9 characters of offset, 16 * 3 of hex and 3 of separator.
  EXPECT_EQ(line.substr(0, 60), "000000 : 00 09 0A 0D 1F 20 41 7E 7F 80 C4 FF 1A 21 30 7A  | ");
  // Bytes below 0x20 become spaces, here the first five and 0x1A, while 0x7F and above pass
  // through unchanged. The sixth space is the real 0x20.
  EXPECT_EQ(line.substr(60), "      A~\x7F\x80\xC4\xFF !0z\r\n");
}

// Bytes that arrive a few at a time give the same dump, also when the
// width and height straddle two reads.
TEST(KartexDump, SmallReadsGiveTheSameDump) {
  // Chunks of 2349 and 2350 end 3 and 2 bytes before the end of the 2352-byte header.
  for (size_t chunk : {1u, 7u, 2349u, 2350u}) {
    SCOPED_TRACE(chunk);
    TestPlatform platform;
    platform.read_chunk = chunk;
    platform.files["W"] = MakeWorld(7, 2, 14);
    ASSERT_EQ(RunInProcess(platform, RunKartex, {"W"}).exit_code, 0);
    ExpectRegions(platform, ExpectedRegions(platform.files["W"]));
  }
}

TEST(KartexDump, BytesPastTheFourteenthBlockAreNotRead) {
  TestPlatform platform;
  // Two blocks more than the dump takes, so a loop running to the end of the file would create
  // BEREI_15.TXT.
  Bytes world = MakeWorld(3, 3, 16);
  platform.files["W"] = world;
  ASSERT_EQ(RunInProcess(platform, RunKartex, {"W"}).exit_code, 0);
  ExpectRegions(platform, ExpectedRegions(world));
  EXPECT_FALSE(platform.files.contains("BEREI_15.TXT"));
  EXPECT_EQ(platform.files["W"], world);
}

TEST(KartexDump, AnExistingLongerRegionFileIsEmptiedFirst) {
  TestPlatform platform;
  platform.files["W"] = MakeWorld(1, 1, 14);
  // Far longer than the 85 bytes a 1 x 1 block needs; without emptying, a tail of x would remain
  // after them.
  platform.files["BEREI_03.TXT"] = Bytes(5000, 'x');
  ASSERT_EQ(RunInProcess(platform, RunKartex, {"W"}).exit_code, 0);
  EXPECT_EQ(Region(platform, 3), ExpectedRegions(platform.files["W"])[3]);
}

TEST(KartexCommandLine, AnythingButOneNameGivesTheUsageLine) {
  const std::vector<std::vector<std::string>> kCases = {
      {}, {"?"}, {"?", "W"}, {"W", "W"}, std::vector<std::string>(65537, "W")};
  for (const auto& args : kCases) {
    SCOPED_TRACE(args.size());
    TestPlatform platform;
    platform.files["W"] = MakeWorld(1, 1, 14);
    const RunResult result = RunInProcess(platform, RunKartex, args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console, "KARTEX WELTNAME.EXT\r\n");
    EXPECT_EQ(result.standard_output, "");
    // The arguments are judged before any file operation, so even an existing W is not opened.
    EXPECT_TRUE(platform.log.empty());
  }
}

TEST(KartexCommandLine, OtherQuestionMarksAreWorldNames) {
  for (const char* name : {"/?", "-?", "??", "? "}) {
    SCOPED_TRACE(name);
    TestPlatform platform;
    const RunResult result = RunInProcess(platform, RunKartex, {name});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.standard_output, "Runtime error 002 at 0000:0101.\r\n");
    // The single logged operation is the failed open, and it carries the argument unaltered; its
    // error number 2 is also the exit code.
    ASSERT_EQ(platform.log.size(), 1u);
    EXPECT_EQ(platform.log[0].name, name);
  }
}

TEST(KartexCommandLine, ALongNameIsUsedWhole) {
  const std::string name(120, 'n');
  TestPlatform platform;
  platform.files[name] = MakeWorld(2, 2, 14);
  // A decoy under the first 79 characters: a name cut to that length would open this 1 x 1 world
  // and give regions other than the 2 x 2 ones expected.
  platform.files[name.substr(0, 79)] = MakeWorld(1, 1, 14);
  ASSERT_EQ(RunInProcess(platform, RunKartex, {name}).exit_code, 0);
  ExpectRegions(platform, ExpectedRegions(platform.files[name]));
}

}  // namespace
