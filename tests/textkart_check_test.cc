// Region files against the world file: what a run writes back for edits of
// every kind of field, what editors may change without harm, and what is
// refused, with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/textkart_support.h"

namespace {

// These dimensions are small enough that each position can be worked out by hand: a block is 16
// header bytes and 15 matrix bytes, so a step is 31. The line and column numbers in the tests that
// use them depend on both, so a change here means recounting those.
constexpr int16_t kWidth = 5, kHeight = 3;
constexpr int64_t kStep = 16 + kWidth * kHeight;

// Blocks are counted from 1 and the first follows the 2352 bytes of the file header, so block 2
// starts at 2383 and block 14 at 2755. Region 0 is the header itself, at offset 0, and must not be
// looked up here.
int64_t BlockStart(int k) { return 2352 + (k - 1) * kStep; }
int64_t DataOffset(int k, int row, int column) {
  return BlockStart(k) + 16 + row * kWidth + column;
}

// A byte field that shows another value than the world holds at `offset`.
std::string OtherField(const Bytes& world, int64_t offset) {
  // Room for two digits and the terminating zero. The exclusive or with a nonzero constant gives a
  // value that differs from the old one whatever that was, and stays within a byte: 00 becomes A5.
  // Callers rebuild the expected world with the same 0xA5, so the two must change together.
  char field[3];
  std::snprintf(field, sizeof field, "%02X", world.at(static_cast<size_t>(offset)) ^ 0xA5);
  return field;
}

// Checks the logged writes as well as the bytes, because a write that stores the same values again
// would leave the file equal and pass the second check alone.
void ExpectNothingWritten(TestPlatform& platform, const TextkartResult& result,
                          const Bytes& world) {
  EXPECT_TRUE(result.writes.empty());
  EXPECT_EQ(platform.files["W"], world);
}

// Each case dumps a world and runs the tool over the untouched region files, so a misreading of
// the layout would show up as a change or a refusal. The cases vary the map's shape, the sign of
// its dimensions and the size of the reads.
TEST(TextkartCheck, ARoundTripWritesNothing) {
  const struct {
    int16_t width, height;
    int blocks;
    // The most bytes that one read call yields. Small and odd values make fields and line ends
    // fall across two reads, which must not alter the result.
    size_t read_chunk;
  } kCases[] = {
      {5, 3, 14, SIZE_MAX},  {5, 3, 14, 1},  // every read yields one byte
      {0, 3, 14, SIZE_MAX},                  // matrix rows with no field
      {3, 0, 14, SIZE_MAX},                  // no matrix row
      {-1, 2, 14, SIZE_MAX},                 // negative: blocks 16 bytes apart
      {2, -1, 14, SIZE_MAX}, {-32768, -32768, 14, 7}, {1, 1, 14, SIZE_MAX},
      {1, 2, 14, SIZE_MAX},  {256, 2, 14, SIZE_MAX},  // width bytes 00 01
      {700, 150, 14, 4093},                           // blocks larger than any buffer of the tool
      {5, 3, 20, SIZE_MAX},                           // bytes past block 14, which no region shows
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << " x " << c.height << ", reads of " << c.read_chunk);
    const Bytes world = MakeWorld(c.width, c.height, c.blocks);
    TestPlatform platform = Dumped(world);
    // Set after the dump, so the small reads apply to the run under test.
    platform.read_chunk = c.read_chunk;
    const TextkartResult result = Textkart(platform);
    EXPECT_EQ(result.exit_code, 0);
    // The total counts 15 files, the header region and 14 blocks, also for the world that has 20
    // blocks.
    EXPECT_EQ(result.out, "total: changed 0 bytes in 0 of 15 region files\n");
    EXPECT_EQ(result.err, "");
    ExpectNothingWritten(platform, result, world);
  }
}

