// What each failure of an anker run leaves: exit code, report line, console
// lines and the world file. A hand table of the steps of a small run is the
// oracle of the rules that every file operation of a larger run is then held
// to: failed with each class of failure, interrupted, or with a user break
// pending, and a user break at each console line.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "anker/marking.h"
#include "common/files.h"
#include "common/run.h"
#include "tests/anker_support.h"
#include "tests/failure_walk.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"

namespace {

// The 5 x 3 map: block size 31, block 2's data bytes at 2399 to 2413.
constexpr int16_t kWidth = 5, kHeight = 3;

struct Point {
  int x, y;
};

// A world of the 5 x 3 map and a list of anchors on it.
struct Fixture {
  std::vector<Point> anchors;
  std::string list;
  Bytes world;

  int64_t OffsetOf(size_t line) const {
    return AnchorOffset(kWidth, kHeight, anchors[line].x, anchors[line].y);
  }
  // Anchors at or past the end of the world are skipped.
  bool Inside(size_t line) const { return OffsetOf(line) < static_cast<int64_t>(world.size()); }

  // The console of a run stopped with `lines` offset lines shown.
  std::string ConsoleUpTo(size_t lines) const {
    std::string console = SizeReport(kWidth, kHeight);
    for (size_t line = 0; line < lines; ++line) console += OffsetLine(OffsetOf(line));
    return console;
  }

  // The world with the anchors of the lines before `line` marked.
  Bytes MarkedBefore(size_t line) const {
    Bytes marked = world;
    for (size_t i = 0; i < line; ++i) {
      if (Inside(i)) marked[static_cast<size_t>(OffsetOf(i))] |= 0x40;
    }
    return marked;
  }

  // The line of the anchor marked `k`-th, counted from 0.
  size_t LineOfMarked(size_t k) const {
    for (size_t line = 0;; ++line) {
      if (Inside(line) && k-- == 0) return line;
    }
  }
};

struct Outcome {
  int exit_code;
  std::string console, standard_output;
  Bytes world;
};

void ExpectOutcome(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.exit_code, want.exit_code);
  EXPECT_EQ(got.console, want.console);
  EXPECT_EQ(got.standard_output, want.standard_output);
  EXPECT_EQ(got.world, want.world);
}

TestPlatform Prepared(const Fixture& fixture) {
  TestPlatform platform;
  platform.files["W"] = fixture.world;
  PutList(platform, fixture.list);
  return platform;
}

Outcome RunAnkerOn(TestPlatform& platform) {
  const RunResult result = RunInProcess(platform, RunAnker, {"W"});
  return {result.exit_code, result.console, result.standard_output, platform.files["W"]};
}

std::string Report(int code, CheckSite site) {
  return std::string(MakeReportLine(static_cast<uint8_t>(code), site).view());
}

// Where the run stood at one of its file operations.
struct Stage {
  enum Phase {
    kListOpen,
    kListRead,
    kListClose,
    kWorldOpen,
    kWorldSize,
    kHeaderRead,
    kAnchorRead,
    kAnchorWrite,
    kWorldClose
  } phase;
  size_t index = 0;  // the list read's number, the header byte's, or the anchor's line
};

Stage StageOf(const Fixture& fixture, const OpPlace& place) {
  const FileOp op = place.op.op;
  if (place.op.name == kAnchorListName) {
    if (op == FileOp::kOpen) return {Stage::kListOpen};
    if (op == FileOp::kRead) return {Stage::kListRead, place.earlier};
    return {Stage::kListClose};
  }
  switch (op) {
    case FileOp::kOpen:
      return {Stage::kWorldOpen};
    case FileOp::kSize:
      return {Stage::kWorldSize};
    case FileOp::kClose:
      return {Stage::kWorldClose};
    case FileOp::kReadAt:
      if (place.earlier < 4) return {Stage::kHeaderRead, place.earlier};
      return {Stage::kAnchorRead, fixture.LineOfMarked(place.earlier - 4)};
    default:
      return {Stage::kAnchorWrite, fixture.LineOfMarked(place.earlier)};
  }
}

// The line of the list that the read at `offset` serves: 0 is the count's.
size_t ListLineAt(const std::string& list, size_t offset) {
  return static_cast<size_t>(std::count(
      list.begin(), list.begin() + static_cast<ptrdiff_t>(std::min(offset, list.size())), '\n'));
}

