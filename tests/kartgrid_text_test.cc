// kartgrid diff, patch and the CSV and JSON forms, in-process: every edit
// kind as one line, diff then patch and back, refusals that leave the world
// untouched and name file, line and column, round trips of every value, and
// every file operation of a patch and an import failed in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hex_forms.h"
#include "kartgrid/kartgrid.h"
#include "tests/message_lines.h"
#include "tests/png_left_open.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"

namespace {

// Runs kartgrid in process against a platform that keeps its files in memory, and compares the
// exit code, both streams and the bytes of the files afterwards. A test builds a world, alters
// copies of it at offsets from PointAt, and passes them through several runs: diff into patch,
// patch into undo, export into import. Files stay in the TestPlatform between runs, while Kartgrid
// empties the log and the streams, so a Result belongs to one run. The tables of refusals are
// repeated with several read sizes, and the last test counts a run's file operations to fail them
// one by one.
struct Result {
  int exit_code;
  std::string out, err;
};

// The log has to be emptied here because the failure test reads it as the operations of one run:
// its size says how many to try, and its index finds the one that failed. platform.files is left
// alone, so what a patch leaves behind is still there for a later undo. The error text comes from
// the platform and the output from the RunResult.
Result Kartgrid(TestPlatform& platform, std::vector<std::string> args) {
  platform.log.clear();
  platform.standard_output.clear();
  platform.standard_error.clear();
  const RunResult run = RunInProcess(platform, RunKartgrid, std::move(args));
  ReleasePngLeftOpen();
  return {run.exit_code, WithNewlines(run.standard_output), WithNewlines(platform.standard_error)};
}

Bytes AsBytes(const std::string& text) { return {text.begin(), text.end()}; }

// Points follow 2352 bytes of file header, which end with the map's width and height, and each
// block puts 16 bytes of its own header before its points, stored row by row. Blocks count from 1,
// x and y from 0. On a 5 x 3 map, block 2's point (3, 1) is at 2352 + 31 + 16 + 5 + 3 = 2407. The
// 64-bit factor keeps the product of block and map size from overflowing an int.
size_t PointAt(int16_t width, int16_t height, int block, int x, int y) {
  return static_cast<size_t>(2352 + (block - 1) * (16 + int64_t{width} * height) + 16 +
                             int64_t{y} * width + x);
}

// The first line of a diff under the full mask FF, with width, height and length of the old and
// the new world. The length is 2352 + 14 * (16 + 5 * 3) = 2786, so a test that compares with this
// line must build its worlds with MakeWorld(5, 3, 14).
constexpr std::string_view kHead = "kartgrid-diff\t1\tFF\t5\t3\t2786\t5\t3\t2786\n";

TEST(KartgridDiff, EachEditKindIsOneLine) {
  TestPlatform platform;
  const Bytes world = MakeWorld(5, 3, 14);
  platform.files["A"] = world;
  const Result same = Kartgrid(platform, {"diff", "A", "A"});
  EXPECT_EQ(same.exit_code, 0);
  EXPECT_EQ(same.out, kHead);
  // The offsets lie at the edges of the regions: 2347 is the last byte before the width, 2352 + 31
  // + 15 the last of block 2's header, and block 14's point (4, 2) is at 2785, the last byte of
  // the world. bits is XORed in, so a nonzero value is certain to change the byte.
  const struct {
    std::string name;
    size_t offset;
    uint8_t bits;
    std::string line;  // after the first
  } kCases[] = {
      {"file header byte", 7, 0x01, "file\t7"},
      {"width's last header byte", 2347, 0x80, "file\t2347"},
      {"block header byte", 2352 + 31 + 15, 0x10, "2\theader\t15"},
      {"a point", PointAt(5, 3, 14, 4, 2), 0xFF, "14\t4\t2"},
      {"an anchor bit only", PointAt(5, 3, 2, 3, 1), 0x40, "2\t3\t1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes changed = world;
    changed[c.offset] ^= c.bits;
    platform.files["B"] = changed;
    const Result result = Kartgrid(platform, {"diff", "A", "B"});
    EXPECT_EQ(result.exit_code, 1);
    std::string expected{kHead};
    // Both bytes are looked up in the worlds, so the table does not depend on the values MakeWorld
    // puts there.
    expected += c.line + "\t" + std::string(AsView(HexByte(world[c.offset]))) + "\t" +
                std::string(AsView(HexByte(changed[c.offset]))) + "\n";
    EXPECT_EQ(result.out, expected);
    // The anchor marks alone: only the change of bit 0x40 is listed.
    const Result anchors = Kartgrid(platform, {"diff", "--mask", "40", "A", "B"});
    EXPECT_EQ(anchors.exit_code, (c.bits & 0x40) != 0 ? 1 : 0);
    // The two sides agree when the head line is the whole output and bit 0x40 is unchanged, or
    // when more follows and the bit is changed. 0xFF includes 0x40 and so counts as a change of
    // the anchor; 0x01, 0x80 and 0x10 do not.
    EXPECT_EQ(anchors.out.find('\n') + 1 == anchors.out.size(), (c.bits & 0x40) == 0);
  }
}

TEST(KartgridDiff, OptionsFormsAndWorldsOfAnotherSize) {
  TestPlatform platform;
  const Bytes world = MakeWorld(5, 3, 14);
  Bytes changed = world;
  // One change in the file header, two in block 2 and one in block 3. Block 2's points (1, 0) and
  // (4, 2) span a box from x 1, y 0 that is 4 wide and 3 high, which --stat prints as 1, 0, 4, 3
  // after the count of 2.
  changed[5] ^= 1;
  changed[PointAt(5, 3, 2, 1, 0)] ^= 0x40;
  changed[PointAt(5, 3, 2, 4, 2)] ^= 0x01;
  changed[PointAt(5, 3, 3, 0, 1)] ^= 0x02;
  platform.files["A"] = world;
  platform.files["B"] = changed;
  // Twelve whole blocks and 5 bytes of the next: 2352 + 372 + 5 = 2729. The cut falls inside block
  // 13, so this world holds neither 13 nor 14 whole.
  Bytes shorter(world.begin(), world.begin() + 2352 + 12 * 31 + 5);
  platform.files["S"] = shorter;
  Bytes wide = MakeWorld(6, 3, 14);
  platform.files["X"] = wide;
  // The area 2,0,3,3 covers x 2 to 4 and y 0 to 2. It takes in block 2's (4, 2) but not (1, 0),
  // and block 3's change at (0, 1) is outside it, hence exit code 0 for that pair of options. The
  // area 4,0,2,3 would reach x 5, one past the last column.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // after the first line
    std::string err;
  } kCases[] = {
      {{"--block", "2"}, 1, "2\t1\t0\t", ""},
      {{"--area", "2,0,3,3"}, 1, "2\t4\t2\t", ""},
      {{"--area", "2,0,3,3", "--block", "3"}, 0, "", ""},
      {{"--stat"}, 1, "file\t1\n2\t2\t1\t0\t4\t3\n3\t1\t0\t1\t1\t1\n", ""},
      {{"--format", "json", "--mask", "40"}, 1, "\"block\": 2, \"x\": 1, \"y\": 0", ""},
      {{"--area", "4,0,2,3"}, 2, "", "kartgrid: A: the area does not lie on the map\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    std::vector<std::string> args{"diff"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"A", "B"});
    const Result result = Kartgrid(platform, args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err, c.err);
    // Without a difference the head line is still printed, with nothing after it.
    if (c.exit_code == 0) {
      EXPECT_EQ(result.out.find('\n') + 1, result.out.size()) << result.out;
    }
    if (c.exit_code == 1) {
      EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    }
  }
  // The table searches for its text anywhere in the output; here everything after the head is
  // compared, so a line too many fails as well.
  const Result stat = Kartgrid(platform, {"diff", "--stat", "A", "B"});
  EXPECT_EQ(stat.out.substr(stat.out.find('\n') + 1),
            "file\t1\n2\t2\t1\t0\t4\t3\n3\t1\t0\t1\t1\t1\n");
  // Blocks held whole by one world alone are named, not compared.
  const Result cut = Kartgrid(platform, {"diff", "A", "S"});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(cut.out,
            "kartgrid-diff\t1\tFF\t5\t3\t2786\t5\t3\t2729\n13\tonly\told\n14\tonly\told\n");
  // Block 2 is whole and equal in both worlds, so a diff limited to it does not report the
  // difference in length.
  EXPECT_EQ(Kartgrid(platform, {"diff", "-b", "2", "S", "A"}).exit_code, 0);
  const Result other = Kartgrid(platform, {"diff", "A", "X"});
  EXPECT_EQ(other.exit_code, 2);
  EXPECT_EQ(other.err,
            "kartgrid: A is a map of 5 x 3 points, X of 6 x 3: worlds of another width or "
            "height are not compared\n");
  EXPECT_EQ(other.out, "");
}

TEST(KartgridPatch, DiffThenPatchGivesTheSecondAndReverseTheFirst) {
  TestPlatform platform;
  const Bytes world = MakeWorld(33, 9, 14);
  Bytes changed = world;
  // The step spreads changes over file header, block headers and points; offset 3301, for one, is
  // byte 10 of block 4's header. It goes from 2331 to 2428 and so passes over the width and height
  // at 2348 to 2351, which a patch refuses to change. Another start or step has to keep clear of
  // those four bytes too.
  for (size_t at = 3; at < changed.size(); at += 97) changed[at] = static_cast<uint8_t>(at);
  platform.files["A"] = world;
  platform.files["B"] = changed;
  const Result diff = Kartgrid(platform, {"diff", "A", "B"});
  ASSERT_EQ(diff.exit_code, 1);
  platform.files["D"] = AsBytes(diff.out);
  platform.files["W"] = world;
  // The dry run comes first, while W still is the first world, so any write by it would show in
  // the next comparison.
  EXPECT_EQ(Kartgrid(platform, {"patch", "-n", "W", "D"}).exit_code, 0);
  EXPECT_EQ(platform.files["W"], world);
  const Result patched = Kartgrid(platform, {"patch", "W", "D"});
  EXPECT_EQ(patched.exit_code, 0) << patched.err;
  EXPECT_EQ(platform.files["W"], changed);
  EXPECT_NE(patched.out.find("total: changed "), std::string::npos);
  // Reverse goes from the list's new bytes to its old ones, so it has to run while W is the second
  // world.
  const Result reversed = Kartgrid(platform, {"patch", "--reverse", "W", "D"});
  EXPECT_EQ(reversed.exit_code, 0) << reversed.err;
  EXPECT_EQ(platform.files["W"], world);
  // A list of the anchor marks alone carries them and nothing else.
  Bytes marked = world;
  // 0x41 flips the anchor bit and a low bit of one byte. The diff under mask 40 carries the first
  // alone, so after the patch the byte differs from the original by 0x40 and its low bit is as
  // before.
  marked[PointAt(33, 9, 2, 5, 5)] ^= 0x41;
  platform.files["M"] = marked;
  platform.files["D"] = AsBytes(Kartgrid(platform, {"diff", "-m", "40", "A", "M"}).out);
  EXPECT_EQ(Kartgrid(platform, {"patch", "W", "D"}).exit_code, 0);
  Bytes expected = world;
  expected[PointAt(33, 9, 2, 5, 5)] ^= 0x40;
  EXPECT_EQ(platform.files["W"], expected);
  EXPECT_EQ(Kartgrid(platform, {"undo", "W"}).exit_code, 0);
  EXPECT_EQ(platform.files["W"], world);
}

TEST(KartgridPatch, RefusesWholeNamingTheLine) {
  TestPlatform platform;
  const Bytes world = MakeWorld(5, 3, 14);
  platform.files["W"] = world;
  const std::string point = std::string(AsView(HexByte(world[PointAt(5, 3, 1, 2, 1)])));
  const std::string good = "1\t2\t1\t" + point + "\t00\n";
  // Columns count from 1 and a tab is one column, so the old byte of a line for block 1, x 2, y 2
  // starts at column 7. The long block number is 2^63 + 1, just beyond a signed 64-bit integer. A
  // line may have 256 bytes with its CR counted: 256 digits are refused as a block number, but 257
  // digits, or 256 and a CR, as too long.
  const struct {
    std::string name, list, err;
  } kCases[] = {
      {"another world's size", "kartgrid-diff\t1\tFF\t5\t3\t2787\t5\t3\t2787\n",
       "D:1:1: the list is for a world of 5 x 3 points, 2787 bytes; W is of 5 x 3 points, 2786 "
       "bytes"},
      {"not a change list", "P5 5 3 255\n", "D:1:1: not a change list of kartgrid diff"},
      {"stale line", good + "2\t0\t0\tFF\t" + "EE\n", "D:3:1: W holds "},
      {"off the map", good + "1\t5\t0\t00\t01\n", "D:3:3: the point (5, 0) lies off the map"},
      {"past the end", "1\t2\t1\t00\t01\n", ""},
      {"twice", good + good, "D:3:1: a byte that an earlier line changes already"},
      {"out of order", good + "file\t9\t00\t01\n", "D:3:1: out of order"},
      {"damaged", good + "1\t2\t2\t0\n",
       "D:3:7: the old byte is two hexadecimal digits, not \"0\""},
      {"cut", good + "1\t2\t2", "D:3:6: the line ends where the old byte should follow"},
      {"block 15", good + "15\t0\t0\t00\t01\n", "D:3:1: block 15 lies past the end of W"},
      {"a short world", "kartgrid-diff\t1\tFF\t0\t0\t9\t0\t0\t9\nfile\t9\t00\t01\n",
       "D:2:6: offset 9 lies past the end of W"},
      {"nothing", good + "1\t2\t2\t00\t00\n", "D:3:1: the line changes nothing"},
      {"one world alone", good + "14\tonly\told\n", "D:3:1: a block that one world alone holds"},
      {"the map's width", "file\t2348\t05\t06\n",
       "D:2:6: offset 2348 is the map's width, which cannot be changed, as every block would "
       "move"},
      {"the map's height", "file\t2351\t00\t01\n", "D:2:6: offset 2351 is the map's height"},
      {"a block past 2^63", "9223372036854775809\t3\t0\t03\t43\n",
       "D:2:1: a line begins with \"file\" or a block of 1 or more, not \"9223372036854775809\""},
      {"a size past 2^63", "", "D:1:24: a size is a decimal number of 0 to"},
      {"the longest line", good + std::string(256, '9') + "\n",
       "D:3:1: a line begins with \"file\" or a block of 1 or more"},
      {"a byte longer", good + std::string(257, '9') + "\n",
       "D:3:1: a line longer than any change list holds"},
      {"a byte longer by its CR", good + std::string(256, '9') + "\r\n",
       "D:3:1: a line longer than any change list holds"},
      {"the last line unended", good + "1\t2\t2\t0", "D:3:7: the old byte is two hexadecimal"},
  };
  // Lines are found in the buffer a stretch at a time, and put together
  // where a read ends within one.
  for (const size_t chunk : {SIZE_MAX, size_t{1}, size_t{5}, size_t{100}})
    for (const auto& c : kCases) {
      platform.read_chunk = chunk;
      SCOPED_TRACE(c.name + ", reads of " + std::to_string(chunk));
      std::string list = c.list.starts_with("kartgrid-diff") || c.list.starts_with("P5")
                             ? c.list
                             : std::string(kHead) + c.list;
      if (c.name == "past the end") {
        list = std::string(kHead) + good;
        // W loses its last block while the head still says 2786 bytes. The list's one change is
        // good in itself, so the refusal has to come from the size. The table gives no message for
        // this case, and just the exit code and the message's ending are checked.
        platform.files["W"].resize(2786 - 31);
      }
      // Nine bytes have the offsets 0 to 8, so the list's offset 9 is the first past the end. Such
      // a file stops before the width and height, and its list gives both as 0.
      if (c.name == "a short world") platform.files["W"].resize(9);
      if (c.name == "a size past 2^63") {
        // This size is 2^64 + 2786: cut to 64 bits it would come out as the right length and be
        // accepted.
        list = "kartgrid-diff\t1\tFF\t5\t3\t18446744073709554402\t5\t3\t2786\n";
      }
      platform.files["D"] = AsBytes(list);
      const Result result = Kartgrid(platform, {"patch", "W", "D"});
      EXPECT_EQ(result.exit_code, 1);
      if (!c.err.empty()) {
        // "kartgrid: " has 10 characters. Comparing just the start lets the table leave out the
        // rest of a long message.
        EXPECT_EQ(result.err.substr(0, 10 + c.err.size()), "kartgrid: " + c.err) << result.err;
      }
      EXPECT_NE(result.err.find("; nothing written to W\n"), std::string::npos) << result.err;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(platform.files.count("W-journal"), 0u);
      // These two cases shortened W, so it is made whole for the next one.
      if (c.name == "past the end" || c.name == "a short world") platform.files["W"] = world;
      EXPECT_EQ(platform.files["W"], world);
    }
  platform.read_chunk = SIZE_MAX;
}

TEST(KartgridAreaText, ExportThenImportChangesNoByteOfAnyValue) {
  TestPlatform platform;
  Bytes world = MakeWorld(16, 16, 14);
  for (int value = 0; value < 256; ++value) {
    // A 16 x 16 block has one point for each byte value: 0x2B, for example, goes to x 11, y 2.
    world[PointAt(16, 16, 2, value % 16, value / 16)] = static_cast<uint8_t>(value);
  }
  platform.files["W"] = world;
  Bytes cleared = world;
  // With 7 at each point, 255 of the 256 differ from the exported values, and a value the import
  // lost would leave its 7 behind.
  for (int value = 0; value < 256; ++value) cleared[PointAt(16, 16, 2, value % 16, value / 16)] = 7;
  const struct {
    std::string format, file;
    bool hex;
  } kForms[] = {{"csv", "b.csv", false},
                {"csv", "b.csv", true},
                {"json", "b.json", false},
                {"json", "b.json", true}};
  // Whole reads, and reads that end within cells, row ends and separators.
  for (const size_t chunk : {SIZE_MAX, size_t{4}, size_t{7}}) {
    platform.read_chunk = chunk;
    for (const auto& form : kForms) {
      SCOPED_TRACE(form.format + (form.hex ? " hex" : "") + ", reads of " + std::to_string(chunk));
      std::vector<std::string> hex;
      // The import is given the same switch, since a bare cell "10" is ten in decimal and sixteen
      // in hexadecimal.
      if (form.hex) hex.push_back("--hex");
      std::vector<std::string> export_args{"export", "-f", form.format, "-b", "2", "-o", form.file};
      export_args.insert(export_args.end(), hex.begin(), hex.end());
      export_args.push_back("W");
      ASSERT_EQ(Kartgrid(platform, export_args).exit_code, 0);
      std::vector<std::string> import_args{"import", "-b", "2"};
      import_args.insert(import_args.end(), hex.begin(), hex.end());
      import_args.insert(import_args.end(), {"W", form.file});
      const Result same = Kartgrid(platform, import_args);
      EXPECT_EQ(same.exit_code, 0) << same.err;
      EXPECT_EQ(same.out, "total: changed 0 bytes in 0 of 1 file\n");
      // The import before this shows that unchanged text counts as no change. Now W starts from
      // other bytes, so the values must come from the file. The import also turns W back into the
      // full world, which the next form's export needs.
      platform.files["W"] = cleared;
      EXPECT_EQ(Kartgrid(platform, import_args).exit_code, 0);
      EXPECT_EQ(platform.files["W"], world);
    }
  }
  platform.read_chunk = SIZE_MAX;
  // Standard output, an area, rows as the map lays them out.
  const Result csv =
      Kartgrid(platform, {"export", "-f", "csv", "-b", "2", "-a", "14,15,2,1", "-o", "-", "W"});
  // Row 15 holds 15 * 16 + 14 = 254 at x 14, and 255 at x 15.
  EXPECT_EQ(csv.out, "254,255\n");
  const Result json = Kartgrid(
      platform, {"export", "-f", "json", "--hex", "-b", "2", "-a", "0,0,2,2", "-o", "-", "W"});
  // The points (0, 0), (1, 0), (0, 1) and (1, 1) hold 0, 1, 16 and 17. The hexadecimal cells are
  // strings because JSON has no such numbers.
  EXPECT_EQ(json.out,
            "{\"world\": {\"width\": 16, \"height\": 16}, \"block\": 2, \"x\": 0, \"y\": 0, "
            "\"width\": 2, \"height\": 2,\n\"rows\": [\n[\"00\",\"01\"],\n[\"10\",\"11\"]\n]}\n");
}

TEST(KartgridAreaText, RefusalsNameFileLineAndColumn) {
  TestPlatform platform;
  const Bytes world = MakeWorld(5, 3, 14);
  platform.files["W"] = world;
  // This text has 99 characters with its opening bracket, so the rows begin at column 100: the
  // sign in "[1,-2]" is at 103. A change to its length moves the columns expected in the table.
  const std::string json_head =
      "{\"world\": {\"width\": 5, \"height\": 3}, \"block\": 2, \"x\": 0, \"y\": 0, "
      "\"width\": 2, \"height\": 2, \"rows\": [";
  // A bad cell is reported where it starts: 256 in "1,256" is at column 3, not at the digit that
  // makes it too large. The limits come from the 5 x 3 map, which has no room for a sixth cell, at
  // column 11, or for a fourth row.
  const struct {
    std::string file, text, err;
  } kCases[] = {
      {"a.csv", "1,2,3\n4,5\n", "a.csv:2:1: a row of 2 cells; the first row has 3"},
      {"a.csv", "1,2\r\n3,-4\n", "a.csv:2:3: a decimal cell, not a sign"},
      {"a.csv", "1,2\r3,4\n", "a.csv:1:4: a CR without its LF"},
      {"a.csv", "1,256\n", "a.csv:1:3: a cell greater than 255"},
      {"a.csv", "1,256,3\n", "a.csv:1:3: a cell greater than 255"},
      {"a.csv", "1,,3\n", "a.csv:1:3: an empty cell"},
      {"a.csv", "1.5\n", "a.csv:1:2: a comma or the line's end, not a fraction"},
      {"a.csv", "\"1\"\n", "a.csv:1:1: a decimal cell, not a quote"},
      {"a.csv", "1, 2\n", "a.csv:1:3: a decimal cell, not a space"},
      {"a.csv", "1\n\n", "a.csv:2:1: an empty line"},
      {"a.csv", "", "a.csv:1:1: no rows: the file is empty"},
      {"a.csv", "1,2,3,4,5,6\n", "a.csv:1:11: more than 5 cells in a row"},
      {"a.csv", "1\n2\n3\n4\n", "a.csv:4:1: more rows than fit on the map"},
      {"a.json", json_head + "[1,2],[3,4]]}x", "a.json:1:113: the end of the file after"},
      {"a.json", json_head + "[1,2],[3]]}", "a.json:1:108: a row of 1 cells; its width says 2"},
      {"a.json", json_head + "[1,2]]}", "a.json:1:105: the rows end after 1 of the 2"},
      {"a.json", json_head + "[1,2],[3,4],[5,6]]}", "a.json:1:111: more rows than its height"},
      {"a.json", json_head + "[1,2][3,4]]}", "a.json:1:105: ',', not the character '['"},
      {"a.json", json_head + "[1,2.0],[3,4]]}", "a.json:1:104: a fraction or exponent"},
      {"a.json", json_head + "[1,-2],[3,4]]}", "a.json:1:103: an integer, not a sign"},
      {"a.json", json_head + "[1,02],[3,4]]}", "a.json:1:103: a number with a leading zero"},
      {"a.json", json_head + "[1,300],[3,4]]}", "a.json:1:103: a number greater than 255"},
      {"a.json", "{\"world\": {\"width\": 5, \"height\": 3}, \"x\": 0",
       "a.json:1:38: the key \"block\" is missing here (found \"x\")"},
      {"a.json", "{\"world\": {\"width\": 5, \"width\": 3}",
       "a.json:1:24: the key \"width\" again"},
      {"a.json",
       "{\"world\": {\"width\": 6, \"height\": 3}, \"block\": 2, \"x\": 0, \"y\": 0, \"width\": "
       "2, \"height\": 2, \"rows\": [[1,2],[3,4]]}",
       "a.json:1:11: it records a world of 6 x 3, not W's 5 x 3"},
      {"a.json",
       "{\"world\": {\"width\": 5, \"height\": 3}, \"block\": 2, \"x\": 4, \"y\": 0, \"width\": "
       "2, \"height\": 2, \"rows\": [[1,2],[3,4]]}",
       "a.json:1:55: its 2 x 2 points at x 4, y 0 do not lie on the map of 5 x 3"},
  };
  // Cells are read from the buffer many at a time, and byte by byte where a
  // read ended: reads of a few bytes put each fault at every place of both.
  for (const size_t chunk : {SIZE_MAX, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}}) {
    platform.read_chunk = chunk;
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.err + ", reads of " + std::to_string(chunk));
      platform.files[c.file] = AsBytes(c.text);
      const Result result = Kartgrid(platform, {"import", "-b", "2", "W", c.file});
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.err.substr(0, 10 + c.err.size()), "kartgrid: " + c.err) << result.err;
      EXPECT_NE(result.err.find("; nothing written to W\n"), std::string::npos) << result.err;
      // W is not put back between cases, so a write by one of them would show here.
      EXPECT_EQ(platform.files["W"], world);
      EXPECT_EQ(platform.files.count("W-journal"), 0u);
    }
  }
  platform.read_chunk = SIZE_MAX;
  // A hex cell of any number of digits is refused at the third.
  platform.files["h.json"] = AsBytes(json_head.substr(0, 99) + "[\"0" + std::string(40, 'F') +
                                     "\",\"01\"],[\"02\",\"03\"]]}");
  // The first cell has 41 digits; column 101 is its opening quote, just after the row's bracket at
  // 100.
  const Result digits = Kartgrid(platform, {"import", "--hex", "W", "h.json"});
  EXPECT_EQ(digits.exit_code, 1);
  EXPECT_EQ(digits.err.substr(0, 63),
            "kartgrid: h.json:1:101: a cell of one or two hexadecimal digits");
  // One column of two rows placed at x 4, y 1 covers (4, 1) and (4, 2), the lower right edge of
  // the map, so it just fits. A CR followed by LF ends a row, while a lone CR is refused.
  platform.files["a.csv"] = AsBytes("1\r\n2\r\n");
  const Result placed =
      Kartgrid(platform, {"import", "-n", "-b", "3", "--at", "4,1", "W", "a.csv"});
  EXPECT_EQ(placed.exit_code, 0) << placed.err;
  // A JSON file records its block, but a CSV file has nowhere to do so, and without -b the import
  // cannot tell where the cells belong.
  EXPECT_EQ(Kartgrid(platform, {"import", "W", "a.csv"}).err.substr(0, 44),
            "kartgrid: a.csv: a CSV file records no block");
}

