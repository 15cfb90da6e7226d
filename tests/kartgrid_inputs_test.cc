// kartgrid's inputs in-process: each is a regular file or standard input,
// read once (a picture replaced or written over between its readings is
// never taken for the one checked), every read ended by a signal; pictures
// refused from their header or for a damaged text chunk; the messages that
// say what to do next.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kartgrid/kartgrid.h"
#include "tests/message_lines.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"

namespace {

struct Result {
  int exit_code;
  std::string out, err;
};

Result Kartgrid(TestPlatform& platform, std::vector<std::string> args) {
  platform.log.clear();
  platform.standard_output.clear();
  platform.standard_error.clear();
  const RunResult run = RunInProcess(platform, RunKartgrid, std::move(args));
  return {run.exit_code, WithNewlines(run.standard_output), WithNewlines(platform.standard_error)};
}

Bytes AsBytes(const std::string& text) { return {text.begin(), text.end()}; }

size_t PointAt(int16_t width, int16_t height, int block, int x, int y) {
  return static_cast<size_t>(2352 + (block - 1) * (16 + int64_t{width} * height) + 16 +
                             int64_t{y} * width + x);
}

void Put32(Bytes& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

Bytes Chunk(const std::string& type, const Bytes& data) {
  Bytes chunk(12 + data.size());
  Put32(chunk, 0, static_cast<uint32_t>(data.size()));
  std::copy(type.begin(), type.end(), chunk.begin() + 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(4 + data.size()));
  Put32(chunk, 8 + data.size(), static_cast<uint32_t>(crc));
  return chunk;
}

// An 8-bit gray PNG of `width` x `height` with `before` chunks ahead of its
// image data, which holds `rows` (each row's filter byte included).
Bytes GrayPng(uint32_t width, uint32_t height, const std::vector<Bytes>& before, Bytes rows) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header(13, 0);
  Put32(header, 0, width);
  Put32(header, 4, height);
  header[8] = 8;
  const Bytes ihdr = Chunk("IHDR", header);
  png.insert(png.end(), ihdr.begin(), ihdr.end());
  for (const Bytes& chunk : before) png.insert(png.end(), chunk.begin(), chunk.end());
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  Bytes packed(size);
  compress(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
  packed.resize(size);
  const Bytes idat = Chunk("IDAT", packed);
  const Bytes iend = Chunk("IEND", {});
  png.insert(png.end(), idat.begin(), idat.end());
  png.insert(png.end(), iend.begin(), iend.end());
  return png;
}

constexpr std::string_view kHead = "kartgrid-diff\t1\tFF\t5\t3\t2786\t5\t3\t2786\n";

// A folder or FIFO under an input's or an output's name is refused before
// anything is read or written; the world is as it was.
TEST(KartgridInputs, OnlyRegularFilesAreReadOrWritten) {
  TestPlatform platform;
  const Bytes world = MakeWorld(5, 3, 14);
  platform.files["W"] = world;
  platform.fifos = {"F", "F.csv", "F.json", "BEREI_02.PNG"};
  platform.folders = {"D"};
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"patch", "W", "F"}, "kartgrid: cannot open F: is not a regular file; nothing written\n"},
      {{"import", "-b", "2", "W", "F.csv"}, "kartgrid: cannot open F.csv: is not a regular file"},
      {{"import", "W", "F.json"}, "kartgrid: cannot open F.json: is not a regular file"},
      {{"import", "W", "BEREI_02.PNG"}, "kartgrid: cannot open BEREI_02.PNG: is not a regular"},
      {{"export", "-b", "2", "-o", "F", "W"}, "kartgrid: cannot create F: is not a regular file"},
      {{"export", "-f", "json", "-b", "2", "-o", "D", "W"}, "kartgrid: cannot create D: is a"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Result result = Kartgrid(platform, c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << result.err;
    EXPECT_EQ(platform.files["W"], world);
    EXPECT_EQ(platform.files.count("W-journal"), 0u);
    EXPECT_EQ(platform.files.count("F") + platform.files.count("D"), 0u);
  }
}

// "-" reads standard input once, front to back, and messages name it.
TEST(KartgridInputs, StandardInputIsReadOnce) {
  TestPlatform platform;
  const Bytes world = MakeWorld(5, 3, 14);
  platform.files["W"] = world;
  const size_t point = PointAt(5, 3, 1, 2, 1);
  std::string old_byte = "00";
  old_byte[0] = "0123456789ABCDEF"[world[point] >> 4];
  old_byte[1] = "0123456789ABCDEF"[world[point] & 15];
  platform.files[kStandardInput] = AsBytes(std::string(kHead) + "1\t2\t1\t" + old_byte + "\t" +
                                           (old_byte == "7F" ? "80" : "7F") + "\n");
  const Result patched = Kartgrid(platform, {"patch", "W", "-"});
  EXPECT_EQ(patched.exit_code, 0) << patched.err;
  EXPECT_EQ(patched.out.substr(0, 17), "<stdin>: changed ") << patched.out;
  EXPECT_NE(platform.files["W"][point], world[point]);
  platform.files["W"] = world;
  platform.files.erase("W-journal");

  // A picture whose record comes first: one reading places and compares it.
  Bytes changed = world;
  changed[PointAt(5, 3, 2, 0, 0)] ^= 0x01;
  platform.files["V"] = changed;
  ASSERT_EQ(Kartgrid(platform, {"export", "-b", "2", "-o", "p.png", "V"}).exit_code, 0);
  platform.files[kStandardInput] = platform.files["p.png"];
  const Result imported = Kartgrid(platform, {"import", "W", "-"});
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(platform.files["W"], changed);
  size_t read = 0;
  for (const LoggedOp& op : platform.log) read += op.name == kStandardInput ? op.done : 0;
  EXPECT_EQ(read, platform.files["p.png"].size());
  platform.files["W"] = world;
  platform.files.erase("W-journal");

  // CSV and JSON as export writes them to standard output, told apart from
  // a picture by their first bytes.
  const struct {
    std::string name;
    std::vector<std::string> exported, imported;
  } kTexts[] = {
      {"CSV", {"export", "-f", "csv", "-b", "2", "-o", "-", "V"}, {"import", "-b", "2", "W", "-"}},
      {"hex CSV",
       {"export", "-f", "csv", "--hex", "-b", "2", "-o", "-", "V"},
       {"import", "--hex", "-b", "2", "W", "-"}},
      {"JSON", {"export", "-f", "json", "-b", "2", "-o", "-", "V"}, {"import", "W", "-"}},
  };
  for (const auto& c : kTexts) {
    SCOPED_TRACE(c.name);
    const Result exported = Kartgrid(platform, c.exported);
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    platform.files[kStandardInput] = AsBytes(exported.out);
    const Result text = Kartgrid(platform, c.imported);
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out.substr(0, 17), "<stdin>: changed ") << text.out;
    EXPECT_EQ(platform.files["W"], changed);
    platform.files["W"] = world;
    platform.files.erase("W-journal");
  }