// What the run leaves when the operation at `place` meets `failure`.
Outcome AfterFailure(const Fixture& fixture, const OpPlace& place, const Failure& failure) {
  const Stage stage = StageOf(fixture, place);
  const uint8_t code = ErrorNumberOf(place.op.op, failure);
  const size_t lines = fixture.anchors.size();
  switch (stage.phase) {
    case Stage::kListOpen:
      return {code, "", Report(code, CheckSite::kOpenAnchorList), fixture.world};
    case Stage::kListRead: {
      if (failure.kind != Failure::kError) {
        // A read that yields nothing is the list's end: the run is that of
        // the list cut there.
        Fixture cut = fixture;
        cut.list = fixture.list.substr(0, stage.index * TextReader::kBufferSize);
        TestPlatform platform = Prepared(cut);
        return RunAnkerOn(platform);
      }
      const bool count_line = ListLineAt(fixture.list, stage.index * TextReader::kBufferSize) == 0;
      return {code, "",
              Report(code, count_line ? CheckSite::kAnchorCountLine : CheckSite::kAnchorLine),
              fixture.world};
    }
    case Stage::kListClose:  // a list that was read has nothing to lose
      return {0, fixture.ConsoleUpTo(lines), "", fixture.MarkedBefore(lines)};
    case Stage::kWorldOpen:
      return {code, "", Report(code, CheckSite::kOpenWorldToMark), fixture.world};
    case Stage::kWorldSize:
      return {code, "", Report(code, CheckSite::kWorldSize), fixture.world};
    case Stage::kHeaderRead: {
      const CheckSite sites[] = {CheckSite::kWidthLowByte, CheckSite::kWidthHighByte,
                                 CheckSite::kHeightLowByte, CheckSite::kHeightHighByte};
      return {code, "", Report(code, sites[stage.index]), fixture.world};
    }
    case Stage::kAnchorRead:
      return {code, fixture.ConsoleUpTo(stage.index + 1), Report(code, CheckSite::kReadAnchorByte),
              fixture.MarkedBefore(stage.index)};
    case Stage::kAnchorWrite:
      return {code, fixture.ConsoleUpTo(stage.index + 1), Report(code, CheckSite::kWriteMarkedByte),
              fixture.MarkedBefore(stage.index)};
    case Stage::kWorldClose:
      return {code, fixture.ConsoleUpTo(lines), Report(code, CheckSite::kCloseMarkedWorld),
              fixture.MarkedBefore(lines)};
  }
  return {};
}

// What the run leaves when the interruption or a user break comes during the
// operation at `place`. The interruption ends the run right after it; a user
// break is acted on at the next console line, or at the end of the run when
// none follows.
Outcome AfterSignal(const Fixture& fixture, const OpPlace& place, bool user_break) {
  const Stage stage = StageOf(fixture, place);
  const size_t all = fixture.anchors.size();
  // The offset lines shown and the anchors marked when the signal comes.
  size_t lines = 0, marked = 0;
  switch (stage.phase) {
    case Stage::kAnchorRead:
      lines = stage.index + 1;
      marked = stage.index;
      break;
    case Stage::kAnchorWrite:
      lines = marked = stage.index + 1;
      break;
    case Stage::kWorldClose:
      lines = marked = all;
      break;
    default:
      // Before the size report: the break comes with its first line.
      if (user_break) return {255, "000005\r\n^C\r\n", "", fixture.world};
      return {255, "", "", fixture.world};
  }
  if (!user_break) return {255, fixture.ConsoleUpTo(lines), "", fixture.MarkedBefore(marked)};
  // The anchor in hand is marked, the one of the next line is not.
  return {255, fixture.ConsoleUpTo(std::min(lines + 1, all)) + "^C\r\n", "",
          fixture.MarkedBefore(lines)};
}

std::vector<OpPlace> PlacesOfACleanRun(const Fixture& fixture) {
  TestPlatform clean = Prepared(fixture);
  const Outcome outcome = RunAnkerOn(clean);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.console, fixture.ConsoleUpTo(fixture.anchors.size()));
  EXPECT_EQ(outcome.world, fixture.MarkedBefore(fixture.anchors.size()));
  return PlacesOf(clean.log);
}

// A small run, by hand: a world that ends inside block 2, where (1, 0) at
// 2400 and (0, 2) at 2409 are marked and (4, 2) at 2413 lies past the end;
// the list takes one read.
const Fixture kSmall{
    {{1, 0}, {4, 2}, {0, 2}}, "3\r\n1 0\r\n4 2\r\n0 2\r\n", UnmarkedWorld(kWidth, kHeight, 2411)};

// The operations of its clean run, in order, and what a failure of each leaves.
struct Step {
  FileOp op;
  const char* name;
  std::optional<CheckSite> site;  // none: a failure there is not reported
  int offset_lines;               // shown before the stop; -1: no console line at all
  size_t marked;                  // anchors marked before the stop
};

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

