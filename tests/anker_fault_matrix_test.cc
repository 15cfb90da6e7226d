// Every file operation of an anker run failed in turn with every class of
// error, interrupted, or with a user break pending; and a user break at each
// of its console lines. What each leaves follows from where the clean run
// stood at that operation: the lines shown, the anchors marked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "anker/marking.h"
#include "common/platform.h"
#include "common/run.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"

namespace {

// The 5 x 3 map, cut inside block 2: offsets from 2411 on lie past the end.
constexpr int16_t kWidth = 5, kHeight = 3;
constexpr size_t kLength = 2411;
constexpr size_t kListBuffer = 128;

struct Point {
  int x, y;
};
// Sixteen anchors: some past the end, one twice, one whose mark is set already.
constexpr Point kAnchors[] = {{0, 0}, {4, 2}, {1, 0}, {2, 1}, {1, 0}, {3, 2}, {0, 2}, {4, 1},
                              {3, 0}, {1, 2}, {2, 2}, {0, 1}, {4, 0}, {1, 1}, {2, 0}, {3, 1}};
constexpr size_t kLines = std::size(kAnchors);

int64_t OffsetOf(const Point& p) { return 2352 + 31 + 16 + p.y * kWidth + p.x; }
bool Inside(const Point& p) { return OffsetOf(p) < static_cast<int64_t>(kLength); }

// Long enough, with its comments, to take several reads of the list's buffer.
std::string List() {
  std::string list = "16 anchors, in no order\r\n";
  for (const Point& p : kAnchors) {
    list += std::to_string(p.x) + " " + std::to_string(p.y) + "   a comment behind it\r\n";
  }
  return list;
}

Bytes World() {
  Bytes world = MakeWorld(kWidth, kHeight, 2);
  world.resize(kLength);
  for (const Point& p : kAnchors) world[static_cast<size_t>(OffsetOf(p))] &= 0xBF;
  world[static_cast<size_t>(OffsetOf(kAnchors[7]))] |= 0x40;
  return world;
}

std::string OffsetLine(int64_t offset) {
  char line[16];
  std::snprintf(line, sizeof line, "  2 :%06X\r\n", static_cast<unsigned>(offset & 0xFFFFFF));
  return line;
}

const std::string kSizeReport = "000005\r\n000003\r\n00001F\r\n";

// The console of a run stopped with `lines` offset lines shown, and its world
// with the anchors before `line` marked (those inside the file).
std::string ConsoleUpTo(size_t lines) {
  std::string console = kSizeReport;
  for (size_t i = 0; i < lines; ++i) console += OffsetLine(OffsetOf(kAnchors[i]));
  return console;
}

Bytes MarkedBefore(size_t line) {
  Bytes world = World();
  for (size_t i = 0; i < line; ++i) {
    if (Inside(kAnchors[i])) world[static_cast<size_t>(OffsetOf(kAnchors[i]))] |= 0x40;
  }
  return world;
}

// Where the clean run stood at one of its operations.
struct Stage {
  FileOp op;
  std::string name;
  enum Phase { kList, kListClose, kWorldOpen, kSize, kHeader, kAnchorRead, kAnchorWrite, kClose };
  Phase phase;
  size_t index = 0;  // the list read's number, the header byte's, or the anchor's line
};

std::vector<Stage> StagesOf(const std::vector<LoggedOp>& log) {
  std::vector<Stage> stages;
  size_t list_reads = 0, header_reads = 0, line = 0;
  for (const LoggedOp& op : log) {
    Stage stage{op.op, op.name, Stage::kList};
    if (op.name == "Anker.dat") {
      stage.phase = op.op == FileOp::kClose ? Stage::kListClose : Stage::kList;
      if (op.op == FileOp::kRead) stage.index = list_reads++;
    } else if (op.op == FileOp::kOpen) {
      stage.phase = Stage::kWorldOpen;
    } else if (op.op == FileOp::kSize) {
      stage.phase = Stage::kSize;
    } else if (op.op == FileOp::kClose) {
      stage.phase = Stage::kClose;
    } else if (op.op == FileOp::kReadAt && header_reads < 4) {
      stage.phase = Stage::kHeader;
      stage.index = header_reads++;
    } else {
      while (!Inside(kAnchors[line])) ++line;
      stage.phase = op.op == FileOp::kReadAt ? Stage::kAnchorRead : Stage::kAnchorWrite;
      stage.index = line;
      if (op.op == FileOp::kWriteAt) ++line;
    }
    stages.push_back(stage);
  }
  return stages;
}

struct Outcome {
  int exit_code;
  std::string console, standard_output;
  Bytes world;
};

Outcome RunAnkerOn(TestPlatform& platform) {
  const RunResult result = RunInProcess(platform, RunAnker, {"W"});
  return {result.exit_code, result.console, result.standard_output, platform.files["W"]};
}

TestPlatform Prepared(const std::string& list = List()) {
  TestPlatform platform;
  platform.files["W"] = World();
  platform.files["Anker.dat"] = Bytes(list.begin(), list.end());
  return platform;
}

void ExpectOutcome(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.exit_code, want.exit_code);
  EXPECT_EQ(got.console, want.console);
  EXPECT_EQ(got.standard_output, want.standard_output);
  EXPECT_EQ(got.world, want.world);
}