// Each file operation of a patch and of an import of CSV failed in turn: the
// run names the file, and the world is as it was or its undo gives it back.
TEST(KartgridAreaText, EveryFailedOperationLeavesTheWorldOrItsUndo) {
  TestPlatform clean;
  const Bytes world = MakeWorld(8, 4, 14);
  Bytes changed = world;
  // XOR with 0x21 changes whatever byte is there, so each offset visited gives the list a line.
  // The step goes from 2342 to 2395, again clear of the width and height.
  for (size_t at = 10; at < changed.size(); at += 53) changed[at] ^= 0x21;
  clean.files["A"] = world;
  clean.files["B"] = changed;
  clean.files["D"] = AsBytes(Kartgrid(clean, {"diff", "A", "B"}).out);
  clean.files["c.csv"] = AsBytes("1,2,3\n4,5,6\n");
  clean.files.erase("B");
  clean.files.erase("A");
  clean.files["W"] = world;
  const std::vector<std::vector<std::string>> kRuns = {{"patch", "W", "D"},
                                                       {"import", "-b", "2", "W", "c.csv"}};
  for (const auto& args : kRuns) {
    // An undisturbed run on a copy counts the operations. Each failing run then starts from its
    // own copy of clean, since a failure can leave W half written.
    TestPlatform counted = clean;
    ASSERT_EQ(Kartgrid(counted, args).exit_code, 0) << counted.standard_error;
    const size_t ops = counted.log.size();
    for (size_t op = 0; op < ops; ++op) {
      SCOPED_TRACE(args[0] + " op " + std::to_string(op));
      TestPlatform platform = clean;
      platform.fail_at = static_cast<int>(op);
      platform.failure = {Failure::kError, 162};
      const Result result = Kartgrid(platform, args);
      // Up to the failure the run does the same operations as the counted one, so the entry at
      // index op is the operation that failed.
      const LoggedOp& failed = platform.log.at(op);
      // A world that cannot be mapped is written a run at a time.
      if ((failed.op == FileOp::kClose && failed.name == args.back()) ||
          failed.op == FileOp::kMapView) {
        // The other failure a run survives is closing the list or CSV file, which is named last in
        // args and has been read by then.
        EXPECT_EQ(result.exit_code, 0) << result.err;
      } else {
        EXPECT_EQ(result.exit_code, 2) << FileOpName(failed.op) << " " << failed.name;
        EXPECT_NE(result.err.find(failed.name + ": input/output error"), std::string::npos)
            << result.err;
      }
      if (platform.files["W"] != world) {
        // The failure is switched off first, or it could strike the undo as well. A run that
        // failed before changing W needs no undo.
        platform.fail_at = -1;
        EXPECT_EQ(Kartgrid(platform, {"undo", "W"}).exit_code, 0) << platform.standard_error;
      }
      EXPECT_EQ(platform.files["W"], world);
    }
  }
}

}  // namespace