std::string SmallConsole(int offset_lines) {
  if (offset_lines < 0) return "";
  const int64_t offsets[] = {2400, 2413, 2409};
  std::string console = "000005\r\n000003\r\n00001F\r\n";
  for (int i = 0; i < offset_lines; ++i) console += OffsetLine(offsets[i]);
  return console;
}

Bytes SmallMarkedUpTo(size_t marked) {
  const int64_t offsets[] = {2400, 2409};
  Bytes world = kSmall.world;
  for (size_t i = 0; i < marked; ++i) world[static_cast<size_t>(offsets[i])] |= 0x40;
  return world;
}

// The hand table's outcome of `step` meeting `failure`.
Outcome ByHand(const Step& step, const Failure& failure) {
  if (!step.site || (failure.kind == Failure::kShortRead && step.op == FileOp::kRead)) {
    // A failed close of the list loses nothing; a short read of it is its
    // end, so the list holds no anchors.
    const bool whole = step.op == FileOp::kClose;
    return {0, SmallConsole(whole ? 3 : 0), "", SmallMarkedUpTo(whole ? 2 : 0)};
  }
  const uint8_t code = failure.kind == Failure::kShortRead    ? uint8_t{100}
                       : failure.kind == Failure::kShortWrite ? uint8_t{101}
                                                              : failure.error;
  return {code, SmallConsole(step.offset_lines), Report(code, *step.site),
          SmallMarkedUpTo(step.marked)};
}

TEST(AnkerFailure, EachStepOfASmallRunFailing) {
  const std::vector<OpPlace> places = PlacesOfACleanRun(kSmall);
  ASSERT_EQ(places.size(), std::size(kSteps));
  for (size_t number = 0; number < places.size(); ++number) {
    ASSERT_EQ(places[number].op.op, kSteps[number].op) << number;
    ASSERT_EQ(places[number].op.name, kSteps[number].name) << number;
  }
  for (size_t number = 0; number < std::size(kSteps); ++number) {
    const Step& step = kSteps[number];
    for (const Failure& failure : kFailureClasses) {
      if (!CanMeet(step.op, failure)) continue;
      SCOPED_TRACE(testing::Message()
                   << "operation " << number << " " << FileOpName(step.op) << " " << step.name
                   << " fails with " << int{failure.error} << " kind " << failure.kind);
      const Outcome want = ByHand(step, failure);
      {
        SCOPED_TRACE("the rule of the walk");
        ExpectOutcome(AfterFailure(kSmall, places[number], failure), want);
      }
      TestPlatform platform = Prepared(kSmall);
      platform.fail_at = static_cast<int>(number);
      platform.failure = failure;
      ExpectOutcome(RunAnkerOn(platform), want);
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
  const Fixture fixture{{{0, 0}, {2, 1}, {4, 2}},
                        "3\r\n0 0\r\n2 1\r\n4 2\r\n",
                        UnmarkedWorld(kWidth, kHeight, 2352 + 2 * 31)};
  const std::string size_report = SizeReport(kWidth, kHeight);
  const std::string line1 = OffsetLine(2399), line2 = OffsetLine(2406), line3 = OffsetLine(2413);
  const struct {
    bool user_break;  // or the interruption
    int at_op;
    std::string console;
    std::initializer_list<int64_t> marked;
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
  const std::vector<OpPlace> places = PlacesOfACleanRun(fixture);
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << (c.user_break ? "break" : "interruption") << " at " << c.at_op);
    const Outcome want{255, c.console, "", WithMarks(fixture.world, c.marked)};
    {
      SCOPED_TRACE("the rule of the walk");
      ExpectOutcome(AfterSignal(fixture, places[static_cast<size_t>(c.at_op)], c.user_break), want);
    }
    TestPlatform platform = Prepared(fixture);
    (c.user_break ? platform.user_break_at_op : platform.interruption_at_op) = c.at_op;
    ExpectOutcome(RunAnkerOn(platform), want);
    EXPECT_EQ(platform.keys_discarded, c.user_break ? 1 : 0);
  }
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
    ExpectOutcome(RunAnkerOn(platform), {100, "", std::string(c.report), world});
  }
}