// Takes one edit at a time from a fresh dump and follows it through the report, the world's bytes
// and the logged write, at the edges of the header, a block header and a matrix.
TEST(TextkartCheck, AnEditedFieldReachesExactlyItsByte) {
  const Bytes world = MakeWorld(kWidth, kHeight, 14);
  const struct {
    const char* what;
    int region, line, column;
    int64_t offset;
    bool lower_case;
  } kCases[] = {
      {"first header byte", 0, 1, 10, 0, false},
      {"header byte next to the width", 0, 147, 43, 2347, false},
      {"header byte in lower case", 0, 2, 13, 17, true},
      {"block header byte", 3, 1, 13, BlockStart(3) + 1, false},
      {"matrix byte", 2, 3, 7, DataOffset(2, 1, 2), false},
      {"last byte of block 14", 14, 4, 13, DataOffset(14, 2, 4), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TestPlatform platform = Dumped(world);
    std::string field = OtherField(world, c.offset);
    // The digits A to F may be typed in either case; the value they stand for is the same, so the
    // expectations below don't depend on this flag.
    if (c.lower_case) std::transform(field.begin(), field.end(), field.begin(), ::tolower);
    Overwrite(platform, c.region, c.line, c.column, field);
    const TextkartResult result = Textkart(platform);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, std::string(RegionFileName(c.region).data()) +
                              ": changed 1 byte, offset " + Hex6(c.offset) +
                              "\ntotal: changed 1 byte in 1 of 15 region files\n");
    // The whole file is compared, so a second byte changed by mistake fails the test as surely as
    // a missing edit.
    Bytes expected = world;
    expected[static_cast<size_t>(c.offset)] ^= 0xA5;
    EXPECT_EQ(platform.files["W"], expected);
    // An assertion that ends the test, since the next line reads the first entry, which an empty
    // list doesn't have.
    ASSERT_EQ(result.writes.size(), 1u);
    EXPECT_EQ(result.writes[0].offset, c.offset);
    EXPECT_TRUE(result.synced_after_writes);
  }
}

// Neighbouring changed bytes are one write, also across two region files;
// the writes come in ascending order.
TEST(TextkartCheck, NeighbouringChangesAreOneWriteEach) {
  const Bytes world = MakeWorld(kWidth, kHeight, 14);
  TestPlatform platform = Dumped(world);
  // The last byte of block 1 is at 2382 and block 2 starts at 2383, so edits in two different
  // files touch neighbouring bytes.
  const int64_t last_of_block_1 = DataOffset(1, 2, 4);
  Overwrite(platform, 1, 4, 13, OtherField(world, last_of_block_1));
  Overwrite(platform, 2, 1, 10, OtherField(world, BlockStart(2)));
  // Matrix columns 1 to 3 of row 0, at text columns 4, 7 and 10. Column 0 stays as it was and
  // keeps this run apart from the block header's changed byte.
  for (int column = 1; column <= 3; ++column) {
    Overwrite(platform, 2, 2, 1 + 3 * column, OtherField(world, DataOffset(2, 0, column)));
  }
  Overwrite(platform, 2, 4, 1, OtherField(world, DataOffset(2, 2, 0)));
  const TextkartResult result = Textkart(platform);
  EXPECT_EQ(result.exit_code, 0);
  // The report counts by region file, while the writes are joined by offset. Block 1 has one
  // changed byte and block 2 has five, although the first write holds a byte of each. For several
  // bytes the line gives the first and last changed offset, not every one between them.
  EXPECT_EQ(result.out, "BEREI_01.TXT: changed 1 byte, offset " + Hex6(last_of_block_1) +
                            "\nBEREI_02.TXT: changed 5 bytes, offsets " + Hex6(BlockStart(2)) +
                            " to " + Hex6(DataOffset(2, 2, 0)) +
                            "\ntotal: changed 6 bytes in 2 of 15 region files\n");
  // Offset and length of each expected write: 2 bytes at 2382, 3 at 2400 and 1 at 2409. The
  // lengths add up to the 6 bytes of the report's total.
  const std::vector<std::pair<int64_t, size_t>> kRuns = {
      {last_of_block_1, 2}, {DataOffset(2, 0, 1), 3}, {DataOffset(2, 2, 0), 1}};
  ASSERT_EQ(result.writes.size(), kRuns.size());
  for (size_t i = 0; i < kRuns.size(); ++i) {
    EXPECT_EQ(result.writes[i].offset, kRuns[i].first);
    EXPECT_EQ(result.writes[i].size, kRuns[i].second);
  }
  EXPECT_TRUE(result.synced_after_writes);
}