// The line of the list that the read at `offset` serves: 0 is the count's.
size_t ListLineAt(const std::string& list, size_t offset) {
  size_t line = 0;
  for (size_t i = 0; i < offset && i < list.size(); ++i) line += list[i] == '\n';
  return line;
}

class AnkerFaultMatrix : public testing::Test {
 protected:
  void SetUp() override {
    TestPlatform clean = Prepared();
    const Outcome outcome = RunAnkerOn(clean);
    ASSERT_EQ(outcome.exit_code, 0);
    ASSERT_EQ(outcome.console, ConsoleUpTo(kLines));
    ASSERT_EQ(outcome.world, MarkedBefore(kLines));
    stages_ = StagesOf(clean.log);
    // The list takes several reads, so some fail inside an anchor's line.
    size_t list_reads = 0;
    for (const Stage& stage : stages_) list_reads += stage.op == FileOp::kRead;
    ASSERT_GE(list_reads, 3u);
  }
  std::vector<Stage> stages_;
};

std::string Report(int code, CheckSite site) {
  return std::string(MakeReportLine(static_cast<uint8_t>(code), site).view());
}

TEST_F(AnkerFaultMatrix, EachOperationFailingWithEachErrorClass) {
  const Failure kFailures[] = {
      {Failure::kError, 2},     {Failure::kError, 3},      {Failure::kError, 4},
      {Failure::kError, 5},     {Failure::kError, 31},     {Failure::kError, 101},
      {Failure::kError, 150},   {Failure::kError, 152},    {Failure::kError, 162},
      {Failure::kShortRead, 0}, {Failure::kShortWrite, 0},
  };
  const std::string list = List();
  for (size_t number = 0; number < stages_.size(); ++number) {
    const Stage& stage = stages_[number];
    const bool read = stage.op == FileOp::kRead || stage.op == FileOp::kReadAt;
    const bool write = stage.op == FileOp::kWriteAt;
    for (const Failure& failure : kFailures) {
      if (failure.kind == Failure::kShortRead && !read) continue;
      if (failure.kind == Failure::kShortWrite && !write) continue;
      SCOPED_TRACE(testing::Message()
                   << "operation " << number << " " << FileOpName(stage.op) << " " << stage.name
                   << " fails with " << int{failure.error} << " kind " << failure.kind);
      TestPlatform platform = Prepared();
      platform.fail_at = static_cast<int>(number);
      platform.failure = failure;
      const Outcome got = RunAnkerOn(platform);
      const int code = failure.kind == Failure::kError ? failure.error : read ? 100 : 101;
      const Bytes untouched = World();
      switch (stage.phase) {
        case Stage::kList:
          if (stage.op == FileOp::kOpen) {
            ExpectOutcome(got, {code, "", Report(code, CheckSite::kOpenAnchorList), untouched});
          } else if (failure.kind != Failure::kError) {
            // A read that yields nothing is the list's end: the run is that
            // of the list cut there.
            TestPlatform cut = Prepared(list.substr(0, stage.index * kListBuffer));
            ExpectOutcome(got, RunAnkerOn(cut));
          } else {
            const bool count_line = ListLineAt(list, stage.index * kListBuffer) == 0;
            ExpectOutcome(got, {code, "",
                                Report(code, count_line ? CheckSite::kAnchorCountLine
                                                        : CheckSite::kAnchorLine),
                                untouched});
          }
          break;
        case Stage::kListClose:  // a list that was read has nothing to lose
          ExpectOutcome(got, {0, ConsoleUpTo(kLines), "", MarkedBefore(kLines)});
          break;
        case Stage::kWorldOpen:
          ExpectOutcome(got, {code, "", Report(code, CheckSite::kOpenWorldToMark), untouched});
          break;
        case Stage::kSize:
          ExpectOutcome(got, {code, "", Report(code, CheckSite::kWorldSize), untouched});
          break;
        case Stage::kHeader: {
          const CheckSite sites[] = {CheckSite::kWidthLowByte, CheckSite::kWidthHighByte,
                                     CheckSite::kHeightLowByte, CheckSite::kHeightHighByte};
          ExpectOutcome(got, {code, "", Report(code, sites[stage.index]), untouched});
          break;
        }
        case Stage::kAnchorRead:
        case Stage::kAnchorWrite:
          ExpectOutcome(
              got, {code, ConsoleUpTo(stage.index + 1),
                    Report(code, stage.phase == Stage::kAnchorRead ? CheckSite::kReadAnchorByte
                                                                   : CheckSite::kWriteMarkedByte),
                    MarkedBefore(stage.index)});
          break;
        case Stage::kClose:
          ExpectOutcome(got, {code, ConsoleUpTo(kLines), Report(code, CheckSite::kCloseMarkedWorld),
                              MarkedBefore(kLines)});
          break;
      }
    }
  }
}