  const struct {
    std::string name;
    std::vector<std::string> args;
    Bytes input;
    int exit_code;
    std::string err;
  } kRefused[] = {
      {"a CSV cell refused",
       {"import", "-b", "2", "W", "-"},
       AsBytes("1,256\n"),
       1,
       "kartgrid: <stdin>:1:3: a cell greater than 255; nothing written to W\n"},
      {"a CSV without its block",
       {"import", "W", "-"},
       AsBytes("1,2\n"),
       1,
       "kartgrid: <stdin>: a CSV file records no block"},
      {"--hex of a picture",
       {"import", "--hex", "W", "-"},
       platform.files["p.png"],
       2,
       "kartgrid: --hex is for CSV and JSON: a picture's pixels are bytes\n"},
      {"empty", {"import", "W", "-"}, {}, 1, "kartgrid: <stdin>: an empty or cut file\n"},
      {"no record first",
       {"import", "W", "-"},
       GrayPng(5, 3, {}, Bytes(18, 0)),
       1,
       "kartgrid: <stdin>: no record of its block before its image data, and standard "
       "input is read once: name the picture's file instead\n"},
      {"verbose",
       {"import", "-v", "W", "-"},
       platform.files["p.png"],
       1,
       "kartgrid: <stdin>: -v reads a picture whole"},
      {"with another",
       {"import", "W", "-", "p.png"},
       {},
       2,
       "kartgrid: standard input is imported alone: -\n"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    platform.files[kStandardInput] = c.input;
    const Result result = Kartgrid(platform, c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << result.err;
    EXPECT_EQ(platform.files["W"], world);
  }
}

// A signal that comes while an input is read ends the read and the run
// with the signal's status, whatever the input; nothing is written.
TEST(KartgridInputs, ASignalEndsEveryRead) {
  TestPlatform platform;
  const Bytes world = MakeWorld(5, 3, 14);
  platform.files["W"] = world;
  platform.files["list"] = AsBytes(std::string(kHead));
  platform.files["a.csv"] = AsBytes("1,2\n");
  for (const std::string input : {"list", "a.csv", "-"}) {
    platform.files[kStandardInput] = AsBytes(std::string(kHead));
    const std::vector<std::string> args =
        input == "a.csv" ? std::vector<std::string>{"import", "-b", "2", "W", input}
                         : std::vector<std::string>{"patch", "W", input};
    Kartgrid(platform, args);
    platform.files["W"] = world;
    platform.files.erase("W-journal");
    std::vector<int> reads;
    for (size_t i = 0; i < platform.log.size(); ++i) {
      const std::string& name = platform.log[i].name;
      if (platform.log[i].op == FileOp::kRead && (name == input || name == kStandardInput)) {
        reads.push_back(static_cast<int>(i));
      }
    }
    ASSERT_FALSE(reads.empty()) << input;
    for (const bool user_break : {true, false}) {
      SCOPED_TRACE(input + (user_break ? " break" : " term"));
      platform.user_break_at_op = user_break ? reads.front() : -1;
      platform.interruption_at_op = user_break ? -1 : reads.front();
      const Result result = Kartgrid(platform, args);
      EXPECT_EQ(result.exit_code, user_break ? 130 : 143);
      EXPECT_EQ(result.err.substr(0, 21), "kartgrid: interrupted") << result.err;
      EXPECT_EQ(platform.files["W"], world);
    }
    platform.user_break_at_op = platform.interruption_at_op = -1;
  }
}

// A picture read in two readings: one put in its place, or written over,
// in between is never taken for the one checked.
TEST(KartgridInputs, APictureThatChangesBetweenItsReadingsIsRefused) {
  TestPlatform platform;
  const Bytes world = MakeWorld(5, 3, 14);
  platform.files["W"] = world;
  Bytes other = world;
  other[PointAt(5, 3, 2, 1, 1)] ^= 0x10;
  platform.files["V"] = other;
  ASSERT_EQ(Kartgrid(platform, {"export", "-b", "2", "-o", "p.png", "W"}).exit_code, 0);
  ASSERT_EQ(Kartgrid(platform, {"export", "-b", "2", "-o", "q.png", "V"}).exit_code, 0);
  // Without its record the picture is read whole first, then again.
  platform.files["BEREI_02.PGM"] = AsBytes("P5 5 3 255\n");
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x)
      platform.files["BEREI_02.PGM"].push_back(world[PointAt(5, 3, 2, x, y)]);
  }
  Bytes other_pgm = platform.files["BEREI_02.PGM"];
  other_pgm[11 + 5 + 1] ^= 0x10;
  const struct {
    std::string name, picture;
    Bytes replacement;
    bool new_file;  // replaced by another file, or written over in place
  } kCases[] = {
      {"another file, record first", "p.png", platform.files["q.png"], true},
      {"written over, record first", "p.png", platform.files["q.png"], false},
      {"another file, read whole first", "BEREI_02.PGM", other_pgm, true},
      {"written over, read whole first", "BEREI_02.PGM", other_pgm, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes kept = platform.files[c.picture];
    // The picture's second open is the one to change it before.
    Kartgrid(platform, {"import", "W", c.picture});
    int second_open = -1, opens = 0;
    for (size_t i = 0; i < platform.log.size(); ++i) {
      if (platform.log[i].op == FileOp::kOpen && platform.log[i].name == c.picture &&
          ++opens == 2) {
        second_open = static_cast<int>(i);
      }
    }
    ASSERT_GE(second_open, 0);
    platform.before_op = [&](int op) {
      if (op != second_open) return;
      platform.files[c.picture] = c.replacement;
      if (c.new_file) platform.numbers[c.picture] = 1000;
      platform.modified[c.picture] = ++platform.clock;
    };
    const Result result = Kartgrid(platform, {"import", "W", c.picture});
    platform.before_op = nullptr;
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("it changed while kartgrid ran"), std::string::npos) << result.err;
    EXPECT_EQ(platform.files["W"], world);
    EXPECT_EQ(platform.files.count("W-journal"), 0u);
    platform.files[c.picture] = kept;
  }
}

