// kartgrid in-process: the views' colours, each picture form's pixels, the
// record, the command line, and whole runs over the in-memory platform with
// names, refusals and every file operation failed in turn.
#include "kartgrid/kartgrid.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kartgrid/arguments.h"
#include "kartgrid/picture_file.h"
#include "kartgrid/picture_record.h"
#include "kartgrid/pictures/pixels.h"
#include "kartgrid/view/base64.h"
#include "kartgrid/view/html_text.h"
#include "tests/message_lines.h"
#include "tests/png_left_open.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"

namespace {

// What one in-process run left behind. The exit code and `out` come from the runner's result,
// `err` from the platform that was passed in.
struct KartgridResult {
  int exit_code;
  std::string out, err;
};

// Runs the program on the given platform and collects what it printed. The platform's files and
// its failure settings stay as they are, so several calls on one platform work on the same files:
// an export can make the picture that a later import reads.
KartgridResult Kartgrid(TestPlatform& platform, std::vector<std::string> args) {
  // The log must start empty for each run: the failure tests take its size as the number of
  // operations of one run, and an index in it as the place of one operation.
  platform.log.clear();
  platform.standard_output.clear();
  platform.standard_error.clear();
  const RunResult run = RunInProcess(platform, RunKartgrid, std::move(args));
  ReleasePngLeftOpen();
  return {run.exit_code, WithNewlines(run.standard_output), WithNewlines(platform.standard_error)};
}

Bytes AsBytes(const std::string& text) { return {text.begin(), text.end()}; }

// Offset of a block's first map byte, with blocks counted from 1: a 2352-byte file header, then
// for each block 16 bytes and width x height map bytes. For 5 x 3 and block 2 that is 2352 + 1 *
// (16 + 15) + 16 = 2399. The product is widened to 64 bits because several blocks of 32767 x 32767
// exceed 32 bits.
int64_t DataStart(int16_t width, int16_t height, int block) {
  return 2352 + (block - 1) * (16 + int64_t{width} * height) + 16;
}

// Turns each of the 256 bytes into its colour and back. Getting the same byte again proves that no
// two bytes share a colour in the view.
TEST(KartgridPixels, EachByteHasAColourOfItsOwnInTheAnchorsView) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const Rgb colour = AnchorsViewColour(static_cast<uint8_t>(byte));
    EXPECT_EQ(ByteOfColour(colour.r, colour.g, colour.b), byte);
    const bool gray = colour.r == colour.g && colour.g == colour.b;
    // Bit 0x40 decides whether a byte is shown in gray: 0x00 to 0x3F and 0x80 to 0xBF are, the
    // other half of the range gets a real colour.
    EXPECT_EQ(gray, (byte & 0x40) == 0);
    // A gray of three equal channels also stands for its own byte, even where the view shows that
    // byte in colour. So 0x41 is read from (65, 65, 65) as well as from (255, 1, 1), and
    // ByteOfColour serves plain gray pictures and the anchors view alike.
    EXPECT_EQ(ByteOfColour(static_cast<uint8_t>(byte), static_cast<uint8_t>(byte),
                           static_cast<uint8_t>(byte)),
              byte);
  }
  // Near the view's colours, but none of them.
  EXPECT_EQ(ByteOfColour(255, 128, 128), -1);
  EXPECT_EQ(ByteOfColour(254, 0, 0), -1);
  // The match is exact, with no rounding to the nearest colour: (255, 1, 1) is read as 0x41, but
  // one step less in blue gives -1.
  EXPECT_EQ(ByteOfColour(255, 1, 0), -1);
}