// Memory stays fixed: a stretch of changes longer than a journal run is
// written in parts of that size.
TEST(TextkartCheck, AWholeChangedMatrixIsWrittenInFixedParts) {
  constexpr int16_t kSide = 300;
  const Bytes world = MakeWorld(kSide, kSide, 14);
  TestPlatform platform = Dumped(world);
  Bytes expected = world;
  const int64_t data = 2352 + 16;
  // The line is 78 characters long with its CR LF: 6 for the offset, 3 for the separator, 48 for
  // the byte fields, 3 for the bar and 16 for the text. It is kept as dumped, so only matrix bytes
  // change.
  std::string region = RegionText(platform, 1).substr(0, 78);  // the block header line
  for (int64_t i = 0; i < int64_t{kSide} * kSide; ++i) {
    const auto offset = static_cast<size_t>(data + i);
    // The complement differs from the old value in every bit, so no byte of the matrix stays
    // unchanged and splits the stretch.
    expected[offset] = static_cast<uint8_t>(~world[offset]);
    char field[4];
    std::snprintf(field, sizeof field, "%02X ", expected[offset]);
    region += field;
    if (i % kSide == kSide - 1) region += "\r\n";
  }
  // The extra line end makes the empty line that closes a block region; without it the file would
  // be refused rather than written.
  SetRegionText(platform, 1, region + "\r\n");
  const TextkartResult result = Textkart(platform);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(platform.files["W"], expected);
  constexpr size_t kRun = 16 * 1024;
  const size_t changed = size_t{kSide} * kSide;
  // The division rounds up: 300 * 300 is 90000 bytes, which takes five full parts of 16384 and a
  // sixth of 8080. The loop below checks that the parts follow each other without a gap and that
  // only the last is shorter.
  ASSERT_EQ(result.writes.size(), (changed + kRun - 1) / kRun);
  for (size_t i = 0; i < result.writes.size(); ++i) {
    EXPECT_EQ(result.writes[i].offset, data + static_cast<int64_t>(i * kRun));
    EXPECT_EQ(result.writes[i].size, std::min(kRun, changed - i * kRun));
  }
}

// Past 16 MiB the offset fields repeat their low 24 bits, as kartex writes
// them; the lines of the report show offsets whole.
TEST(TextkartCheck, AWorldPast16MiB) {
  constexpr int16_t kW = 1200, kH = 1100;
  const Bytes world = MakeWorld(kW, kH, 14);
  const int64_t start_14 = 2352 + 13 * (16 + int64_t{kW} * kH);
  // Guards the point of the test: block 14 starts at 17162560, past 16777216. If smaller
  // dimensions were chosen, the offsets would fit in six digits and the checks below would prove
  // nothing.
  ASSERT_GT(start_14, int64_t{1} << 24);
  TestPlatform platform = Dumped(world);
  // The region file shows 05E140 where the full offset is 105E140.
  EXPECT_EQ(RegionText(platform, 14).substr(0, 6), Hex6(start_14 & 0xFFFFFF));
  const int64_t offset = start_14 + 16 + kW + 3;  // row 1, column 3
  Overwrite(platform, 14, 3, 10, OtherField(world, offset));
  const TextkartResult result = Textkart(platform);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "BEREI_14.TXT: changed 1 byte, offset " + Hex6(offset) +
                            "\ntotal: changed 1 byte in 1 of 15 region files\n");
  // The reported offset has seven digits, so it can't have been cut to the width of the offset
  // field.
  EXPECT_EQ(Hex6(offset).size(), 7u);
  ASSERT_EQ(result.writes.size(), 1u);
  EXPECT_EQ(result.writes[0].offset, offset);
}