// A break still pending when a fatal stop begins, before any console line,
// turns it into the break stop: no report line, 255.
TEST(AnkerFailure, APendingBreakWinsOverAFatalStop) {
  const struct {
    const char* what;
    size_t length;
    std::string list;
    int break_at_op;
  } kCases[] = {
      {"world shorter than its header", 2351, "1\r\n0 0\r\n", 3},
      {"malformed number", 2411, "1\r\nx 0\r\n", 1},
      {"a 17th anchor", 2411, "17\r\n", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Bytes world = UnmarkedWorld(kWidth, kHeight, c.length);
    TestPlatform platform = Prepared({{}, c.list, world});
    platform.user_break_at_op = c.break_at_op;
    ExpectOutcome(RunAnkerOn(platform), {255, "^C\r\n", "", world});
    EXPECT_EQ(platform.keys_discarded, 1);
  }
}

// Sixteen anchors in a world cut inside block 2: some past the end, one
// twice, one whose mark is set already. With its comments the list takes
// several reads, so some fail inside an anchor's line.
Fixture SixteenAnchors() {
  Fixture fixture{{{0, 0},
                   {4, 2},
                   {1, 0},
                   {2, 1},
                   {1, 0},
                   {3, 2},
                   {0, 2},
                   {4, 1},
                   {3, 0},
                   {1, 2},
                   {2, 2},
                   {0, 1},
                   {4, 0},
                   {1, 1},
                   {2, 0},
                   {3, 1}},
                  "16 anchors, in no order\r\n",
                  MakeWorld(kWidth, kHeight, 2)};
  fixture.world.resize(2411);
  for (size_t line = 0; line < fixture.anchors.size(); ++line) {
    const Point& p = fixture.anchors[line];
    fixture.list += std::to_string(p.x) + " " + std::to_string(p.y) + "   a comment behind it\r\n";
    if (fixture.Inside(line)) fixture.world[static_cast<size_t>(fixture.OffsetOf(line))] &= 0xBF;
  }
  fixture.world[static_cast<size_t>(fixture.OffsetOf(7))] |= 0x40;
  return fixture;
}

class AnkerFailureWalk : public testing::Test {
 protected:
  void SetUp() override {
    places_ = PlacesOfACleanRun(fixture_);
    size_t list_reads = 0;
    for (const OpPlace& place : places_) list_reads += place.op.op == FileOp::kRead;
    ASSERT_GE(list_reads, 3u);
  }
  const Fixture fixture_ = SixteenAnchors();
  std::vector<OpPlace> places_;
};

TEST_F(AnkerFailureWalk, EachOperationFailingWithEachFailureClass) {
  for (const OpPlace& place : places_) {
    for (const Failure& failure : kFailureClasses) {
      if (!CanMeet(place.op.op, failure)) continue;
      SCOPED_TRACE(testing::Message()
                   << "operation " << place.number << " " << FileOpName(place.op.op) << " "
                   << place.op.name << " fails with " << int{failure.error} << " kind "
                   << failure.kind);
      TestPlatform platform = Prepared(fixture_);
      platform.fail_at = static_cast<int>(place.number);
      platform.failure = failure;
      ExpectOutcome(RunAnkerOn(platform), AfterFailure(fixture_, place, failure));
    }
  }
}

TEST_F(AnkerFailureWalk, EachOperationInterruptedOrWithABreakPending) {
  for (const bool user_break : {false, true}) {
    for (const OpPlace& place : places_) {
      SCOPED_TRACE(testing::Message()
                   << (user_break ? "break" : "interruption") << " at " << place.number << " "
                   << FileOpName(place.op.op) << " " << place.op.name);
      TestPlatform platform = Prepared(fixture_);
      (user_break ? platform.user_break_at_op : platform.interruption_at_op) =
          static_cast<int>(place.number);
      ExpectOutcome(RunAnkerOn(platform), AfterSignal(fixture_, place, user_break));
    }
  }
}

// As if the key were pressed while console line N is shown: that line's
// anchor and the later ones stay unmarked.
TEST_F(AnkerFailureWalk, UserBreakAtEachConsoleLine) {
  const size_t anchors = fixture_.anchors.size();
  const std::string size_report = fixture_.ConsoleUpTo(0);
  for (size_t line = 0; line < 3 + anchors; ++line) {
    SCOPED_TRACE(testing::Message() << "break at console line " << line);
    TestPlatform platform = Prepared(fixture_);
    platform.user_break_at_console_line = static_cast<int>(line);
    const size_t offset_lines = line < 3 ? 0 : line - 2;
    const std::string console =
        line < 3 ? size_report.substr(0, 8 * (line + 1)) : fixture_.ConsoleUpTo(offset_lines);
    ExpectOutcome(RunAnkerOn(platform), {255, console + "^C\r\n", "",
                                         fixture_.MarkedBefore(line < 3 ? 0 : offset_lines - 1)});
    EXPECT_EQ(platform.keys_discarded, 1);
  }
}

}  // namespace