// Each case is either accepted, with `bytes` filled and `reason` empty, or refused, with the full
// text of the reason. The empty reason is what tells the two apart in the loop below.
TEST(KartgridPixels, FormsGiveTheirBytesOrTheReason) {
  using Form = PixelFormat::Form;
  // A palette of three entries, one for each outcome: entry 0 is byte 9, entry 1 is transparent
  // with alpha 128, and entry 2 has the colour #010203, which stands for no byte. Index 3 is then
  // the first one past the palette.
  PixelFormat palette;
  palette.form = Form::kPalette;
  palette.palette_size = 3;
  // The fill comes first, as it would wipe out the entries set after it. Entry 2 keeps this value
  // and is refused by its colour.
  palette.entry_byte.fill(PixelFormat::kNotOurs);
  palette.entry_byte[0] = 9;
  palette.entry_byte[1] = PixelFormat::kTransparent;
  palette.entry_alpha[1] = 128;
  palette.entry_colour[2] = {1, 2, 3};
  // Of the raw samples 6 and 7 in its case, the second equals the transparent value, so one such
  // pixel is enough to refuse the picture.
  PixelFormat gray_trns;
  gray_trns.has_transparent_value = true;
  gray_trns.transparent_value = {7, 0, 0};
  const auto format = [](Form form, int depth) {
    PixelFormat f;
    f.form = form;
    f.bit_depth = depth;
    return f;
  };
  // Samples of fewer than 8 bits lie one to a raw byte and are stretched to 0 to 255: a 2-bit 1
  // becomes 85, a 4-bit 1 becomes 17. A 16-bit sample must be a multiple of 257: 0x1212 is 18 *
  // 257 and gives 0x12, while 0x1213, or 4627, would lose its low byte and is refused.
  const struct {
    std::string name;
    PixelFormat format;
    Bytes raw;
    Bytes bytes;         // when accepted
    std::string reason;  // when refused
  } kCases[] = {
      {"gray 1", format(Form::kGray, 1), {0, 1}, {0, 255}, ""},
      {"gray 2", format(Form::kGray, 2), {0, 1, 2, 3}, {0, 85, 170, 255}, ""},
      {"gray 4", format(Form::kGray, 4), {1, 15}, {17, 255}, ""},
      {"gray 16", format(Form::kGray, 16), {0x12, 0x12, 0xFF, 0xFF}, {0x12, 0xFF}, ""},
      {"gray 16 off",
       format(Form::kGray, 16),
       {0x12, 0x13},
       {},
       "16-bit gray 4627 is no 8-bit value (a multiple of 257): export it with 8 bits per "
       "channel"},
      {"gray alpha",
       format(Form::kGrayAlpha, 8),
       {5, 255, 6, 254},
       {},
       "transparent (alpha 254 of 255)"
       ": flatten the picture (remove its transparency) and save it again"},
      {"gray tRNS",
       gray_trns,
       {6, 7},
       {},
       "transparent (the colour the picture marks as transparent)"
       ": flatten the picture (remove its transparency) and save it again"},
      {"rgb", format(Form::kRgb, 8), {3, 3, 3, 255, 1, 1}, {3, 0x41}, ""},
      {"rgb colour",
       format(Form::kRgb, 8),
       {3, 3, 4},
       {},
       "colour #030304 is neither a gray nor a colour of the anchors view"},
      {"rgba 16", format(Form::kRgba, 16), {1, 1, 1, 1, 1, 1, 255, 255}, {1}, ""},
      {"rgba 16 transparent",
       format(Form::kRgba, 16),
       {1, 1, 1, 1, 1, 1, 255, 0},
       {},
       "transparent (alpha 65280 of 65535)"
       ": flatten the picture (remove its transparency) and save it again"},
      {"palette", palette, {0, 0}, {9, 9}, ""},
      {"palette transparent",
       palette,
       {1},
       {},
       "transparent (palette entry 1, alpha 128)"
       ": flatten the picture (remove its transparency) and save it again"},
      {"palette colour",
       palette,
       {2},
       {},
       "colour #010203 (palette entry 2) is neither a gray nor a colour of the anchors view"},
      {"palette index", palette, {3}, {}, "palette index 3, but the palette has 3 colours"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // BytesOfPixels gets its pixel count from the size of the output. An accepted case has one
    // expected byte for each pixel; a refused one has none, so its raw size is divided by the
    // bytes of a single pixel, as 4 raw bytes of 8-bit gray with alpha make 2 pixels.
    const size_t pixels =
        c.reason.empty() ? c.bytes.size() : c.raw.size() / RawRowBytes(c.format, 1);
    Bytes bytes(pixels);
    PixelFault fault{};
    const bool accepted = BytesOfPixels(c.format, c.raw, bytes, fault);
    EXPECT_EQ(accepted, c.reason.empty());
    if (accepted) {
      EXPECT_EQ(bytes, c.bytes);
    } else {
      // The fault holds what went wrong as data, and the text is built from it together with the
      // format, so both must be the ones of the refused call.
      ShortText text;
      DescribeFault(text, c.format, fault);
      EXPECT_EQ(text.view(), c.reason);
    }
  }
}

TEST(KartgridRecord, ReadsBackWhatItWritesAndNothingElse) {
  // The largest world width and the last block, with an area that ends exactly at the world's
  // edges: 3 + 32764 = 32767 across and 2 + 4 = 6 down.
  PictureRecord record{32767, 6, 14, {3, 2, 32764, 4}};
  ShortText text;
  AddPictureRecord(text, record);
  EXPECT_EQ(text.view(), "world=32767x6 block=14 area=3,2,32764,4");
  PictureRecord read;
  ASSERT_TRUE(ReadPictureRecord(text.view(), read));
  EXPECT_EQ(read.world_width, 32767);
  EXPECT_EQ(read.block, 14);
  EXPECT_EQ(read.area.width, 32764);
  // The reader takes the written form and nothing near it: blocks 0 and 15 lie just outside 1 to
  // 14, a zero width of the world or the area is refused, and so are a missing number, a doubled
  // space and a space at the end.
  for (const std::string_view bad :
       {"world=24x6 block=0 area=0,0,24,6", "world=24x6 block=15 area=0,0,24,6",
        "world=0x6 block=2 area=0,0,24,6", "world=24x6 block=2 area=0,0,24,6 ",
        "world=24x6 block=2 area=0,0,24", "world=24x6 block=2 area=0,0,0,6",
        "world=24x6  block=2 area=0,0,24,6", "world=24 block=2 area=0,0,24,6", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ReadPictureRecord(bad, read));
  }
}

TEST(KartgridArguments, OptionsValuesAndOperands) {
  // The cases name these options by their index here. A short letter of 0 means that the option
  // has a long name only, and Value::kNone that it takes no value.
  constexpr Option kSpecs[] = {{'n', "dry-run", Value::kNone, ""},
                               {'o', "output", Value::kPath, "", "OUT"},
                               {0, "at", Value::kPoint, ""}};
  // In -noOUT the flag n is read first, then o takes the rest of the word as its value. An option
  // that needs a value takes the next word even if it looks like an option, so -o -n gives 1=-n.
  // After -- each word is an operand, and a lone - is one too. A flag given a value with = counts
  // as unknown.
  const struct {
    std::vector<const char*> args;
    std::string seen;  // option index=value or the operand, in turn
  } kCases[] = {
      {{"x", "-n", "W", "--at", "1,2"}, "0= W 2=1,2"},
      {{"x", "-noOUT", "--at=3,4"}, "0= 1=OUT 2=3,4"},
      {{"x", "-o", "-n", "--", "-W"}, "1=-n -W"},
      {{"x", "-", "--dry-run"}, "- 0="},
      {{"x", "-q"}, "unknown:-q"},
      {{"x", "--dry-run=1"}, "unknown:--dry-run=1"},
      {{"x", "W", "-o"}, "W missing:-o"},
      {{"x", "--at"}, "missing:--at"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seen);
    ArgumentReader reader{c.args, kSpecs};
    std::string seen;
    // The reader keeps its place between calls, so each call hands out the next option or operand
    // until kEnd.
    for (Argument arg = NextArgument(reader); arg.kind != Argument::Kind::kEnd;
         arg = NextArgument(reader)) {
      if (!seen.empty()) seen += " ";
      if (arg.kind == Argument::Kind::kOption) {
        seen += std::to_string(arg.option) + "=" + std::string(arg.value);
      } else if (arg.kind == Argument::Kind::kOperand) {
        seen += arg.value;
      } else {
        seen += (arg.kind == Argument::Kind::kUnknownOption ? "unknown:" : "missing:") +
                std::string(arg.text);
        // Leaves the loop at the first error, so a case with an error ends its expected text
        // there.
        break;
      }
    }
    EXPECT_EQ(seen, c.seen);
  }
  // The array's size sets how many numbers the text must hold: one or three are refused for an
  // array of two. The numbers are stored in 32 bits but must fit 16 bits, so 32767 is read and
  // 32768 is not.
  int32_t numbers[2] = {};
  EXPECT_TRUE(ReadNumbers("-32768,32767", numbers));
  EXPECT_EQ(numbers[0], -32768);
  for (const std::string_view bad : {"1", "1,2,3", "1,,2", "32768,0", "1, 2", "a,1"}) {
    EXPECT_FALSE(ReadNumbers(bad, numbers)) << bad;
  }
}

TEST(KartgridExport, NamesPicturesAndSkipsBlocksPastTheEnd) {
  TestPlatform platform;
  Bytes world = MakeWorld(5, 3, 3);
  // A whole file would have 2352 + 3 * 31 = 2445 bytes. With 2444, block 3 begins inside the file
  // but lacks its last byte, and must be treated like the blocks that are not there at all.
  world.resize(world.size() - 1);  // block 3 cut by one byte
  platform.files["W"] = world;
  // Without --block each block is exported, and those that are not whole are named on standard
  // error without making the run fail. The same block asked for by its number, further down, ends
  // the run with 1.
  KartgridResult all = Kartgrid(platform, {"export", "-o", "out", "W"});
  EXPECT_EQ(all.exit_code, 0);
  EXPECT_EQ(all.out,
            "out/BEREI_01.PNG: block 1, 5 x 3 points from x 0, y 0\n"
            "out/BEREI_02.PNG: block 2, 5 x 3 points from x 0, y 0\n");
  std::string skipped;
  for (int block = 3; block <= 14; ++block) {
    skipped += "kartgrid: W: block " + std::to_string(block) +
               " lies past the end of the file (2444 bytes); skipped\n";
  }
  EXPECT_EQ(all.err, skipped);
  EXPECT_TRUE(platform.files.contains("out/BEREI_02.PNG"));

  const KartgridResult one = Kartgrid(
      platform, {"export", "--block=2", "--format", "pgm", "-a", "1,1,3,2", "-o", "a.pgm", "W"});
  EXPECT_EQ(one.exit_code, 0);
  EXPECT_EQ(one.out, "a.pgm: block 2, 3 x 2 points from x 1, y 1\n");
  const std::string pgm = AsText(platform.files["a.pgm"]);
  // Block 2 starts at 2399. The area 1,1,3,2 takes columns 1 to 3 of rows 1 and 2 on a map 5 wide,
  // which are offsets 6 to 8 (1 * 5 + 1) and 11 to 13 (2 * 5 + 1).
  const auto data = static_cast<ptrdiff_t>(DataStart(5, 3, 2));
  const std::string rows = AsText(Bytes(world.begin() + data + 6, world.begin() + data + 9)) +
                           AsText(Bytes(world.begin() + data + 11, world.begin() + data + 14));
  // The record travels as a comment line in the PGM header, which is how an import can place the
  // picture without help from its name.
  EXPECT_EQ(pgm, "P5\n# kartgrid world=5x3 block=2 area=1,1,3,2\n3 2\n255\n" + rows);

  const KartgridResult past = Kartgrid(platform, {"export", "-b", "3", "-o", "b.png", "W"});
  EXPECT_EQ(past.exit_code, 1);
  EXPECT_EQ(past.err,
            "kartgrid: W: block 3 lies past the end of the file (2444 bytes); nothing written\n");
  EXPECT_FALSE(platform.files.contains("b.png"));
}

// Exit code 1 goes with a readable world that cannot give the picture asked for, and 2 with a bad
// command line, a file too short to be a world, or a file that cannot be created. A length of 2360
// holds the file header and 8 bytes more, less than the 16 that precede a block's map bytes.
TEST(KartgridExport, RefusesWhatHasNoPicture) {
  const struct {
    int16_t width, height;
    int64_t length;  // cut to this many bytes, or whole
    std::vector<std::string> options;
    int exit_code;
    std::string message;
  } kCases[] = {
      {0, 5, -1, {}, 1, "kartgrid: W: a map of 0 x 5 points has no picture; nothing written\n"},
      {-3, 2, -1, {}, 1, "kartgrid: W: a map of -3 x 2 points has no picture; nothing written\n"},
      {5,
       3,
       -1,
       {"--area", "3,0,3,1"},
       1,
       "kartgrid: W: the area 3,0,3,1 does not lie on the map of 5 x 3; nothing written\n"},
      {5,
       3,
       -1,
       {"--area", "0,0,0,1"},
       1,
       "kartgrid: W: the area 0,0,0,1 does not lie on the map of 5 x 3; nothing written\n"},
      {5,
       3,
       2000,
       {},
       2,
       "kartgrid: W: 2000 bytes, shorter than a world's 2352-byte file header\n"},
      {5, 3, 2360, {}, 1, "kartgrid: W: the file ends before its first block; nothing written\n"},
      {5,
       3,
       -1,
       {"--view", "anchors", "-f", "pgm"},
       2,
       "kartgrid: the anchors view is a PNG with a palette; PGM holds gray only\n"},
      {5, 3, -1, {"-b", "15"}, 2, "kartgrid: a block is 1 to 14, or all: 15\n"},
      // A picture is never written over its world.
      {5, 3, -1, {"-b", "1", "-o", "W"}, 2, "kartgrid: cannot create W: access denied\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    TestPlatform platform;
    Bytes world = MakeWorld(c.width, c.height, 14);
    // A length of -1 leaves the world whole, with its 14 blocks.
    if (c.length >= 0) world.resize(static_cast<size_t>(c.length));
    platform.files["W"] = world;
    std::vector<std::string> args{"export"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("W");
    const KartgridResult result = Kartgrid(platform, args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    // Only the first line is compared, since a usage error prints the usage after it, and a wrong
    // option is not repeated there.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), c.message);
    EXPECT_EQ(result.out, "");
    // Counted before the lookup below, because operator[] would add an empty W if it were missing.
    // One file means that no picture was created, not even an empty one.
    EXPECT_EQ(platform.files.size(), 1u);
    EXPECT_EQ(platform.files["W"], world);
  }
}

// Every file operation of an export, of a dry run and of an import that
// changes bytes, failed in turn: each run ends with 2 and names the file that
// failed (a file only read has nothing to lose at its close), and the world
// holds its old bytes, or, when the write had begun, `kartgrid undo` gives
// them back.
TEST(KartgridFailures, EveryFailedOperationEndsWithItsFileNamed) {
  // The starting state that each run below gets a copy of: the world W, and V.PNG, a picture of
  // block 2 taken from a world that differs from W, so that importing it has bytes to write.
  TestPlatform clean;
  const Bytes world = MakeWorld(40, 30, 2);
  Bytes other = world;
  // Bytes 17 and 18 are neighbours and 400 lies far from them, so the import has two separate
  // stretches to change. Flipping a bit makes sure that each byte differs, whatever value it had.
  for (const int64_t at : {17, 18, 400}) other[static_cast<size_t>(DataStart(40, 30, 2) + at)] ^= 1;
  clean.files["V"] = other;
  ASSERT_EQ(Kartgrid(clean, {"export", "-b", "2", "-o", "V.PNG", "V"}).exit_code, 0);
  clean.files.erase("V");
  clean.files["W"] = world;
  const std::vector<std::vector<std::string>> kRuns = {
      {"export", "-b", "2", "W"}, {"import", "-n", "W", "V.PNG"}, {"import", "W", "V.PNG"}};
  for (const auto& args : kRuns) {
    // A run without failures on a copy shows how many operations there are. Up to the one that
    // fails, the runs below do the same operations in the same order, so its log is the list of
    // places to fail.
    TestPlatform counted = clean;
    ASSERT_EQ(Kartgrid(counted, args).exit_code, 0) << counted.standard_error;
    const size_t ops = counted.log.size();
    for (size_t op = 0; op < ops; ++op) {
      SCOPED_TRACE(args[0] + " " + args[1] + " op " + std::to_string(op));
      TestPlatform platform = clean;
      platform.fail_at = static_cast<int>(op);
      platform.failure = {Failure::kError, 162};
      const KartgridResult result = Kartgrid(platform, args);
      // The log holds the failed operation too, at the index given to fail_at. The checked at()
      // reports a run that ended before it got there, where [] would read past the end.
      const LoggedOp& failed = platform.log.at(op);
      // W is only read by an export and by a dry run, which has -n as its second word; the real
      // import writes to it. V.PNG is only read, and a file with another name, such as the
      // exported picture, counts as written.
      const bool only_read =
          failed.name == "W" ? args[1] == "-n" || args[0] == "export" : failed.name == "V.PNG";
      // A world that cannot be mapped is written a run at a time.
      if ((failed.op == FileOp::kClose && only_read) || failed.op == FileOp::kMapView) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        continue;
      }
      EXPECT_EQ(result.exit_code, 2) << FileOpName(failed.op) << " " << failed.name;
      EXPECT_NE(result.err.find("kartgrid: cannot "), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(failed.name + ": input/output error"), std::string::npos)
          << result.err;
      // The undo works on the files just as the failed import left them. The failure is switched
      // off first, as its index could otherwise hit an operation of the undo, whose log starts
      // again from 0.
      if (platform.files["W"] != world) {
        platform.fail_at = -1;
        EXPECT_EQ(Kartgrid(platform, {"undo", "W"}).exit_code, 0) << platform.standard_error;
      }
      // Checked for each failure, with or without an undo before it: in the end W has its old
      // bytes.
      EXPECT_EQ(platform.files["W"], world);
    }
  }
}

// A signal at each file operation of the same runs ends each with 130 or
// 143 and "interrupted"; the world holds its old bytes, or gets them back
// by `kartgrid undo` once the write had begun. A signal while the files of
// a finished run are closed lets it end as usual.
TEST(KartgridFailures, ASignalAtEveryOperationEndsTheRun) {
  TestPlatform clean;
  const Bytes world = MakeWorld(40, 30, 2);
  Bytes other = world;
  // One changed byte is enough to make the import write to W.
  other[static_cast<size_t>(DataStart(40, 30, 2) + 17)] ^= 1;
  clean.files["V"] = other;
  ASSERT_EQ(Kartgrid(clean, {"export", "-b", "2", "-o", "V.PNG", "V"}).exit_code, 0);
  clean.files.erase("V");
  clean.files["W"] = world;
  const std::vector<std::vector<std::string>> kRuns = {{"export", "-b", "2", "W"},
                                                       {"import", "W", "V.PNG"}};
  for (const auto& args : kRuns) {
    TestPlatform counted = clean;
    ASSERT_EQ(Kartgrid(counted, args).exit_code, 0);
    for (size_t op = 0; op < counted.log.size(); ++op) {
      // Each place is tried with both kinds of signal, as they end the run with different codes:
      // 130 for the user's break, 143 for the other.
      for (const bool user_break : {false, true}) {
        SCOPED_TRACE(args[0] + " op " + std::to_string(op) + (user_break ? " break" : " term"));
        TestPlatform platform = clean;
        (user_break ? platform.user_break_at_op : platform.interruption_at_op) =
            static_cast<int>(op);
        const KartgridResult result = Kartgrid(platform, args);
        // True if this operation and those after it in the undisturbed run are closes. If a log
        // ended in write, close, close, a signal at either close would come too late to stop
        // anything, while one at the write would still end the run.
        const bool finished =
            std::all_of(counted.log.begin() + static_cast<ptrdiff_t>(op), counted.log.end(),
                        [](const LoggedOp& logged) { return logged.op == FileOp::kClose; });
        if (finished) {
          EXPECT_EQ(result.exit_code, 0) << result.err;
          EXPECT_EQ(result.out, WithNewlines(counted.standard_output));
        } else {
          EXPECT_EQ(result.exit_code, user_break ? 130 : 143);
          EXPECT_EQ(result.err.rfind("kartgrid: interrupted", 0), 0u) << result.err;
          // A stopped run prints no report, so nobody can take a part of one for the whole.
          EXPECT_EQ(result.out, "");
        }
        if (platform.files["W"] != world) {
          EXPECT_EQ(Kartgrid(platform, {"undo", "W"}).exit_code, 0) << platform.standard_error;
        }
        EXPECT_EQ(platform.files["W"], world);
      }
    }
  }
}

// A chunk with its CRC, as the PNG format frames it.
Bytes Chunk(const std::string& type, const Bytes& data) {
  // 12 bytes frame the data: 4 for its length, 4 for the type and 4 for the CRC. The type must
  // have exactly four letters, since the data is copied in from offset 8.
  Bytes chunk(12 + data.size());
  const auto put32 = [&chunk](size_t at, uint32_t value) {
    // PNG stores numbers with the high byte first: i = 0 takes the top 8 bits with a shift of 24.
    // A length of 8 becomes 00 00 00 08.
    for (size_t i = 0; i < 4; ++i) chunk[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  put32(0, static_cast<uint32_t>(data.size()));
  std::copy(type.begin(), type.end(), chunk.begin() + 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  // The CRC covers the type and the data but not the length, so it starts at offset 4 and runs
  // over 4 bytes more than the data has.
  const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(4 + data.size()));
  put32(8 + data.size(), static_cast<uint32_t>(crc));
  return chunk;
}

TEST(KartgridImport, PlacesPicturesAndRefusesWhatDoesNotFit) {
  TestPlatform platform;
  const Bytes world = MakeWorld(5, 3, 14);
  platform.files["W"] = world;
  ASSERT_EQ(Kartgrid(platform, {"export", "-b", "2", "W"}).exit_code, 0);
  ASSERT_EQ(
      Kartgrid(platform, {"export", "-b", "4", "-a", "1,1,3,2", "-o", "area.png", "W"}).exit_code,
      0);
  const Bytes png = platform.files["BEREI_02.PNG"];
  // Block 2 of another world of the same size, which changes bytes, and
  // block 5 cut inside its image data: read once, the cut is found only
  // after block 2 was compared, and still nothing is reported but it.
  Bytes other = world;
  // Flips the whole first byte of block 2, so this picture differs from W in one point.
  other[static_cast<size_t>(DataStart(5, 3, 2))] ^= 0xFF;
  platform.files["V"] = other;
  ASSERT_EQ(Kartgrid(platform, {"export", "-b", "2", "-o", "changed/BEREI_02.PNG", "V"}).exit_code,
            0);
  ASSERT_EQ(Kartgrid(platform, {"export", "-b", "5", "-o", "cut/BEREI_05.PNG", "W"}).exit_code, 0);
  platform.files["cut/BEREI_05.PNG"].resize(100);
  // An acTL chunk right after IHDR makes an animation of it.
  Bytes animated(png.begin(), png.begin() + 33);
  // The first 33 bytes are the 8-byte signature and the IHDR chunk with its 13 data bytes and 12
  // bytes of framing. The acTL data is two 32-bit numbers, one frame and zero plays; its CRC is
  // right, so only the chunk's presence can be the reason for the refusal.
  const Bytes actl = Chunk("acTL", {0, 0, 0, 1, 0, 0, 0, 0});
  animated.insert(animated.end(), actl.begin(), actl.end());
  animated.insert(animated.end(), png.begin() + 33, png.end());
  platform.files["anim.png"] = animated;
  // 2352 + 2 * 31 + 16 = 2430, and block 3's map is the 15 bytes from there. The PGM pictures
  // below are made by hand from them and carry no record, so only a name or an option can tell
  // their block.
  const auto data = static_cast<size_t>(DataStart(5, 3, 3));
  std::string block3(world.begin() + static_cast<ptrdiff_t>(data),
                     world.begin() + static_cast<ptrdiff_t>(data + 15));
  std::string plain = "P2\n5 3 255\n";
  // The cast comes first because char may be signed: a byte of 200 would otherwise be written as
  // -56, which is no PGM sample.
  for (const char c : block3) plain += std::to_string(static_cast<uint8_t>(c)) + " ";
  platform.files["BEREI_03.PGM"] = AsBytes(plain + "\n");
  // The same rows as raw bytes, under a name in lower case. That it clashes with BEREI_03.PGM in
  // the first case shows that letter case does not matter in such names.
  platform.files["berei_03.pgm"] = AsBytes("P5 5 3 255\n" + block3);
  platform.files["long/BEREI_03.PGM"] = AsBytes("P5 5 3 255\n" + block3 + "x");
  // A maxval above 255 takes two bytes for each sample, hence the rows twice. The size fits, and
  // the maxval alone is refused.
  platform.files["maxval.pgm"] = AsBytes("P5 5 3 4095\n" + block3 + block3);
  // The fourth sample, 256, is above the maxval. Counted from 0 it is pixel x 3 of row 0, and it
  // is reported before the missing samples after it matter.
  platform.files["big/BEREI_03.PGM"] = AsBytes("P2 5 3 255\n1 2 3 256");
  platform.files["gif.png"] = AsBytes("GIF89a and more");
  platform.files["small.pgm"] = AsBytes("P5 4 3 255\n" + block3.substr(0, 12));
  platform.files["BEREI_15.PGM"] = AsBytes("P5 5 3 255\n" + block3);

  // `err` is the start of what is printed, and empty if the pictures are accepted. One refused
  // picture is enough to refuse the whole import, even with good ones beside it. At --at 3,1 the
  // area of width 3 would end at x 6 on a map 5 wide.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  } kCases[] = {
      {{"BEREI_02.PNG", "BEREI_03.PGM", "berei_03.pgm"},
       1,
       "kartgrid: berei_03.pgm: its rows of block 3 are also those of BEREI_03.PGM (import such "
       "pictures one at a time)\n"
       "kartgrid: 1 picture refused; nothing written to W\n"},
      {{"BEREI_03.PGM", "area.png", "BEREI_02.PNG"}, 0, ""},
      {{"--at", "1,1", "area.png"}, 0, ""},
      {{"--at", "3,1", "area.png"},
       1,
       "kartgrid: area.png: its 3 x 2 points at x 3, y 1 do not lie on the map of 5 x 3\n"},
      {{"anim.png"},
       1,
       "kartgrid: anim.png: an animated PNG (acTL chunk): only a still picture is imported\n"},
      {{"long/BEREI_03.PGM"},
       1,
       "kartgrid: long/BEREI_03.PGM: more bytes follow the picture's last row\n"},
      {{"maxval.pgm"},
       1,
       "kartgrid: maxval.pgm: a PGM maxval of 4095, not 255: export it with 8 "
       "bits per channel\n"},
      {{"big/BEREI_03.PGM"},
       1,
       "kartgrid: big/BEREI_03.PGM: pixel x 3, y 0: a P2 sample is greater than its maxval 255\n"},
      {{"gif.png"},
       1,
       "kartgrid: gif.png: neither a PNG nor a PGM picture (its first bytes say so)\n"},
      {{"small.pgm"},
       1,
       "kartgrid: small.pgm: no record of its block, and no name BEREI_01.PNG to "
       "BEREI_14.PNG (or .PGM) that gives one: name its block with --block N\n"},
      {{"BEREI_15.PGM"},
       1,
       "kartgrid: BEREI_15.PGM: no record of its block, and no name "
       "BEREI_01.PNG to BEREI_14.PNG (or .PGM) that gives one: name its block with --block N\n"},
      {{"none.png"}, 2, "kartgrid: cannot open none.png: no such file; nothing written to W\n"},
      {{"cut/BEREI_05.PNG", "changed/BEREI_02.PNG"},
       1,
       "kartgrid: cut/BEREI_05.PNG: the file ends early (cut)\n"
       "kartgrid: 1 picture refused; nothing written to W\n"},
      {{"changed/BEREI_02.PNG"}, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.back());
    // Each case is a dry run, so the cases share one platform and one unchanged world and do not
    // depend on their order.
    std::vector<std::string> args{"import", "-n", "W"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const KartgridResult result = Kartgrid(platform, args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    if (c.exit_code == 0) {
      EXPECT_EQ(result.err, "");
      EXPECT_NE(result.out.find("total: would change "), std::string::npos) << result.out;
    } else {
      EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(platform.files["W"], world);
  }
  // The area put two columns off: the bytes there differ.
  const KartgridResult moved = Kartgrid(platform, {"import", "-n", "--at", "0,1", "W", "area.png"});
  EXPECT_EQ(moved.exit_code, 0);
  EXPECT_NE(moved.out.find("would change"), std::string::npos);
  // The looser search above would also match a run that found no difference, so that text is ruled
  // out here. The place given with --at has taken precedence over the one in the picture's record.
  EXPECT_EQ(moved.out.find("would change 0 bytes"), std::string::npos) << moved.out;
}

// Pictures read in pieces of one byte, as a pipe may give them, read the same.
TEST(KartgridImport, ReadsInAnyPieces) {
  TestPlatform platform;
  platform.files["W"] = MakeWorld(33, 9, 14);
  ASSERT_EQ(Kartgrid(platform, {"export", "W"}).exit_code, 0);
  ASSERT_EQ(Kartgrid(platform, {"export", "-f", "pgm", "-b", "1", "-o", "one.pgm", "W"}).exit_code,
            0);
  // Set only after the exports, so that the pictures are made in the usual way and the imports
  // alone read byte by byte.
  platform.read_chunk = 1;
  const KartgridResult result =
      Kartgrid(platform, {"import", "-n", "W", "BEREI_01.PNG", "BEREI_14.PNG", "one.pgm"});
  // one.pgm has no block in its name, so the clash with BEREI_01.PNG is found only if the record
  // in its header was put together rightly from single bytes.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("one.pgm: its rows of block 1 are also those of BEREI_01.PNG"),
            std::string::npos)
      << result.err;
  const KartgridResult apart =
      Kartgrid(platform, {"import", "-n", "W", "BEREI_14.PNG", "one.pgm", "BEREI_07.PNG"});
  EXPECT_EQ(apart.exit_code, 0) << apart.err;
  // The three pictures come from W itself, so a single byte lost or shifted between two reads
  // would show up in this count.
  EXPECT_EQ(apart.out, "total: would change 0 bytes in 0 of 3 pictures\n");
}

TEST(KartgridCommandLine, HelpFromTheTableAndUsageErrors) {
  TestPlatform platform;
  const KartgridResult help = Kartgrid(platform, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("\n  export    write blocks"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("\n  import    write pictures"), std::string::npos) << help.out;
  // Each of these is refused with code 2 and one line naming the word at fault, followed by the
  // usage. The platform holds no files, so the errors must be found before a world is opened.
  const struct {
    std::vector<std::string> args;
    std::string first_line;
  } kCases[] = {
      {{}, "kartgrid: no subcommand named\n"},
      {{"paint"}, "kartgrid: unknown subcommand: paint\n"},
      {{"export"}, "kartgrid: no world file named\n"},
      {{"export", "-x", "W"}, "kartgrid: unknown option: -x\n"},
      {{"export", "W", "V"}, "kartgrid: more than one world file: V\n"},
      {{"import", "W"}, "kartgrid: no picture named\n"},
      {{"import", "--at", "1", "W", "P"}, "kartgrid: --at takes X,Y: 1\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.first_line);
    const KartgridResult result = Kartgrid(platform, c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), c.first_line);
    EXPECT_NE(result.err.find("\nUsage: kartgrid"), std::string::npos);
  }
}

// A subcommand's table of every kind of value, read in a run of its own that
// prints what it was given.
constexpr Option kEveryValue[] = {
    {'n', "dry-run", Value::kNone, "a flag"},
    {'b', "block", Value::kBlockOrAll, "block or all"},
    {0, "into", Value::kBlock, "one block"},
    {'a', "area", Value::kArea, "an area"},
    {0, "at", Value::kPoint, "a point"},
    {'m', "mask", Value::kMask, "bits"},
    {'f', "format", Value::kChoice, "two lines\nof help", "png|csv"},
    {'o', "output-of-a-long-name", Value::kPath, "a path", "PATH"},
};
// 17 is the column where the help texts begin, 2 the most operands allowed, and the last text the
// message for a third one.
constexpr CommandTable kEveryValueCommand = {
    "t [OPTION]... A [B]", "Usage: t\n\n", kEveryValue, 17, "Notes.", 2, "more than two"};

// Stands in for the program's entry point in RunInProcess and prints the options in the table's
// order, then the operands as given. On a usage error or --help the run ends inside
// ReadCommandLine, and nothing below is reached.
void ReadEveryValue(std::span<const char* const> args) {
  const CommandLine line = ReadCommandLine(args, kEveryValueCommand);
  std::string seen;
  for (size_t i = 0; i < std::size(kEveryValue); ++i) {
    // The options read lie at the same index as their entry in the table, whatever their order on
    // the command line.
    const OptionValue& value = line.options[i];
    if (!value.given) continue;
    seen += std::string(kEveryValue[i].name) + "=";
    switch (kEveryValue[i].value) {
      case Value::kBlock:
      case Value::kBlockOrAll:
        // A block of 0 stands for all of them, so --block=all prints block=0.
        seen += std::to_string(value.block);
        break;
      case Value::kCount:
        seen += std::to_string(value.count);
        break;
      case Value::kArea:
      case Value::kPoint:
        // A point is kept in the same field as an area, with a width and height of 0: --at=-5,6
        // prints -5,6,0,0.
        seen += std::to_string(value.area.x) + "," + std::to_string(value.area.y) + "," +
                std::to_string(value.area.width) + "," + std::to_string(value.area.height);
        break;
      case Value::kMask:
        // Read as hex and printed in decimal: -m40 gives 64 and --mask=Ff gives 255. The values 0
        // and 100, which is 256, lie just outside the range.
        seen += std::to_string(value.mask);
        break;
      case Value::kChoice:
        seen += value.word;
        break;
      case Value::kPath:
        seen += value.path;
        break;
      case Value::kNone:
        break;
    }
    seen += " ";
  }
  for (size_t i = 0; i < line.operand_count; ++i) seen += line.operands[i] + std::string(" ");
  // Written and ended through the platform, so that the test platform catches both the text and
  // the exit code.
  g_platform.stdout_write(seen);
  g_platform.exit(0);
}

TEST(KartgridCommandLine, EveryKindOfValueReadOrRefusedByName) {
  const struct {
    std::vector<std::string> args;
    std::string seen;  // what was read, or the usage error's first line
  } kCases[] = {
      {{"-n", "--block=all", "--into", "14", "A"}, "dry-run= block=0 into=14 A "},
      {{"-b3", "-a", "1,2,3,4", "--at=-5,6", "B", "A"}, "block=3 area=1,2,3,4 at=-5,6,0,0 B A "},
      {{"-m40", "-fcsv", "-o", "-", "A"}, "mask=64 format=csv output-of-a-long-name=- A "},
      {{"--mask=Ff", "--output-of-a-long-name=P", "A"}, "mask=255 output-of-a-long-name=P A "},
      {{"--into", "all"}, "kartgrid: a block is 1 to 14: all\n"},
      {{"--block", "15"}, "kartgrid: a block is 1 to 14, or all: 15\n"},
      {{"--area", "1,2,3"}, "kartgrid: an area is X,Y,WIDTH,HEIGHT: 1,2,3\n"},
      {{"--at", "1"}, "kartgrid: --at takes X,Y: 1\n"},
      {{"-m", "0"}, "kartgrid: a mask is 1 to FF, in hex: 0\n"},
      {{"-m", "100"}, "kartgrid: a mask is 1 to FF, in hex: 100\n"},
      {{"--format", "pn"}, "kartgrid: no such format: pn\n"},
      {{"A", "B", "C"}, "kartgrid: more than two: C\n"},
      {{"A", "--dry-run=1"}, "kartgrid: unknown option: --dry-run=1\n"},
      {{"A", "-o"}, "kartgrid: the option needs a value: -o\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seen);
    TestPlatform platform;
    const RunResult run = RunInProcess(platform, ReadEveryValue, c.args);
    const std::string err = WithNewlines(platform.standard_error);
    // The exit code tells which of its two meanings `seen` has. A case that ends the wrong way
    // still fails, as the text compared is then the other kind.
    if (run.exit_code == 0) {
      EXPECT_EQ(run.standard_output, c.seen) << err;
      continue;
    }
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), c.seen);
    // The usage line is made from the table's own synopsis, not from that of a kartgrid
    // subcommand.
    EXPECT_NE(err.find("\nUsage: t [OPTION]... A [B]\n"), std::string::npos) << err;
  }
}

// Each option's help at the table's column, on a line of its own after an
// option too wide for it, and help last.
TEST(KartgridCommandLine, HelpLaidOutFromTheTable) {
  TestPlatform platform;
  // The unknown option after --help is not reported: help ends the run first. In the text below,
  // -n with its name takes 15 columns and leaves two blanks before column 17; --mask HEX ends at
  // 16, which is too close, so its help goes on the next line.
  const RunResult run = RunInProcess(platform, ReadEveryValue, {"A", "--help", "--bogus"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(WithNewlines(run.standard_output),
            "Usage: t\n"
            "\n"
            "  -n, --dry-run  a flag\n"
            "  -b, --block N|all\n"
            "                 block or all\n"
            "      --into N   one block\n"
            "  -a, --area X,Y,W,H\n"
            "                 an area\n"
            "      --at X,Y   a point\n"
            "  -m, --mask HEX\n"
            "                 bits\n"
            "  -f, --format png|csv\n"
            "                 two lines\n"
            "                 of help\n"
            "  -o, --output-of-a-long-name PATH\n"
            "                 a path\n"
            "  -h, --help     show this help and exit\n"
            "\n"
            "Notes.\n");
}

// What the text writers of the page are given in a run of their own.
Bytes g_text_input;
// Globals carry the input because the run is handed nothing but C strings, and one input holds a
// zero byte that would cut such a string short.
size_t g_text_piece = 0;
bool g_as_html = false;

// Writes the input to OUT, either as HTML text or as Base64 in pieces of g_text_piece bytes. The
// globals must be set before the run, as WrittenText does.
void WriteTextRun(std::span<const char* const>) {
  PictureOutput output{};
  g_platform.create("OUT", kNoFile, &output.file);
  Base64Output base64{&output};
  if (g_as_html) {
    WriteHtmlText(output,
                  {reinterpret_cast<const char*>(g_text_input.data()), g_text_input.size()});
  }
  // The test for g_as_html belongs in the condition: for HTML the piece is 0, and the loop would
  // never move on.
  for (size_t at = 0; !g_as_html && at < g_text_input.size(); at += g_text_piece) {
    WriteBase64(base64, std::span<const uint8_t>{g_text_input}.subspan(
                            at, std::min(g_text_piece, g_text_input.size() - at)));
  }
  // The order matters: finishing puts the last group with its padding into the output, the flush
  // then writes that to the file, and only then may it close. For HTML no bytes went through the
  // encoder, so finishing adds nothing.
  FinishBase64(base64);
  FlushPicture(output);
  g_platform.close(output.file);
  g_platform.exit(0);
}

// Each call has a platform of its own, so OUT holds the text of this run alone.
std::string WrittenText(const Bytes& input, size_t piece, bool as_html) {
  g_text_input = input;
  g_text_piece = piece;
  g_as_html = as_html;
  TestPlatform platform;
  RunInProcess(platform, WriteTextRun, {});
  const Bytes& out = platform.files["OUT"];
  return {out.begin(), out.end()};
}

// The standard's examples, and a longer text handed over in pieces of every
// size up to a few groups, as libpng hands the picture on.
TEST(KartgridView, Base64OfAnyPiecesIsTheWholes) {
  const struct {
    std::string in, out;
  } kCases[] = {{"", ""},
                {"f", "Zg=="},
                {"fo", "Zm8="},
                {"foo", "Zm9v"},
                {"foob", "Zm9vYg=="},
                {"fooba", "Zm9vYmE="},
                {"foobar", "Zm9vYmFy"},
                {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    // In pieces of 1 a group of three has to be carried over between calls; 64 is longer than each
    // of these inputs and hands it over at once.
    EXPECT_EQ(WrittenText(AsBytes(c.in), 1, false), c.out);
    EXPECT_EQ(WrittenText(AsBytes(c.in), 64, false), c.out);
  }
  Bytes long_input(10000);
  // As 131 is odd, each 256 bytes in a row contain every byte value once: 7, 138, 13 and so on.
  for (size_t i = 0; i < long_input.size(); ++i) long_input[i] = static_cast<uint8_t>(i * 131 + 7);
  const std::string whole = WrittenText(long_input, long_input.size(), false);
  // 10000 bytes are 3333 groups of three and one byte more, so 3334 groups of four characters, or
  // 13336, with no line breaks between them.
  EXPECT_EQ(whole.size(), 13336u);
  // Sizes 1 to 13 leave each remainder by three, so pieces begin and end at every place within a
  // group.
  for (size_t piece = 1; piece <= 13; ++piece) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(WrittenText(long_input, piece, false), whole);
  }
}

// A name from outside never becomes markup, and bytes that are no UTF-8
// become the replacement character, each of them.
TEST(KartgridView, NamesBecomeHtmlText) {
  // Whole UTF-8 characters pass unchanged. Replaced byte by byte are a sequence cut short, an
  // overlong form (E0 80 80), a surrogate (ED A0 80) and a value above 10FFFF (F4 90 80 80 is
  // 110000). Tab and 7F are valid UTF-8 but control characters, and are replaced too.
  const struct {
    std::string name, html;
  } kCases[] = {
      {"SAMPLE.WLD", "SAMPLE.WLD"},
      {"a<b>&\"c'.WLD", "a&lt;b&gt;&amp;&quot;c&#39;.WLD"},
      {"</title><script>x</script>", "&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;"},
      {"K\xc3\xa4rte \xf0\x9f\x97\xba", "K\xc3\xa4rte \xf0\x9f\x97\xba"},
      {"cut\xc3", "cut&#xFFFD;"},
      {"\xe0\x80\x80", "&#xFFFD;&#xFFFD;&#xFFFD;"},
      {"\xed\xa0\x80", "&#xFFFD;&#xFFFD;&#xFFFD;"},
      {"\xf4\x90\x80\x80", "&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;"},
      {"tab\there\x7f", "tab&#xFFFD;here&#xFFFD;"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WrittenText(AsBytes(c.name), 0, true), c.html);
  }
}

// Every file operation of a page with --diff failed in turn: each run ends
// with 2 and names the file; the worlds are only read. A signal at each of
// them ends the run with 130 or 143.
TEST(KartgridView, EveryFailedOperationEndsWithItsFileNamed) {
  TestPlatform clean;
  const Bytes world = MakeWorld(40, 30, 3);
  Bytes other = world;
  // One point of block 2 differs, which the report of the undisturbed run must count.
  other[static_cast<size_t>(DataStart(40, 30, 2) + 17)] ^= 1;
  clean.files["W"] = world;
  clean.files["V"] = other;
  const std::vector<std::string> args = {"view", "--diff", "V", "-o", "P.html", "W"};
  TestPlatform counted = clean;
  ASSERT_EQ(Kartgrid(counted, args).exit_code, 0) << counted.standard_error;
  EXPECT_EQ(WithNewlines(counted.standard_output),
            "P.html: 3 blocks, 40 x 30 points from x 0, y 0; 1 point differs from V\n");
  for (size_t op = 0; op < counted.log.size(); ++op) {
    const LoggedOp& logged = counted.log[op];
    SCOPED_TRACE("op " + std::to_string(op) + " " + FileOpName(logged.op) + " " + logged.name);
    TestPlatform platform = clean;
    platform.fail_at = static_cast<int>(op);
    platform.failure = {Failure::kError, 162};
    const KartgridResult result = Kartgrid(platform, args);
    // V and W are only read, so a failed close loses nothing. P.html is written, and its close may
    // be where lost data first shows, so there the run must fail.
    if (logged.op == FileOp::kClose && logged.name != "P.html") {
      EXPECT_EQ(result.exit_code, 0) << result.err;
    } else {
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_NE(result.err.find("kartgrid: cannot "), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(logged.name + ": input/output error"), std::string::npos)
          << result.err;
    }
    // Holds whatever failed, and without an undo as in the import's test, since a page has no
    // reason to write to either world.
    EXPECT_EQ(platform.files["W"], world);
    EXPECT_EQ(platform.files["V"], other);
    for (const bool user_break : {false, true}) {
      // Copied from the clean state, not from the platform that just failed, so that the signal is
      // the only disturbance.
      TestPlatform stopped = clean;
      (user_break ? stopped.user_break_at_op : stopped.interruption_at_op) = static_cast<int>(op);
      const KartgridResult ended = Kartgrid(stopped, args);
      const bool finished =
          std::all_of(counted.log.begin() + static_cast<ptrdiff_t>(op), counted.log.end(),
                      [](const LoggedOp& later) { return later.op == FileOp::kClose; });
      // A signal that comes when only closes are left does not change the result, as in the test
      // of export and import; before that the code tells which signal it was.
      EXPECT_EQ(ended.exit_code, finished ? 0 : user_break ? 130 : 143) << ended.err;
      if (!finished) {
        EXPECT_EQ(ended.err.rfind("kartgrid: interrupted", 0), 0u) << ended.err;
      }
    }
  }
}

}  // namespace
