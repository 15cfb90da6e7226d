// The whole anker run over the in-memory platform: the size report, the
// offset lines, the bytes marked, the anchors that stop it and the command
// line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "anker/marking.h"
#include "tests/anker_support.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"

namespace {

// The 5 x 3 map: block size 31, block 2's data bytes at 2399 to 2413.
constexpr int16_t kWidth = 5, kHeight = 3;
constexpr size_t kTwoBlocks = 2352 + 2 * 31;

TEST(AnkerRun, TheWorkedExample) {
  TestPlatform platform;
  const Bytes world = UnmarkedWorld(100, 80, 2352 + 3 * 8016);
  platform.files["W.WLD"] = world;
  PutList(platform, "1\r\n5 3\r\n");
  const RunResult result = RunInProcess(platform, RunAnker, {"W.WLD"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, "000064\r\n000050\r\n001F50\r\n  2 :0029C1\r\n");
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(platform.files["W.WLD"], WithMarks(world, {0x29C1}));
}

// Only bit 0x40 of the anchors' bytes can change; an anchor listed twice gets
// two lines and the effect of one, and a second run changes nothing.
TEST(AnkerRun, MarksOnlyTheAnchorsAndASecondRunChangesNothing) {
  TestPlatform platform;
  // The pattern leaves bit 0x40 set in some bytes of block 2 and clear in others.
  const Bytes world = MakeWorld(7, 5, 3);
  platform.files["W"] = world;
  PutList(platform, "5\r\n0 0\r\n6 4\r\n3 2\r\n3 2\r\n1 3\r\n");
  const int64_t offsets[] = {AnchorOffset(7, 5, 0, 0), AnchorOffset(7, 5, 6, 4),
                             AnchorOffset(7, 5, 3, 2), AnchorOffset(7, 5, 3, 2),
                             AnchorOffset(7, 5, 1, 3)};
  std::string console = SizeReport(7, 5);
  for (const int64_t offset : offsets) console += OffsetLine(offset);
  const Bytes marked = WithMarks(world, {offsets[0], offsets[1], offsets[2], offsets[4]});
  ASSERT_NE(world[static_cast<size_t>(offsets[4])] & 0x40, 0);  // marked already
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    platform.console.clear();
    const RunResult result = RunInProcess(platform, RunAnker, {"W"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console, console);
    EXPECT_EQ(platform.files["W"], marked);
  }
}

// With no anchors the run is its size report; the block size and numbers
// show their low 24 bits.
TEST(AnkerRun, SizeReportTakesTheDimensionsAsSigned) {
  const struct {
    uint8_t bytes[4];  // width low, width high, height low, height high
    const char* count;
    std::string_view console;
  } kCases[] = {
      {{0x64, 0x00, 0x50, 0x00}, "0", "000064\r\n000050\r\n001F50\r\n"},
      {{0x00, 0x01, 0x00, 0x00}, "-3", "000100\r\n000000\r\n000010\r\n"},
      {{0xFF, 0xFF, 0x02, 0x00}, "0", "FFFFFF\r\n000002\r\n00000E\r\n"},
      {{0x00, 0x80, 0x01, 0x00}, "0", "FF8000\r\n000001\r\nFF8010\r\n"},
      {{0x88, 0x13, 0x88, 0x13}, "-32768", "001388\r\n001388\r\n7D7850\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.console);
    TestPlatform platform;
    Bytes world = MakeWorld(0, 0, 0);
    std::copy(std::begin(c.bytes), std::end(c.bytes), world.begin() + 2348);
    platform.files["W"] = world;
    PutList(platform, std::string(c.count) + "\r\n1 1\r\n");
    const RunResult result = RunInProcess(platform, RunAnker, {"W"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console, c.console);
    EXPECT_EQ(platform.files["W"], world);
    EXPECT_EQ(platform.log.back().op, FileOp::kClose);
    EXPECT_EQ(platform.log.back().name, "W");
  }
}

// An offset at or past the end of the file is skipped after its line; the
// last byte of the file is marked.
TEST(AnkerRun, OffsetsAtOrPastTheEndAreSkipped) {
  const struct {
    size_t length;
    std::vector<int64_t> marked;  // of the anchors (0, 0), (3, 2), (4, 2)
  } kCases[] = {
      {2352, {}},                        // no block at all
      {2412, {2399}},                    // (3, 2) is at the end
      {2413, {2399, 2412}},              // (3, 2) is the last byte, (4, 2) at the end
      {kTwoBlocks, {2399, 2412, 2413}},  // all of block 2
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    TestPlatform platform;
    Bytes world = UnmarkedWorld(kWidth, kHeight, c.length);
    platform.files["W"] = world;
    PutList(platform, "3\r\n0 0\r\n3 2\r\n4 2\r\n");
    const RunResult result = RunInProcess(platform, RunAnker, {"W"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console,
              SizeReport(kWidth, kHeight) + OffsetLine(2399) + OffsetLine(2412) + OffsetLine(2413));
    for (const int64_t offset : c.marked) world[static_cast<size_t>(offset)] |= 0x40;
    EXPECT_EQ(platform.files["W"], world);
  }
}

// An anchor off the map whose offset lies inside the file would mark a byte
// that is not its point: its line is shown and the run stops, the anchor
// before it marked, nothing of it or after it.
TEST(AnkerRun, AnchorsOffTheMapInsideTheFileStop) {
  const size_t length = 2352 + 3 * 31;  // three blocks
  const struct {
    const char* numbers;
    int64_t x, y;
    std::string_view report;  // empty: skipped, the run goes on
  } kCases[] = {
      {"-1 1", -1, 1, "Runtime error 201 at 0000:0211.\r\n"},        // the end of row 0
      {"5 0", 5, 0, "Runtime error 201 at 0000:0211.\r\n"},          // the start of row 1
      {"-2399 0", -2399, 0, "Runtime error 201 at 0000:0211.\r\n"},  // offset 0
      {"0 -1", 0, -1, "Runtime error 201 at 0000:0212.\r\n"},        // block 2's header
      {"0 3", 0, 3, "Runtime error 201 at 0000:0212.\r\n"},          // block 3's header
      {"0 -80", 0, -80, "Runtime error 201 at 0000:0212.\r\n"},      // the file header
      {"0 9", 0, 9, "Runtime error 201 at 0000:0212.\r\n"},          // the file's last byte
      {"0 10", 0, 10, ""},                                           // past the end
      {"-2400 0", -2400, 0, "Runtime error 100 at 0000:0210.\r\n"},  // offset -1
      // The column number wraps to -32768: x is -32769.
      {"32767 0", -32769, 0, "Runtime error 100 at 0000:0210.\r\n"},
      {"0 -32768", 0, -32768, "Runtime error 100 at 0000:0210.\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.numbers);
    TestPlatform platform;
    const Bytes world = UnmarkedWorld(kWidth, kHeight, length);
    platform.files["W"] = world;
    PutList(platform, std::string("3\r\n1 1\r\n") + c.numbers + "\r\n2 2\r\n");
    const RunResult result = RunInProcess(platform, RunAnker, {"W"});
    std::string console =
        SizeReport(kWidth, kHeight) + OffsetLine(2405) + OffsetLine(AnchorOffset(5, 3, c.x, c.y));
    EXPECT_EQ(result.standard_output, c.report);
    if (c.report.empty()) {
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.console, console + OffsetLine(2411));
      EXPECT_EQ(platform.files["W"], WithMarks(world, {2405, 2411}));
    } else {
      EXPECT_EQ(result.exit_code, std::stoi(std::string(c.report.substr(14, 3))));
      EXPECT_EQ(result.console, console);
      EXPECT_EQ(platform.files["W"], WithMarks(world, {2405}));
    }
  }
}

// Four header reads, then one read and one write per marked anchor, also
// where the mark is set already; the list is closed before the world opens.
TEST(AnkerRun, TouchesTheWorldOnlyAtTheHeaderAndTheMarkedBytes) {
  TestPlatform platform;
  const Bytes world = UnmarkedWorld(kWidth, kHeight, 2410);
  platform.files["W"] = world;
  // (1, 1) at 2405 twice, (1, 2) at 2410 past the end, (0, 0) at 2399.
  PutList(platform, "4\r\n1 1\r\n1 2\r\n1 1\r\n0 0\r\n");
  ASSERT_EQ(RunInProcess(platform, RunAnker, {"W"}).exit_code, 0);
  const LoggedOp kExpected[] = {
      {FileOp::kOpen, "Anker.dat", 0, 0},  {FileOp::kRead, "Anker.dat", 0, 128},
      {FileOp::kClose, "Anker.dat", 0, 0}, {FileOp::kOpen, "W", 0, 0},
      {FileOp::kSize, "W", 0, 0},          {FileOp::kReadAt, "W", 2348, 1},
      {FileOp::kReadAt, "W", 2349, 1},     {FileOp::kReadAt, "W", 2350, 1},
      {FileOp::kReadAt, "W", 2351, 1},     {FileOp::kReadAt, "W", 2405, 1},
      {FileOp::kWriteAt, "W", 2405, 1},    {FileOp::kReadAt, "W", 2405, 1},
      {FileOp::kWriteAt, "W", 2405, 1},    {FileOp::kReadAt, "W", 2399, 1},
      {FileOp::kWriteAt, "W", 2399, 1},    {FileOp::kClose, "W", 0, 0},
  };
  ASSERT_EQ(platform.log.size(), std::size(kExpected));
  for (size_t i = 0; i < platform.log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(FileOpName(platform.log[i].op), FileOpName(kExpected[i].op));
    EXPECT_EQ(platform.log[i].name, kExpected[i].name);
    EXPECT_EQ(platform.log[i].offset, kExpected[i].offset);
    EXPECT_EQ(platform.log[i].size, kExpected[i].size);
  }
  EXPECT_EQ(platform.files["W"], WithMarks(world, {2405, 2399}));
}

// The list is read before the command line is looked at; anything but one
// name other than "?" is the usage line, with the world never opened.
TEST(AnkerCommandLine, UsageLineAndTheListFirst) {
  const std::vector<std::string> kTooMany(65537, "W");  // one, if counted in 16 bits
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool list;
    int exit_code;
    std::string_view console, report;
  } kCases[] = {
      {"none", {}, true, 0, "ANKER WELTNAME.EXT\r\n", ""},
      {"?", {"?"}, true, 0, "ANKER WELTNAME.EXT\r\n", ""},
      {"two", {"W", "W"}, true, 0, "ANKER WELTNAME.EXT\r\n", ""},
      {"? and a name", {"?", "W"}, true, 0, "ANKER WELTNAME.EXT\r\n", ""},
      {"none, no list", {}, false, 2, "", "Runtime error 002 at 0000:0201.\r\n"},
      {"?, no list", {"?"}, false, 2, "", "Runtime error 002 at 0000:0201.\r\n"},
      {"?x is a name", {"?x"}, true, 2, "", "Runtime error 002 at 0000:0209.\r\n"},
      {"65537 arguments", kTooMany, true, 0, "ANKER WELTNAME.EXT\r\n", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TestPlatform platform;
    const Bytes world = UnmarkedWorld(kWidth, kHeight, kTwoBlocks);
    platform.files["W"] = world;
    if (c.list) PutList(platform, "1\r\n0 0\r\n");
    const RunResult result = RunInProcess(platform, RunAnker, c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.console, c.console);
    EXPECT_EQ(result.standard_output, c.report);
    EXPECT_EQ(platform.files["W"], world);
    for (const LoggedOp& op : platform.log) EXPECT_NE(op.name, "W");
  }
}

TEST(AnkerCommandLine, ALongNameIsUsedWhole) {
  const std::string name(120, 'n');
  TestPlatform platform;
  const Bytes world = UnmarkedWorld(kWidth, kHeight, kTwoBlocks);
  platform.files[name] = world;
  platform.files[name.substr(0, 79)] = world;
  PutList(platform, "1\r\n0 0\r\n");
  ASSERT_EQ(RunInProcess(platform, RunAnker, {name}).exit_code, 0);
  EXPECT_EQ(platform.files[name], WithMarks(world, {2399}));
  EXPECT_EQ(platform.files[name.substr(0, 79)], world);
}

}  // namespace
