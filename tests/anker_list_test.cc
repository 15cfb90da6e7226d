// The anchor list "Anker.dat" read into the anchor table, over the in-memory
// platform: numbers, line ends, the end mark, and where a bad list stops.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "anker/anchor_list.h"
#include "common/run.h"
#include "tests/anker_support.h"
#include "tests/test_platform.h"

namespace {

struct ListRun {
  int exit_code;
  std::string report;
  AnchorTable table;
};

ListRun ReadList(TestPlatform& platform, std::string_view bytes) {
  platform.files["Anker.dat"] = Bytes(bytes.begin(), bytes.end());
  const RunResult result = RunInProcess(platform, ReadListOnly, {});
  EXPECT_EQ(result.console, "");
  return {result.exit_code, result.standard_output, g_list_table};
}

ListRun ReadList(std::string_view bytes) {
  TestPlatform platform;
  return ReadList(platform, bytes);
}

// The reports of the list's checks, as a user sees them.
constexpr std::string_view kCountOutOfRange = "Runtime error 201 at 0000:0202.\r\n";
constexpr std::string_view kCountMalformed = "Runtime error 106 at 0000:0203.\r\n";
constexpr std::string_view kColumnOutOfRange = "Runtime error 201 at 0000:0204.\r\n";
constexpr std::string_view kSeventeenthAnchor = "Runtime error 201 at 0000:0205.\r\n";
constexpr std::string_view kRowOutOfRange = "Runtime error 201 at 0000:0206.\r\n";
constexpr std::string_view kAnchorMalformed = "Runtime error 106 at 0000:0207.\r\n";

// Column numbers count from 1, rows from 0, as the table holds them.
using Entries = std::vector<std::pair<int16_t, int16_t>>;

Entries EntriesOf(const AnchorTable& table) {
  Entries entries;
  for (int i = 0; i < table.count && i < AnchorTable::kCapacity; ++i) {
    entries.emplace_back(table.column_number[static_cast<size_t>(i)],
                         table.row[static_cast<size_t>(i)]);
  }
  return entries;
}

std::string SixteenAnchorLines() {
  std::string lines;
  for (int i = 0; i < 16; ++i) lines += std::to_string(i) + " " + std::to_string(30 - i) + "\r\n";
  return lines;
}

Entries SixteenAnchors() {
  Entries entries;
  for (int i = 0; i < 16; ++i) {
    entries.emplace_back(static_cast<int16_t>(i + 1), static_cast<int16_t>(30 - i));
  }
  return entries;
}

// Each token stands as the row of the one anchor, which is kept as read.
TEST(AnchorList, NumbersTable) {
  const std::string zeros32(32, '0');
  const struct {
    std::string token;
    int32_t value;
    std::string_view report;  // empty: read as `value`
  } kCases[] = {
      {"+5", 5, ""},
      {"-0", 0, ""},
      {"007", 7, ""},
      {"$10", 16, ""},
      {"$ff", 255, ""},
      {"-$10", -16, ""},
      {"+$1A", 26, ""},
      {"$7FFF", 32767, ""},
      {"$FFFF8000", -32768, ""},
      {"$FFFFFFFF", -1, ""},
      {"-$FFFFFFFF", 1, ""},
      {"$8000", 0, kRowOutOfRange},
      {"$100000000", 0, kAnchorMalformed},
      {"$0FFFFFFFF", -1, ""},
      {"$00000000000000FFFFFFFF", -1, ""},
      {"-32768", -32768, ""},
      {"-32769", 0, kRowOutOfRange},
      {"32768", 0, kRowOutOfRange},
      {"2147483647", 0, kRowOutOfRange},
      {"-$80000000", 0, kRowOutOfRange},
      {"2147483648", 0, kAnchorMalformed},
      {"-2147483648", 0, kAnchorMalformed},
      {"-", 0, kAnchorMalformed},
      {"+", 0, kAnchorMalformed},
      {"$", 0, kAnchorMalformed},
      {"-$", 0, kAnchorMalformed},
      {"--5", 0, kAnchorMalformed},
      {"+-5", 0, kAnchorMalformed},
      {"$-1", 0, kAnchorMalformed},
      {"0x10", 0, kAnchorMalformed},
      {"5x", 0, kAnchorMalformed},
      {"1$", 0, kAnchorMalformed},
      {"$1G", 0, kAnchorMalformed},
      {"$1g", 0, kAnchorMalformed},
      {"- 5", 0, kAnchorMalformed},  // the sign alone is a token
      {"5\x7F", 0, kAnchorMalformed},
      {"\xFF", 0, kAnchorMalformed},
      // Only the first 32 bytes of a token count.
      {zeros32 + "abc", 0, ""},
      {std::string(33, '0') + "7", 0, ""},
      {std::string(1, '-') + std::string(30, '0') + "12", -1, ""},
      {std::string(1, '$') + std::string(30, '0') + "A", 10, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.token);
    const ListRun run = ReadList("1\r\n0 " + c.token + "\r\n");
    EXPECT_EQ(run.report, c.report);
    if (c.report.empty()) {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(EntriesOf(run.table), (Entries{{1, static_cast<int16_t>(c.value)}}));
    } else {
      EXPECT_EQ(run.exit_code, std::stoi(std::string(c.report.substr(14, 3))));
    }
  }
}

TEST(AnchorList, LayoutsThatReadAsTheirAnchors) {
  const Entries two = {{6, 3}, {11, 0}};  // the anchors (5, 3) and (10, 0)
  const struct {
    const char* what;
    std::string bytes;
    int16_t count;
    Entries entries;
  } kCases[] = {
      {"empty", "", 0, {}},
      {"end mark first",
       "\x1A"
       "2\r\n5 3\r\n10 0\r\n",
       0,
       {}},
      {"CR LF", "2\r\n5 3\r\n10 0\r\n", 2, two},
      {"CR alone", "2\r5 3\r10 0\r", 2, two},
      {"LF alone", "2\n5 3\n10 0\n", 2, two},
      {"LF CR", "2\n\r5 3\n\r10 0\n\r", 2, two},
      {"no line end at the end", "2\r\n5 3\r\n10 0", 2, two},
      {"gaps, empty lines, numbers over two lines", "\t2  \r\n\r\n   5\t\r\n\r\n 3 \r\n\r\n\t10\t0",
       2, two},
      {"NUL, VT and FF are gaps",
       std::string("2\0\r\n\x0B"
                   "5\x0C"
                   "3\r\n10\0"
                   "0\r\n",
                   16),
       2, two},
      {"comments behind the numbers", "2 anchors\r\n5 3 the hill\r\n10 0 ; 7 7\r\n", 2, two},
      {"an anchor on the count's line is skipped", "2 9 9\r\n5 3\r\n10 0\r\n", 2, two},
      {"a one-number line takes its row from the next", "2\r\n5\r\n3 4\r\n10 0\r\n", 2, two},
      {"fewer lines than the count", "3\r\n5 3\r\n", 3, {{6, 3}, {1, 0}, {1, 0}}},
      // The bytes 31 32 1A 33 20 34 on an anchor's line.
      {"an end mark ends the list",
       "3\r\n12\x1A"
       "3 4\r\n9 9\r\n",
       3,
       {{13, 0}, {1, 0}, {1, 0}}},
      {"a count of 0 reads nothing behind it", "0\r\nnot a number\r\n", 0, {}},
      {"a negative count is no anchors", "-4\r\n5,6\r\n", -4, {}},
      {"sixteen anchors", "16\r\n" + SixteenAnchorLines(), 16, SixteenAnchors()},
      {"a column number wraps in 16 bits",
       "2\r\n32767 1\r\n-32768 2\r\n",
       2,
       {{-32768, 1}, {-32767, 2}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const ListRun run = ReadList(c.bytes);
    EXPECT_EQ(run.exit_code, 0) << run.report;
    EXPECT_EQ(run.table.count, c.count);
    EXPECT_EQ(EntriesOf(run.table), c.entries);
  }
}

TEST(AnchorList, BadListsStopAtTheirCheck) {
  const struct {
    const char* what;
    std::string bytes;
    std::string_view report;
  } kCases[] = {
      {"malformed count", "two\r\n5 3\r\n", kCountMalformed},
      {"count above 16 bits", "40000\r\n", kCountOutOfRange},
      {"count below 16 bits", "-40000\r\n", kCountOutOfRange},
      {"first number out of range", "1\r\n40000 0\r\n", kColumnOutOfRange},
      {"a line of text for an anchor", "2\r\n5 3\r\nthe hill\r\n", kAnchorMalformed},
      {"numbers joined by a comma", "1\r\n5,6\r\n", kAnchorMalformed},
      // The malformed first number leaves 0 for the second as well.
      {"malformed first, second out of range", "1\r\nx 40000\r\n", kAnchorMalformed},
      {"nothing behind a malformed number is read", "2\r\nx 1\r\n40000 0\r\n", kAnchorMalformed},
      {"17 anchors on 3 lines", "17\r\n1 1\r\n2 2\r\n3 3\r\n", kSeventeenthAnchor},
      {"17 anchors, the 17th malformed", "17\r\n" + SixteenAnchorLines() + "x\r\n",
       kSeventeenthAnchor},
      {"17 anchors, the 17th out of range", "17\r\n" + SixteenAnchorLines() + "40000\r\n",
       kColumnOutOfRange},
      {"17 anchors written on Unix", "17\n1 1\n2 2\n", kSeventeenthAnchor},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const ListRun run = ReadList(c.bytes);
    EXPECT_EQ(run.report, c.report);
    EXPECT_EQ(run.exit_code, std::stoi(std::string(c.report.substr(14, 3))));
  }
}

// A list longer than the buffer, with tokens across the buffer's edges, reads
// the same however few bytes each read call yields.
TEST(AnchorList, ReadsTheSameInAnyPortions) {
  std::string bytes = "16 anchors, each with a comment that runs on for a while\r\n";
  for (int i = 0; i < 16; ++i) {
    bytes += std::to_string(1000 + i) + "\t" + std::to_string(-2000 - i) + " point " +
             std::to_string(i) + " of the list\r\n";
  }
  ASSERT_GT(bytes.size(), 4 * TextReader::kBufferSize);
  Entries expected;
  for (int i = 0; i < 16; ++i) {
    expected.emplace_back(static_cast<int16_t>(1001 + i), static_cast<int16_t>(-2000 - i));
  }
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{127}, size_t{128}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    TestPlatform platform;
    platform.read_chunk = chunk;
    const ListRun run = ReadList(platform, bytes);
    EXPECT_EQ(run.exit_code, 0) << run.report;
    EXPECT_EQ(EntriesOf(run.table), expected);
    for (const LoggedOp& op : platform.log) {
      if (op.op == FileOp::kRead) {
        EXPECT_EQ(op.size, TextReader::kBufferSize);
      }
    }
  }
}

// Only as much of the list is fetched as the count asks for, a buffer at a time.
TEST(AnchorList, NothingPastTheLastAnchorIsRead) {
  TestPlatform platform;
  const ListRun run = ReadList(platform, "1\r\n5 3\r\n" + std::string(5000, 'x'));
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(platform.log.size(), 3u);
  EXPECT_EQ(platform.log[0].op, FileOp::kOpen);
  EXPECT_EQ(platform.log[1].op, FileOp::kRead);
  EXPECT_EQ(platform.log[2].op, FileOp::kClose);
}

// A failed read ends the list there; the check after the line being read
// reports the system's number, and nothing later is read.
TEST(AnchorList, AFailedReadStopsAtTheNextCheck) {
  // The count's line fills the first buffer and runs into the second.
  const std::string lines = "3 " + std::string(130, '.') + "\r\n5 3\r\n" + std::string(200, ' ') +
                            "10 0\r\n" + std::string(50, ' ') + "7 7\r\n";
  // A sign that ends the first buffer: the failed read leaves it alone, a
  // malformed number, yet the failure is what the check reports.
  const std::string cut_sign = "1\r\n" + std::string(124, ' ') + "-5 3\r\n";
  const struct {
    const std::string& bytes;
    int read;  // which read of the list fails, from 0
    const char* site;
  } kCases[] = {
      {lines, 0, "0203"}, {lines, 1, "0203"},    {lines, 2, "0207"},
      {lines, 3, "0207"}, {cut_sign, 1, "0207"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, read " << c.read);
    TestPlatform platform;
    platform.fail_at = 1 + c.read;  // after the open
    platform.failure = {Failure::kError, 162};
    const ListRun run = ReadList(platform, c.bytes);
    EXPECT_EQ(run.exit_code, 162);
    EXPECT_EQ(run.report, std::string("Runtime error 162 at 0000:") + c.site + ".\r\n");
    EXPECT_EQ(platform.log.size(), static_cast<size_t>(2 + c.read));
  }
}

}  // namespace
