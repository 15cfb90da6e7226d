// The whole anker run over the in-memory platform: the size report, the
// offset lines, the bytes marked, and what each failure and break leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "anker/marking.h"
#include "common/run.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"

namespace {

std::string NumberLine(int64_t value, std::string_view prefix = "") {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06X", static_cast<unsigned>(value & 0xFFFFFF));
  return std::string(prefix) + digits + "\r\n";
}

std::string SizeReport(int64_t width, int64_t height) {
  return NumberLine(width) + NumberLine(height) + NumberLine(width * height + 16);
}

std::string OffsetLine(int64_t offset) { return NumberLine(offset, "  2 :"); }

// The data byte of point (x, y) in block 2, on the map or off it.
int64_t AnchorOffset(int64_t width, int64_t height, int64_t x, int64_t y) {
  return 2352 + (width * height + 16) + 16 + y * width + x;
}

Bytes WithMarks(Bytes world, std::initializer_list<int64_t> offsets) {
  for (const int64_t offset : offsets) world.at(static_cast<size_t>(offset)) |= 0x40;
  return world;
}

// A world of `length` bytes whose block 2 holds no marks yet, so each mark
// shows.
Bytes UnmarkedWorld(int16_t width, int16_t height, size_t length) {
  Bytes world = MakeWorld(width, height, 3);
  world.resize(length);
  const auto block = static_cast<size_t>(16 + width * height);
  for (size_t i = 2352 + block; i < std::min(world.size(), 2352 + 2 * block); ++i) {
    world[i] &= static_cast<uint8_t>(~0x40);
  }
  return world;
}

void PutList(TestPlatform& platform, std::string_view list) {
  platform.files["Anker.dat"] = Bytes(list.begin(), list.end());
}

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
  const Bytes marked =
      WithMarks(world, {offsets[0], offsets[1], offsets[2], offsets[4]});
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
      {2352, {}},                         // no block at all
      {2412, {2399}},                     // (3, 2) is at the end
      {2413, {2399, 2412}},               // (3, 2) is the last byte, (4, 2) at the end
      {kTwoBlocks, {2399, 2412, 2413}},   // all of block 2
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
      {"-1 1", -1, 1, "Runtime error 201 at 0000:0211.\r\n"},   // the end of row 0
      {"5 0", 5, 0, "Runtime error 201 at 0000:0211.\r\n"},     // the start of row 1
      {"-2399 0", -2399, 0, "Runtime error 201 at 0000:0211.\r\n"},  // offset 0
      {"0 -1", 0, -1, "Runtime error 201 at 0000:0212.\r\n"},   // block 2's header
      {"0 3", 0, 3, "Runtime error 201 at 0000:0212.\r\n"},     // block 3's header
      {"0 -80", 0, -80, "Runtime error 201 at 0000:0212.\r\n"},  // the file header
      {"0 9", 0, 9, "Runtime error 201 at 0000:0212.\r\n"},     // the file's last byte
      {"0 10", 0, 10, ""},                                       // past the end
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
      {FileOp::kOpen, "Anker.dat", 0, 0},    {FileOp::kRead, "Anker.dat", 0, 128},
      {FileOp::kClose, "Anker.dat", 0, 0},   {FileOp::kOpen, "W", 0, 0},
      {FileOp::kSize, "W", 0, 0},            {FileOp::kReadAt, "W", 2348, 1},
      {FileOp::kReadAt, "W", 2349, 1},       {FileOp::kReadAt, "W", 2350, 1},
      {FileOp::kReadAt, "W", 2351, 1},       {FileOp::kReadAt, "W", 2405, 1},
      {FileOp::kWriteAt, "W", 2405, 1},      {FileOp::kReadAt, "W", 2405, 1},
      {FileOp::kWriteAt, "W", 2405, 1},      {FileOp::kReadAt, "W", 2399, 1},
      {FileOp::kWriteAt, "W", 2399, 1},      {FileOp::kClose, "W", 0, 0},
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

TEST(AnkerFailure, AShortWorldStopsAtTheFirstMissingHeaderByte) {
  const struct {
    size_t length;
    std::string_view report;
  } kCases[] = {
      {0, "Runtime error 100 at 0000:020B.\r\n"},    {2348, "Runtime error 100 at 0000:020B.\r\n"},
      {2349, "Runtime error 100 at 0000:020C.\r\n"}, {2350, "Runtime error 100 at 0000:020D.\r\n"},
      {2351, "Runtime error 100 at 0000:020E.\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    TestPlatform platform;
    const Bytes world = UnmarkedWorld(kWidth, kHeight, c.length);
    platform.files["W"] = world;
    PutList(platform, "1\r\n0 0\r\n");
    const RunResult result = RunInProcess(platform, RunAnker, {"W"});
    EXPECT_EQ(result.exit_code, 100);
    EXPECT_EQ(result.standard_output, c.report);
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(platform.files["W"], world);
  }
}

// The operations of a clean run, in order, and what a failure of each leaves.
struct Step {
  FileOp op;
  const char* name;
  std::optional<CheckSite> site;  // none: a failure there is not reported
  int offset_lines;               // shown before the stop; -1: no console line at all
  size_t marked;                  // anchors marked before the stop
};

// A world that ends inside block 2: (1, 0) at 2400 and (0, 2) at 2409 are
// marked, (4, 2) at 2413 lies past the end. The list takes one read.
constexpr size_t kCutLength = 2411;
constexpr std::string_view kThreeAnchors = "3\r\n1 0\r\n4 2\r\n0 2\r\n";
const int64_t kMarkedOffsets[] = {2400, 2409};

const Step kSteps[] = {
    {FileOp::kOpen, "Anker.dat", CheckSite::kOpenAnchorList, -1, 0},
    {FileOp::kRead, "Anker.dat", CheckSite::kAnchorCountLine, -1, 0},
    {FileOp::kClose, "Anker.dat", std::nullopt, 3, 2},
    {FileOp::kOpen, "W", CheckSite::kOpenWorldToMark, -1, 0},
    {FileOp::kSize, "W", CheckSite::kWorldSize, -1, 0},
    {FileOp::kReadAt, "W", CheckSite::kWidthLowByte, -1, 0},
    {FileOp::kReadAt, "W", CheckSite::kWidthHighByte, -1, 0},
    {FileOp::kReadAt, "W", CheckSite::kHeightLowByte, -1, 0},
    {FileOp::kReadAt, "W", CheckSite::kHeightHighByte, -1, 0},
    {FileOp::kReadAt, "W", CheckSite::kReadAnchorByte, 1, 0},
    {FileOp::kWriteAt, "W", CheckSite::kWriteMarkedByte, 1, 0},
    {FileOp::kReadAt, "W", CheckSite::kReadAnchorByte, 3, 1},
    {FileOp::kWriteAt, "W", CheckSite::kWriteMarkedByte, 3, 1},
    {FileOp::kClose, "W", CheckSite::kCloseMarkedWorld, 3, 2},
};

std::string ConsoleWithLines(int offset_lines) {
  if (offset_lines < 0) return "";
  const int64_t offsets[] = {2400, 2413, 2409};
  std::string console = SizeReport(kWidth, kHeight);
  for (int i = 0; i < offset_lines; ++i) console += OffsetLine(offsets[i]);
  return console;
}

Bytes MarkedUpTo(Bytes world, size_t marked) {
  for (size_t i = 0; i < marked; ++i) world[static_cast<size_t>(kMarkedOffsets[i])] |= 0x40;
  return world;
}

TEST(AnkerFailure, EachOperationFailingEndsTheRunAsItShould) {
  const Bytes world = UnmarkedWorld(kWidth, kHeight, kCutLength);
  TestPlatform clean;
  clean.files["W"] = world;
  PutList(clean, kThreeAnchors);
  ASSERT_EQ(RunInProcess(clean, RunAnker, {"W"}).exit_code, 0);
  ASSERT_EQ(clean.log.size(), std::size(kSteps));
  for (size_t number = 0; number < clean.log.size(); ++number) {
    ASSERT_EQ(clean.log[number].op, kSteps[number].op) << number;
    ASSERT_EQ(clean.log[number].name, kSteps[number].name) << number;
  }

  const Failure kFailures[] = {
      {Failure::kError, 2},   {Failure::kError, 4},   {Failure::kError, 5},
      {Failure::kError, 31},  {Failure::kError, 101}, {Failure::kError, 150},
      {Failure::kError, 152}, {Failure::kError, 162}, {Failure::kShortRead, 0},
      {Failure::kShortWrite, 0},
  };
  for (size_t number = 0; number < std::size(kSteps); ++number) {
    const Step& step = kSteps[number];
    const bool is_read = step.op == FileOp::kRead || step.op == FileOp::kReadAt;
    const bool is_write = step.op == FileOp::kWriteAt;
    for (const Failure& failure : kFailures) {
      if (failure.kind == Failure::kShortRead && !is_read) continue;
      if (failure.kind == Failure::kShortWrite && !is_write) continue;
      SCOPED_TRACE(testing::Message() << "operation " << number << " " << FileOpName(step.op)
                                      << " " << step.name << " fails with "
                                      << int{failure.error} << " kind " << failure.kind);
      TestPlatform platform;
      platform.files["W"] = world;
      PutList(platform, kThreeAnchors);
      platform.fail_at = static_cast<int>(number);
      platform.failure = failure;
      const RunResult result = RunInProcess(platform, RunAnker, {"W"});

      if (!step.site || (failure.kind == Failure::kShortRead && step.op == FileOp::kRead)) {
        // A failed close of the list loses nothing; a short read of it is its
        // end, so the list holds no anchors.
        const bool whole = step.op == FileOp::kClose;
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.console, ConsoleWithLines(whole ? 3 : 0));
        EXPECT_EQ(platform.files["W"], MarkedUpTo(world, whole ? 2 : 0));
        continue;
      }
      const uint8_t code = failure.kind == Failure::kShortRead    ? uint8_t{100}
                           : failure.kind == Failure::kShortWrite ? uint8_t{101}
                                                                  : failure.error;
      EXPECT_EQ(result.exit_code, code);
      EXPECT_EQ(result.standard_output, MakeReportLine(code, *step.site).view());
      EXPECT_EQ(result.console, ConsoleWithLines(step.offset_lines));
      EXPECT_EQ(platform.files["W"], MarkedUpTo(world, step.marked));
    }
  }
}

// A user break is acted on at the next console line: during the marking pass
// right after an offset line, that anchor and all later ones unmarked. The
// operating system's interruption ends the run right after its call.
TEST(AnkerFailure, BreaksAndInterruptionsLeaveTheEarlierAnchorsMarked) {
  // (0, 0) at 2399, (2, 1) at 2406, (4, 2) at 2413. Operations: 0 to 2 the
  // list, 3 the open, 4 the size, 5 to 8 the header, then a read and a write
  // for each anchor, 15 the close.
  const std::string size_report = SizeReport(kWidth, kHeight);
  const std::string line1 = OffsetLine(2399), line2 = OffsetLine(2406), line3 = OffsetLine(2413);
  const struct {
    bool user_break;  // or the interruption
    int before_op;
    std::string console;
    std::vector<int64_t> marked;
  } kCases[] = {
      {true, 1, "000005\r\n^C\r\n", {}},  // while the list is read
      {true, 5, "000005\r\n^C\r\n", {}},  // while the header is read
      {true, 9, size_report + line1 + line2 + "^C\r\n", {2399}},
      {true, 12, size_report + line1 + line2 + line3 + "^C\r\n", {2399, 2406}},
      {true, 15, size_report + line1 + line2 + line3 + "^C\r\n", {2399, 2406, 2413}},
      {false, 1, "", {}},
      {false, 10, size_report + line1, {2399}},
      {false, 11, size_report + line1 + line2, {2399}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.user_break ? "break" : "interruption") << " before "
                                    << c.before_op);
    TestPlatform platform;
    Bytes world = UnmarkedWorld(kWidth, kHeight, kTwoBlocks);
    platform.files["W"] = world;
    PutList(platform, "3\r\n0 0\r\n2 1\r\n4 2\r\n");
    const int at = c.before_op;
    const bool user_break = c.user_break;
    platform.before_op = [at, user_break](int number) {
      if (number != at) return;
      if (user_break) {
        g_user_break = true;
      } else {
        g_os_interrupt = true;
      }
    };
    const RunResult result = RunInProcess(platform, RunAnker, {"W"});
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.console, c.console);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(platform.keys_discarded, c.user_break ? 1 : 0);
    for (const int64_t offset : c.marked) world[static_cast<size_t>(offset)] |= 0x40;
    EXPECT_EQ(platform.files["W"], world);
  }
}

}  // namespace