// The interruption ends the run right after the operation it came in; a user
// break pending from an operation on is acted on at the next console line,
// or at the end of the run when none follows.
TEST_F(AnkerFaultMatrix, EachOperationInterruptedOrWithABreakPending) {
  for (const bool user_break : {false, true}) {
    for (size_t number = 0; number < stages_.size(); ++number) {
      const Stage& stage = stages_[number];
      SCOPED_TRACE(testing::Message() << (user_break ? "break" : "interruption") << " at " << number
                                      << " " << FileOpName(stage.op) << " " << stage.name);
      TestPlatform platform = Prepared();
      platform.before_op = [number, user_break](int current) {
        if (current != static_cast<int>(number)) return;
        (user_break ? g_user_break : g_os_interrupt) = true;
      };
      const Outcome got = RunAnkerOn(platform);
      // The offset lines shown and the anchors marked when the stop comes.
      size_t lines = 0, marked = 0;
      bool size_report = true;
      switch (stage.phase) {
        case Stage::kAnchorRead:
          lines = stage.index + 1;
          marked = stage.index;
          break;
        case Stage::kAnchorWrite:
          lines = stage.index + 1;
          marked = stage.index + 1;
          break;
        case Stage::kClose:
          lines = marked = kLines;
          break;
        default:
          size_report = false;
      }
      if (!user_break) {
        ExpectOutcome(got, {255, size_report ? ConsoleUpTo(lines) : "", "", MarkedBefore(marked)});
      } else if (!size_report) {
        ExpectOutcome(got, {255, "000005\r\n^C\r\n", "", World()});
      } else {
        // The anchor in hand is marked, the one of the next line is not.
        ExpectOutcome(got, {255, ConsoleUpTo(std::min(lines + 1, kLines)) + "^C\r\n", "",
                            MarkedBefore(lines)});
      }
    }
  }
}

// A console whose write number `g_break_at` comes with a user break, as if
// the key were pressed while that line is shown.
int g_break_at = -1, g_writes = 0;
void (*g_console_write)(std::string_view) = nullptr;

void ConsoleWriteWithBreak(std::string_view text) {
  if (g_writes++ == g_break_at) g_user_break = true;
  g_console_write(text);
}

TEST_F(AnkerFaultMatrix, UserBreakAtEachConsoleLine) {
  for (size_t write = 0; write < 3 + kLines; ++write) {
    SCOPED_TRACE(testing::Message() << "break at console line " << write);
    TestPlatform platform = Prepared();
    g_break_at = static_cast<int>(write);
    g_writes = 0;
    platform.before_op = [](int number) {
      if (number != 0) return;
      g_console_write = g_platform.console_write;
      g_platform.console_write = ConsoleWriteWithBreak;
    };
    const Outcome got = RunAnkerOn(platform);
    // That line's anchor and the later ones stay unmarked.
    const size_t lines = write < 3 ? 0 : write - 2;
    const std::string console =
        write < 3 ? kSizeReport.substr(0, 8 * (write + 1)) : ConsoleUpTo(lines);
    ExpectOutcome(got, {255, console + "^C\r\n", "", MarkedBefore(write < 3 ? 0 : lines - 1)});
    EXPECT_EQ(platform.keys_discarded, 1);
  }
}

// A break still pending when a fatal stop begins, before any console line,
// turns it into the break stop: no report line, 255.
TEST(AnkerBreakAndFatalStop, TheBreakStopWins) {
  const struct {
    const char* what;
    size_t length;
    std::string list;
    int break_before_op;
  } kCases[] = {
      {"world shorter than its header", 2351, "1\r\n0 0\r\n", 3},
      {"malformed number", kLength, "1\r\nx 0\r\n", 1},
      {"a 17th anchor", kLength, "17\r\n", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TestPlatform platform = Prepared(c.list);
    Bytes world = World();
    world.resize(c.length);
    platform.files["W"] = world;
    const int at = c.break_before_op;
    platform.before_op = [at](int number) {
      if (number == at) g_user_break = true;
    };
    ExpectOutcome(RunAnkerOn(platform), {255, "^C\r\n", "", world});
    EXPECT_EQ(platform.keys_discarded, 1);
  }
}

}  // namespace