// The search goes on behind the inserted text, so `to` may contain `from` without being replaced
// again. `from` must not be empty: it would be found at every position and the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What editors differ in changes nothing, and an edit made in such a file
// still reaches its byte.
TEST(TextkartCheck, WhatEditorsDifferInIsAccepted) {
  const Bytes world = MakeWorld(kWidth, kHeight, 14);
  using Change = std::function<std::string(int region, std::string text)>;
  const struct {
    const char* what;
    // Gets the region number as well as the text, because region 0 ends in a bare offset field
    // while block regions end in an empty line, and some changes fit only one of the two.
    Change change;
  } kCases[] = {
      {"line feeds alone", [](int, std::string t) { return Replaced(t, "\r\n", "\n"); }},
      {"lower case throughout",
       [](int, std::string t) {
         std::transform(t.begin(), t.end(), t.begin(), ::tolower);
         return t;
       }},
      {"a line end after the header region's last offset field",
       [](int r, std::string t) { return r == 0 ? t + "\r\n" : t; }},
      {"a line feed after it", [](int r, std::string t) { return r == 0 ? t + "\n" : t; }},
      {"no line end at the end of a block region",
       [](int r, std::string t) { return r == 0 ? t : t.substr(0, t.size() - 2); }},
      {"the text column re-encoded, high bytes as two",
       [](int, std::string t) {
         std::string out;
         for (const char c : t) {
           // Puts a second byte in front of each high one, which makes the text column longer than
           // 16 characters. The byte fields are plain ASCII and keep their places.
           if (static_cast<uint8_t>(c) >= 0x80) out += "\xC3";
           out += c;
         }
         return out;
       }},
      {"the text column cut after the bar",
       [](int, std::string t) {
         std::string out;
         for (size_t at = 0; at < t.size();) {
           // Takes one line with its line feed. When none is left, find yields npos, the minimum
           // picks the last character, and the rest of the text becomes the final line; region 0
           // ends that way.
           const size_t end = std::min(t.find('\n', at), t.size() - 1) + 1;
           std::string line = t.substr(at, end - at);
           const size_t bar = line.find(" | ");
           // The first bar is the separator, since only digits and spaces stand before it. The cut
           // keeps the bar but drops the space behind it, and the line end has to be put back
           // because it was cut off too.
           if (bar != std::string::npos) line = line.substr(0, bar + 2) + "\r\n";
           out += line;
           at = end;
         }
         return out;
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TestPlatform platform = Dumped(world);
    for (int region = 0; region < kRegionCount; ++region) {
      SetRegionText(platform, region, c.change(region, RegionText(platform, region)));
    }
    // Two runs over the same files: the first shows that the altered form alone counts as no edit.
    // As it writes nothing, the second starts from the same world and its single write can come
    // only from the field changed below.
    const TextkartResult untouched = Textkart(platform);
    EXPECT_EQ(untouched.exit_code, 0);
    EXPECT_EQ(untouched.err, "");
    ExpectNothingWritten(platform, untouched, world);

    std::string field = OtherField(world, DataOffset(2, 0, 0));
    std::transform(field.begin(), field.end(), field.begin(), ::tolower);
    Overwrite(platform, 2, 2, 1, field);
    const TextkartResult edited = Textkart(platform);
    EXPECT_EQ(edited.exit_code, 0);
    ASSERT_EQ(edited.writes.size(), 1u);
    EXPECT_EQ(edited.writes[0].offset, DataOffset(2, 0, 0));
  }
}

// The fields the dump shows for `count` world bytes from `offset` on.
std::string Fields(const Bytes& world, int64_t offset, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char field[4];
    std::snprintf(field, sizeof field, "%02X ", world.at(static_cast<size_t>(offset + i)));
    text += field;
  }
  return text;
}

// Each refusal names file, line and column, and leaves the world file as it
// was, although another region file holds an edit that would be written.
TEST(TextkartCheck, EachRefusalSaysWhereAndWritesNothing) {
  const Bytes world = MakeWorld(kWidth, kHeight, 14);
  using Damage = std::function<std::string(std::string text)>;
  // The line together with its line end, measured up to the start of the next one, so deleting or
  // doubling it leaves the other lines whole.
  const auto line_of = [](const std::string& t, int line) {
    return t.substr(At(t, line, 1), At(t, line + 1, 1) - At(t, line, 1));
  };
  // This helper and those after it return a function that does the damage later, once a case's
  // region text is at hand. They capture by value because their parameters are gone by then.
  const auto delete_line = [=](int line) {
    return [=](std::string t) { return t.erase(At(t, line, 1), line_of(t, line).size()); };
  };
  const auto double_line = [=](int line) {
    return [=](std::string t) { return t.insert(At(t, line, 1), line_of(t, line)); };
  };
  // Overwrites without moving anything: the text keeps its length, so later columns stay put. The
  // next two helpers shift the rest of the line instead, which is how a field too many or too few
  // comes about.
  const auto put = [](int line, int column, std::string text) {
    return [=](std::string t) { return t.replace(At(t, line, column), text.size(), text); };
  };
  const auto insert = [](int line, int column, std::string text) {
    return [=](std::string t) { return t.insert(At(t, line, column), text); };
  };
  const auto erase = [](int line, int column, size_t count) {
    return [=](std::string t) { return t.erase(At(t, line, column), count); };
  };
  const auto append = [](std::string text) { return [=](std::string t) { return t + text; }; };
  const auto cut = [](int line, int column) {
    return [=](std::string t) { return t.substr(0, At(t, line, column)); };
  };
  const std::string kField = "expected a byte field (two hex digits and a space), found ";
  const struct {
    int region;
    Damage damage;
    // The message without the program name in front and the closing line behind it, which the
    // check at the end adds for every case.
    std::string message;
  } kCases[] = {
      // Lines deleted, doubled or moved.
      {0, delete_line(5), "BEREI_00.TXT:5:1: expected the offset field 000040, found \"000050\""},
      {0, double_line(5), "BEREI_00.TXT:6:1: expected the offset field 000050, found \"000040\""},
      {0, put(3, 1, "000030"),
       "BEREI_00.TXT:3:1: expected the offset field 000020, found \"000030\""},
      // A row missing or doubled, named by the count of rows found.
      {2, delete_line(3),
       "BEREI_02.TXT:4:1: the block ends after 2 matrix rows, where the map has 3 matrix rows "
       "(y = 0 to 2)"},
      {2, double_line(3),
       "BEREI_02.TXT:5:1: the block holds 4 matrix rows, where the map has 3 matrix rows (y = 0 "
       "to 2): is a row doubled?"},
      {4, [](std::string) { return std::string(); },
       "BEREI_04.TXT:1:1: expected the offset field " + Hex6(BlockStart(4)) +
           ", found the end of the file"},
      // Fields too many or too few.
      {0, insert(1, 58, "00 "),
       "BEREI_00.TXT:1:58: expected \" | \" and the text column after 16 byte fields, found \"00 "
       "\""},
      {0, erase(1, 55, 3), "BEREI_00.TXT:1:55: " + kField + "\" | \""},
      {2, insert(2, 16, "00 "),
       "BEREI_02.TXT:2:16: expected the line end after the 5 byte fields of matrix row y = 0, "
       "found \"00 \""},
      {2, erase(2, 13, 3), "BEREI_02.TXT:2:13: " + kField + "the line end"},
      // Fields that are not byte fields.
      {2, put(2, 4, "4G"), "BEREI_02.TXT:2:4: " + kField + "\"4G \""},
      // A quote, a backslash and DEL are shown by their codes, so the quoted
      // text ends where it seems to.
      {2, put(2, 4, "\"\\\x7F"), "BEREI_02.TXT:2:4: " + kField + "\"\\x22\\x5C\\x7F\""},
      {2, put(2, 6, "\t"),
       "BEREI_02.TXT:2:4: " + kField + "\"" + Fields(world, DataOffset(2, 0, 1), 1).substr(0, 2) +
           "\\x09\""},
      {2, erase(2, 15, 1),
       "BEREI_02.TXT:2:13: " + kField + "\"" + Fields(world, DataOffset(2, 0, 4), 1).substr(0, 2) +
           "\" and the line end"},
      // Line ends and what follows the end.
      {0, put(4, 7, " ; "),
       "BEREI_00.TXT:4:7: expected \" : \" after the offset field, found \" ; \""},
      {2, erase(2, 17, 1),
       "BEREI_02.TXT:2:16: a line ends with a carriage return alone; region files take LF or CR "
       "LF line ends"},
      {0, erase(3, 78, 1),
       "BEREI_00.TXT:3:77: a line ends with a carriage return alone; region files take LF or CR "
       "LF line ends"},
      {3, [](std::string t) { return "\xEF\xBB\xBF" + t; },
       "BEREI_03.TXT:1:1: the file starts with a UTF-8 byte order mark (EF BB BF); save it "
       "without one"},
      {2, [](std::string t) { return t.substr(0, t.size() - 4); },
       "BEREI_02.TXT:4:16: expected the line end after the 5 byte fields of matrix row y = 2, "
       "found the end of the file"},
      // Text that ends inside a line.
      {0, [](std::string t) { return t.substr(0, t.size() - 1); },
       "BEREI_00.TXT:148:7: expected \" : \" after the offset field, found \" :\" and the end of "
       "the file"},
      {0, cut(1, 58),
       "BEREI_00.TXT:1:58: expected \" | \" and the text column after 16 byte fields, found the "
       "end of the file"},
      {2, cut(2, 5),
       "BEREI_02.TXT:2:4: " + kField + "\"" + Fields(world, DataOffset(2, 0, 1), 1).substr(0, 1) +
           "\" and the end of the file"},
      {2, cut(3, 1),
       "BEREI_02.TXT:3:1: the block ends after 1 matrix row, where the map has 3 matrix rows (y "
       "= 0 to 2)"},
      {2, append("junk"),
       "BEREI_02.TXT:6:1: expected the end of the file after the empty line that ends the block, "
       "found \"junk\" and the end of the file"},
      {0, append("x"),
       "BEREI_00.TXT:148:10: expected the end of the file after the offset field 000930, found "
       "\"x\" and the end of the file"},
      // The map's size.
      {0, put(147, 46, "06"),
       "BEREI_00.TXT:147:46: the map's width cannot be changed, as every block would move: "
       "expected 5, found 6 (a dump of another world? dump this one with kartex)"},
      {0, put(147, 55, "01"),
       "BEREI_00.TXT:147:55: the map's height cannot be changed, as every block would move: "
       "expected 3, found 259 (a dump of another world? dump this one with kartex)"},
      {0, put(147, 46, "01 01"),
       "BEREI_00.TXT:147:46: the map's width cannot be changed, as every block would move: "
       "expected 5, found 257 (a dump of another world? dump this one with kartex)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    TestPlatform platform = Dumped(world);
    // A valid edit in region 1, which none of the cases damages. It would be written if a refusal
    // stopped only its own file, so the unchanged world shows that one refused file holds back all
    // writes.
    Overwrite(platform, 1, 2, 1, OtherField(world, DataOffset(1, 0, 0)));
    SetRegionText(platform, c.region, c.damage(RegionText(platform, c.region)));
    const TextkartResult result = Textkart(platform);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "textkart: " + c.message +
                              "\ntextkart: 1 region file refused; nothing written to W\n");
    EXPECT_EQ(result.out, "");
    ExpectNothingWritten(platform, result, world);
  }
}

// A dimension in a message keeps the sign the world file gives it.
TEST(TextkartCheck, ANegativeDimensionIsShownSigned) {
  const Bytes world = MakeWorld(-1, 3, 14);
  TestPlatform platform = Dumped(world);
  // The width is stored low byte first, so -1 is FF FF. Changing the low byte to 06 gives FF06,
  // which read as a signed 16-bit number is -250.
  Overwrite(platform, 0, 147, 46, "06");
  const TextkartResult result = Textkart(platform);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "textkart: BEREI_00.TXT:147:46: the map's width cannot be changed, as every block "
            "would move: expected -1, found -250 (a dump of another world? dump this one with "
            "kartex)\ntextkart: 1 region file refused; nothing "
            "written to W\n");
}