// What a picture's header or chunks show refuses it before its pixels
// count: a damaged compressed text chunk (its record, maybe), a picture
// larger than the map.
TEST(KartgridInputs, PicturesRefusedFromTheirChunks) {
  TestPlatform platform;
  const Bytes world = MakeWorld(5, 3, 14);
  platform.files["W"] = world;
  Bytes ztxt = AsBytes(std::string("kartgrid") + '\0' + '\0');
  ztxt.insert(ztxt.end(), {0x78, 0x9C, 0xDE, 0xAD, 0xBE, 0xEF});
  Bytes rows(18, 0);
  // Far larger than the map; its image data is never inflated.
  Bytes wide = GrayPng(32767, 32767, {}, Bytes(100, 0));
  const struct {
    std::string name;
    Bytes picture;
    std::string err;
  } kCases[] = {
      {"damaged zTXt", GrayPng(5, 3, {Chunk("zTXt", ztxt)}, rows),
       "kartgrid: BEREI_02.PNG: a damaged text chunk, which may hold its record (zTXt"},
      {"larger than the map", wide,
       "kartgrid: BEREI_02.PNG: the picture is 32767 x 32767 pixels, larger than the map of 5 x "
       "3\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    platform.files["BEREI_02.PNG"] = c.picture;
    const Result result = Kartgrid(platform, {"import", "W", "BEREI_02.PNG"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << result.err;
    EXPECT_EQ(platform.files["W"], world);
  }
}

// Refusals that say what the file holds in its own words and what to do,
// and the forms export writes, taken back by their names.
TEST(KartgridInputs, MessagesSayWhatToDoNext) {
  TestPlatform platform;
  const Bytes world = MakeWorld(5, 3, 14);
  platform.files["W"] = world;
  std::string block2;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) block2 += static_cast<char>(world[PointAt(5, 3, 2, x, y)]);
  }
  std::string wide = "P5 5 3 65535\n";
  for (const char c : block2) wide += std::string(2, c);
  std::string off = wide;
  off[off.size() - 1] ^= 1;
  std::string plain = "P2 5 3 255\n";
  for (int i = 0; i < 15; ++i) plain += i == 7 ? "x " : "1 ";
  const struct {
    std::vector<std::string> args;
    std::string file, text, err;
  } kCases[] = {
      {{"-b", "2"},
       "a.csv",
       "\xEF\xBB\xBF"
       "1,2\n",
       "a.csv:1:1: a decimal cell, not a byte order mark (EF BB BF): save the file without one"},
      {{}, "a.json", "\xEF\xBB\xBF{}", "a.json:1:1: '{', not a byte order mark (EF BB BF)"},
      {{"-b", "2"}, "a.csv", "1\t2\n", "a.csv:1:2: a comma or the line's end, not a tab"},
      {{}, "a.json", "{'world': 5}", "a.json:1:2: a double quote (\"), not a single quote"},
      {{},
       "BEREI_02.PGM",
       off,
       "BEREI_02.PGM: pixel x 4, y 2: sample " +
           std::to_string(static_cast<uint8_t>(block2.back()) * 257 ^ 1) +
           " of maxval 65535 is no 8-bit value (a multiple of 257): export it with 8 bits per "
           "channel"},
      {{}, "BEREI_02.PGM", plain, "BEREI_02.PGM: pixel x 2, y 1: a P2 sample is no decimal"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    platform.files[c.file] = AsBytes(c.text);
    std::vector<std::string> args{"import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"W", c.file});
    const Result result = Kartgrid(platform, args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err.substr(0, 10 + c.err.size()), "kartgrid: " + c.err) << result.err;
    EXPECT_EQ(platform.files["W"], world);
  }

  // Taken: a 16-bit PGM whose every sample is a byte times 257; a CSV file
  // by the name export gives it; a picture without its record by --block.
  Bytes changed = world;
  for (int x = 0; x < 5; ++x) changed[PointAt(5, 3, 3, x, 0)] = 9;
  std::string csv;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      csv += std::to_string(changed[PointAt(5, 3, 3, x, y)]) + (x < 4 ? "," : "\n");
    }
  }
  std::string pgm = "P5 5 3 255\n";
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) pgm += static_cast<char>(changed[PointAt(5, 3, 3, x, y)]);
  }
  const struct {
    std::vector<std::string> args;
    std::string file, text;
    Bytes result;
  } kTaken[] = {
      {{}, "BEREI_02.PGM", wide, world},
      {{}, "dump/berei_03.csv", csv, changed},
      {{"--block", "3"}, "edited.pgm", pgm, changed},
  };
  for (const auto& c : kTaken) {
    SCOPED_TRACE(c.file);
    platform.files["W"] = world;
    platform.files.erase("W-journal");
    platform.files[c.file] = AsBytes(c.text);
    std::vector<std::string> args{"import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"W", c.file});
    const Result result = Kartgrid(platform, args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(platform.files["W"], c.result);
  }
}

// The edit's own words, as kartgrid has them: its -n belongs to the
// subcommand, and an undo whose line cannot be shown still says it was done.
TEST(KartgridInputs, TheEditSaysWhatItDid) {
  TestPlatform platform;
  const Bytes world = MakeWorld(5, 3, 14);
  platform.files["W"] = world;
  platform.files["a.csv"] = AsBytes("1,2\n");
  platform.read_only = {"W"};
  const Result denied = Kartgrid(platform, {"import", "-b", "2", "W", "a.csv"});
  EXPECT_EQ(denied.exit_code, 2);
  EXPECT_EQ(denied.err, "kartgrid: cannot open W: access denied (-n checks without writing)\n");
  platform.read_only.clear();
  ASSERT_EQ(Kartgrid(platform, {"import", "-b", "2", "W", "a.csv"}).exit_code, 0);
  platform.standard_output_error = 101;
  const Result undone = Kartgrid(platform, {"undo", "W"});
  EXPECT_EQ(undone.exit_code, 2);
  EXPECT_EQ(undone.err,
            "kartgrid: cannot write to standard output: no space left on the device; W is "
            "restored all the same\n");
  EXPECT_EQ(platform.files["W"], world);
}

}  // namespace