// Region files dumped from a whole world, checked against one that has
// become shorter.
TEST(TextkartCheck, ARegionPastTheEndOfTheWorldIsRefused) {
  const Bytes whole = MakeWorld(kWidth, kHeight, 14);
  const struct {
    int64_t length;
    std::vector<int> regions;  // the region files left in place
    std::string messages;
  } kCases[] = {
      {BlockStart(14),
       {13, 14},
       "BEREI_14.TXT:1:1: block 14 would start at offset " + Hex6(BlockStart(14)) +
           ", at or past the end of the world file (" + std::to_string(BlockStart(14)) +
           " bytes)\ntextkart: 1 region file refused"},
      {DataOffset(5, 1, 2),
       {5},
       "BEREI_05.TXT:3:7: this field's byte, at offset " + Hex6(DataOffset(5, 1, 2)) +
           ", lies past the end of the world file (" + std::to_string(DataOffset(5, 1, 2)) +
           " bytes)\ntextkart: 1 region file refused"},
      {BlockStart(5) + 3,
       {5},
       "BEREI_05.TXT:1:19: this field's byte, at offset " + Hex6(BlockStart(5) + 3) +
           ", lies past the end of the world file (" + std::to_string(BlockStart(5) + 3) +
           " bytes)\ntextkart: 1 region file refused"},
      {100,
       {0, 1},
       "BEREI_00.TXT:7:22: this field's byte, at offset 000064, lies past the end of the world "
       "file (100 bytes)\ntextkart: BEREI_01.TXT:1:1: the world file (100 bytes) ends inside its "
       "file header, so it holds no block\ntextkart: 2 region files refused"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    // The region files come from the whole world on a platform of their own, and only the listed
    // ones are copied beside the shortened world. The other regions would be past its end too and
    // add messages of their own.
    TestPlatform dumped = Dumped(whole);
    TestPlatform platform;
    platform.files["W"] = Bytes(whole.begin(), whole.begin() + c.length);
    for (const int region : c.regions) {
      SetRegionText(platform, region, RegionText(dumped, region));
    }
    const TextkartResult result = Textkart(platform);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "textkart: " + c.messages + "; nothing written to W\n");
    ExpectNothingWritten(platform, result, Bytes(whole.begin(), whole.begin() + c.length));
  }
}

// A few messages, then the check stops.
TEST(TextkartCheck, FiveRefusedFilesEndTheCheck) {
  const Bytes world = MakeWorld(kWidth, kHeight, 14);
  TestPlatform platform = Dumped(world);
  std::string expected;
  // Seven files are damaged but messages are expected for the first five only, so the test fails
  // if the check goes on to regions 5 and 6.
  for (int region = 0; region < 7; ++region) {
    Overwrite(platform, region, 1, 1, "X");
    if (region < 5) {
      // Only the first digit is overwritten, so the text found is X and the other five digits:
      // region 2 gives X0094F where 00094F is expected. Region 0 needs the offset 0 spelled out,
      // as BlockStart holds for blocks 1 and up.
      expected += "textkart: " + std::string(RegionFileName(region).data()) +
                  ":1:1: expected the offset field " + Hex6(region == 0 ? 0 : BlockStart(region)) +
                  ", found \"X" + Hex6(region == 0 ? 0 : BlockStart(region)).substr(1) + "\"\n";
    }
  }
  const TextkartResult result = Textkart(platform);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, expected +
                            "textkart: stopped after 5 refused region files; nothing "
                            "written to W\n");
  ExpectNothingWritten(platform, result, world);
}

}  // namespace
