// The built kartgrid as its own process on real files, its pictures judged
// by Pillow and changed by Pillow and ImageMagick, as an editor would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/e2e/fifo.h"
#include "tests/e2e/process.h"
#include "tests/world_builder.h"

namespace {

const std::string kKartgrid = KARTGRID_PATH;
const std::string kTextkart = TEXTKART_PATH;
const std::string kPictures = PICTURES_SCRIPT;
constexpr int64_t kHeader = 2352;

ProcessResult RunProgram(const std::string& program, const ScratchFolder& folder,
                         std::vector<std::string> args) {
  ProcessOptions options;
  options.folder = folder.path();
  options.args = std::move(args);
  options.terminal = false;
  return RunProcess(program, options);
}

ProcessResult Kartgrid(const ScratchFolder& folder, std::vector<std::string> args) {
  return RunProgram(kKartgrid, folder, std::move(args));
}

// The picture helper, run by the system's Python with Pillow; its output.
std::string Pictures(const ScratchFolder& folder, std::vector<std::string> args) {
  args.insert(args.begin(), kPictures);
  const ProcessResult result = RunProgram("/usr/bin/python3", folder, std::move(args));
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  return result.standard_output;
}

int64_t DataStart(int16_t width, int16_t height, int block) {
  return kHeader + (block - 1) * (16 + int64_t{width} * height) + 16;
}

// A world whose map bytes run through `values`, shifted in each block, so
// every block holds each of them.
Bytes WorldOf(int16_t width, int16_t height, const std::vector<uint8_t>& values) {
  Bytes world = MakeWorld(width, height, 14);
  for (int block = 1; block <= 14; ++block) {
    const int64_t start = DataStart(width, height, block);
    for (int64_t i = 0; i < int64_t{width} * height; ++i) {
      world[static_cast<size_t>(start + i)] =
          values[static_cast<size_t>(i + block) % values.size()];
    }
  }
  return world;
}

std::vector<uint8_t> Steps(int step) {
  std::vector<uint8_t> values;
  for (int v = 0; v <= 255; v += step) values.push_back(static_cast<uint8_t>(v));
  return values;
}

// The map bytes of a block, written to RAW for the judge.
void WriteBlockBytes(const ScratchFolder& folder, const Bytes& world, int16_t width, int16_t height,
                     int block) {
  const auto start = static_cast<size_t>(DataStart(width, height, block));
  WriteFileBytes(folder / "RAW",
                 Bytes(world.begin() + static_cast<ptrdiff_t>(start),
                       world.begin() + static_cast<ptrdiff_t>(start) + width * height));
}

std::string NothingChanges(int pictures) {
  return "total: changed 0 bytes in 0 of " + std::to_string(pictures) +
         (pictures == 1 ? " picture\n" : " pictures\n");
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Every value, through each kind of picture and the widest map: Pillow sees
// exactly the bytes, and reading the picture back changes none of them.
TEST(KartgridProcess, ExportThenImportChangesNothing) {
  const struct {
    int16_t width, height;
    std::vector<std::string> options;
    std::string picture, mode;
  } kCases[] = {
      {1, 300, {}, "BEREI_02.PNG", "L"},
      {256, 3, {}, "BEREI_02.PNG", "L"},
      {32767, 2, {}, "BEREI_02.PNG", "L"},
      {256, 2, {"--view", "anchors"}, "BEREI_02.PNG", "P"},
      {256, 2, {"--format", "pgm"}, "BEREI_02.PGM", "L"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.width);
    SCOPED_TRACE(c.picture + " " + c.mode);
    ScratchFolder folder;
    const Bytes world = WorldOf(c.width, c.height, Steps(1));
    WriteFileBytes(folder / "W.WLD", world);
    std::vector<std::string> args{"export", "--block", "2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("W.WLD");
    const ProcessResult exported = Kartgrid(folder, args);
    ASSERT_EQ(exported.exit_code, 0) << exported.standard_error;
    WriteBlockBytes(folder, world, c.width, c.height, 2);
    EXPECT_EQ(Pictures(folder, {"judge", c.picture, "RAW", std::to_string(c.width),
                                std::to_string(c.height)}),
              "same " + c.mode + "\n");
    const ProcessResult imported = Kartgrid(folder, {"import", "W.WLD", c.picture});
    EXPECT_EQ(imported.exit_code, 0) << imported.standard_error;
    EXPECT_EQ(imported.standard_output, NothingChanges(1));
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
  }
}

// All 14 blocks by default, and each of them read back.
TEST(KartgridProcess, EveryBlockByDefault) {
  ScratchFolder folder;
  const Bytes world = WorldOf(24, 6, Steps(1));
  WriteFileBytes(folder / "W.WLD", world);
  const ProcessResult exported = Kartgrid(folder, {"export", "W.WLD"});
  ASSERT_EQ(exported.exit_code, 0) << exported.standard_error;
  std::vector<std::string> args{"import", "W.WLD"};
  for (int block = 1; block <= 14; ++block) {
    char name[16];
    std::snprintf(name, sizeof name, "BEREI_%02d.PNG", block);
    args.push_back(name);
    WriteBlockBytes(folder, world, 24, 6, block);
    EXPECT_EQ(Pictures(folder, {"judge", name, "RAW", "24", "6"}), "same L\n") << name;
  }
  const ProcessResult imported = Kartgrid(folder, args);
  EXPECT_EQ(imported.exit_code, 0) << imported.standard_error;
  EXPECT_EQ(imported.standard_output, NothingChanges(14));
  EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
}

// The forms an editor or ImageMagick saves a picture in: each holds the
// same bytes, so nothing changes; the header shows the form was made.
TEST(KartgridProcess, AnEditorsFormsReadBackExactly) {
  const struct {
    std::string form;
    int step;  // the values the form can hold exactly
    int16_t width, height;
    std::string header;  // bit depth, colour type, interlace
  } kCases[] = {
      {"gray1", 255, 24, 6, "1 0 0\n"},      {"gray2", 85, 24, 6, "2 0 0\n"},
      {"gray4", 17, 24, 6, "4 0 0\n"},       {"gray16", 1, 24, 6, "16 0 0\n"},
      {"rgb", 1, 24, 6, "8 2 0\n"},          {"rgba", 1, 24, 6, "8 6 0\n"},
      {"palette", 1, 24, 6, "8 3 0\n"},      {"interlaced", 1, 24, 6, "8 0 1\n"},
      {"interlaced", 1, 1, 1, "8 0 1\n"},    {"interlaced", 1, 3, 1, "8 0 1\n"},
      {"interlaced", 1, 1, 11, "8 0 1\n"},   {"interlaced", 1, 37, 19, "8 0 1\n"},
      {"interlaced", 1, 300, 70, "8 0 1\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.form + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
    ScratchFolder folder;
    const Bytes world = WorldOf(c.width, c.height, Steps(c.step));
    WriteFileBytes(folder / "W.WLD", world);
    ASSERT_EQ(Kartgrid(folder, {"export", "-b", "2", "W.WLD"}).exit_code, 0);
    Pictures(folder, {"form", c.form, "BEREI_02.PNG", "edited.png"});
    EXPECT_EQ(Pictures(folder, {"header", "edited.png"}), c.header);
    const ProcessResult imported = Kartgrid(folder, {"import", "W.WLD", "edited.png"});
    EXPECT_EQ(imported.exit_code, 0) << imported.standard_error;
    EXPECT_EQ(imported.standard_output, NothingChanges(1));
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
  }
}

// One pixel painted in an editor is one byte, exactly where it stands, in
// each of the forms; `kartgrid undo` gives it back, and so does `textkart
// --undo`, the same undo.
TEST(KartgridProcess, APaintedPixelReachesExactlyItsByte) {
  const struct {
    std::string form;
    int r, g, b;
    uint8_t byte;
  } kCases[] = {
      {"", 200, 200, 200, 200},
      {"rgb", 255, 0, 0, 0x40},  // red in the anchors view: the mark alone
      {"palette", 7, 7, 7, 7},
      {"interlaced", 9, 9, 9, 9},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.form);
    ScratchFolder folder;
    std::vector<uint8_t> values = Steps(5);
    if (c.form == "palette") values.push_back(7);
    const Bytes world = WorldOf(24, 6, values);
    WriteFileBytes(folder / "W.WLD", world);
    ASSERT_EQ(Kartgrid(folder, {"export", "-b", "3", "W.WLD"}).exit_code, 0);
    std::string picture = "BEREI_03.PNG";
    if (!c.form.empty()) {
      Pictures(folder, {"form", c.form, picture, "form.png"});
      picture = "form.png";
    }
    Pictures(folder, {"paint", picture, "painted.png", "5", "2", std::to_string(c.r),
                      std::to_string(c.g), std::to_string(c.b), "255"});
    const int64_t offset = DataStart(24, 6, 3) + 2 * 24 + 5;
    const uint8_t old_value = world[static_cast<size_t>(offset)];
    char change[80];
    std::snprintf(change, sizeof change, "%06llX block 3 x 5 y 2: %02X -> %02X\n",
                  static_cast<unsigned long long>(offset), old_value, c.byte);
    char report[80];
    std::snprintf(report, sizeof report, "painted.png: changed 1 byte, offset %06llX\n",
                  static_cast<unsigned long long>(offset));
    const ProcessResult imported = Kartgrid(folder, {"import", "-v", "W.WLD", "painted.png"});
    EXPECT_EQ(imported.exit_code, 0) << imported.standard_error;
    EXPECT_EQ(imported.standard_output,
              std::string(change) + report + "total: changed 1 byte in 1 of 1 picture\n");
    Bytes expected = world;
    expected[static_cast<size_t>(offset)] = c.byte;
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), expected);
    const bool by_textkart = c.form == "palette";
    const ProcessResult undone = by_textkart ? RunProgram(kTextkart, folder, {"--undo", "W.WLD"})
                                             : Kartgrid(folder, {"undo", "W.WLD"});
    EXPECT_EQ(undone.exit_code, 0) << undone.standard_error;
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
  }
}

// Pictures that do not say one byte per pixel, or do not fit the world,
// are refused, each with its reason, and nothing is written.
TEST(KartgridProcess, RefusedPicturesWriteNothing) {
  const auto paint = [](std::string r, std::string g, std::string b, std::string a) {
    return [=](const ScratchFolder& folder) {
      Pictures(folder, {"paint", "BEREI_02.PNG", "BEREI_02.PNG", "3", "1", r, g, b, a});
    };
  };
  // A bit flipped `at` bytes into the IDAT chunk's data, or (at -1) in its
  // CRC, then the file cut to `keep` bytes.
  const auto damage = [](int64_t at, size_t keep) {
    return [=](const ScratchFolder& folder) {
      Bytes picture = ReadFileBytes(folder / "BEREI_02.PNG");
      const std::string text = AsText(picture);
      const size_t idat = text.find("IDAT");
      ASSERT_NE(idat, std::string::npos);
      const auto length = static_cast<int64_t>(
          uint32_t{picture[idat - 4]} << 24 | uint32_t{picture[idat - 3]} << 16 |
          uint32_t{picture[idat - 2]} << 8 | picture[idat - 1]);
      if (at >= 0) picture.at(idat + 4 + static_cast<size_t>(at)) ^= 1;
      if (at == -1) picture.at(idat + 4 + static_cast<size_t>(length)) ^= 1;
      picture.resize(std::min(keep, picture.size()));
      WriteFileBytes(folder / "BEREI_02.PNG", picture);
    };
  };
  const struct {
    std::string name;
    std::function<void(const ScratchFolder&)> change;
    std::string message;
  } kCases[] = {
      {"coloured pixel", paint("10", "200", "30", "255"),
       "BEREI_02.PNG: pixel x 3, y 1: colour #0AC81E is neither a gray nor a colour of the "
       "anchors view\n"},
      {"transparent pixel", paint("9", "9", "9", "0"),
       "BEREI_02.PNG: pixel x 3, y 1: transparent (alpha 0 of 255): flatten the picture (remove "
       "its transparency) and save it again\n"},
      {"wrong size",
       [](const ScratchFolder& folder) {
         ASSERT_EQ(RunProgram("/usr/bin/convert", folder,
                              {"BEREI_02.PNG", "-crop", "23x6+0+0", "+repage", "BEREI_02.PNG"})
                       .exit_code,
                   0);
       },
       "BEREI_02.PNG: the picture is 23 x 6 pixels, but its record says 24 x 6\n"},
      {"another world's record",
       [](const ScratchFolder& folder) {
         WriteFileBytes(folder / "O.WLD", WorldOf(6, 24, Steps(1)));
         ASSERT_EQ(Kartgrid(folder, {"export", "-b", "2", "O.WLD"}).exit_code, 0);
       },
       "BEREI_02.PNG: its record is of a world of 6 x 24, not of W.WLD's 24 x 6\n"},
      {"CRC error", damage(-1, SIZE_MAX), "BEREI_02.PNG: IDAT: CRC error\n"},
      {"damaged compressed stream", damage(1, SIZE_MAX),
       "BEREI_02.PNG: IDAT: incorrect header check\n"},
      {"cut file", damage(-2, 120), "BEREI_02.PNG: the file ends early (cut)\n"},
      // Seven readers of rows this long would take more memory than allowed.
      {"interlaced, too wide",
       [](const ScratchFolder& folder) {
         ASSERT_EQ(RunProgram("/usr/bin/convert", folder,
                              {"-size", "10923x1", "xc:gray50", "-define", "png:color-type=2",
                               "-interlace", "PNG", "BEREI_02.PNG"})
                       .exit_code,
                   0);
       },
       "BEREI_02.PNG: interlaced with rows of more than 32 KiB (colour or 16 bits, wide): save it "
       "without interlacing\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const Bytes world = WorldOf(24, 6, Steps(1));
    WriteFileBytes(folder / "W.WLD", world);
    ASSERT_EQ(Kartgrid(folder, {"export", "-b", "2", "W.WLD"}).exit_code, 0);
    c.change(folder);
    // A good picture beside it is not written either.
    ASSERT_EQ(Kartgrid(folder, {"export", "-b", "3", "W.WLD"}).exit_code, 0);
    const ProcessResult imported =
        Kartgrid(folder, {"import", "W.WLD", "BEREI_03.PNG", "BEREI_02.PNG"});
    EXPECT_EQ(imported.exit_code, 1);
    EXPECT_EQ(imported.standard_output, "");
    EXPECT_EQ(imported.standard_error,
              "kartgrid: " + c.message + "kartgrid: 1 picture refused; nothing written to W.WLD\n");
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
    EXPECT_FALSE(Exists(folder / "W.WLD-journal"));
  }
}

}  // namespace

// A world of `blocks` blocks whose map points are all 0, as a sparse file,
// so the largest maps cost no disk.
void WriteSparseWorld(const std::string& path, int16_t width, int16_t height, int blocks) {
  Bytes header = MakeWorld(width, height, 0);
  header.resize(kHeader);
  WriteFileBytes(path, header);
  ASSERT_EQ(truncate(path.c_str(), DataStart(width, height, blocks) + int64_t{width} * height), 0);
}

// The page is written only where a browser can open it, and never over a
// world; every refusal says why and leaves no page.
TEST(KartgridProcess, ViewRefusesWhatNoPageShouldHold) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string message;  // a part of standard error
  } kCases[] = {
      {{"view", "BIG.WLD"},
       1,
       "BIG.WLD: the page would hold 234938368 points (14 blocks of 4097 x 4096); a page holds "
       "at most 234881024 points"},
      {{"view", "-b", "2", "-o", "page.html", "HUGE.WLD"},
       1,
       "the page would hold 67117056 points (1 block of 8193 x 8192)"},
      {{"view", "--diff", "SMALL.WLD", "W.WLD"},
       1,
       "SMALL.WLD: its map of 4 x 4 points cannot be compared with the map of 24 x 6; nothing "
       "written"},
      {{"view", "--area", "20,0,5,6", "W.WLD"}, 1, "does not lie on the map of 24 x 6"},
      {{"view", "-b", "3", "SHORT.WLD"}, 1, "block 3 lies past the end of the file"},
      {{"view", "--diff", "OTHER.WLD", "-o", "OTHER.WLD", "W.WLD"},
       1,
       "OTHER.WLD: that is the world file to compare with; nothing written"},
      {{"view", "-o", "W.WLD", "W.WLD"}, 2, "cannot create W.WLD"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    ScratchFolder folder;
    WriteSparseWorld(folder / "BIG.WLD", 4097, 4096, 14);
    WriteSparseWorld(folder / "HUGE.WLD", 8193, 8192, 2);
    const Bytes world = WorldOf(24, 6, Steps(3));
    WriteFileBytes(folder / "W.WLD", world);
    WriteFileBytes(folder / "OTHER.WLD", world);
    WriteFileBytes(folder / "SMALL.WLD", WorldOf(4, 4, Steps(3)));
    WriteFileBytes(folder / "SHORT.WLD", MakeWorld(24, 6, 2));
    const ProcessResult result = Kartgrid(folder, c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(result.standard_error.find(c.message), std::string::npos) << result.standard_error;
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(ReadFileBytes(folder / "W.WLD"), world);
    EXPECT_EQ(ReadFileBytes(folder / "OTHER.WLD"), world);
    for (const char* page : {"BIG.WLD.html", "page.html", "W.WLD.html", "SHORT.WLD.html"}) {
      EXPECT_FALSE(Exists(folder / page)) << page;
    }
  }
}

// The page lands in the current folder under the world's own name, and a
// larger world's block or area fits where the whole does not.
TEST(KartgridProcess, ViewWritesThePageHere) {
  ScratchFolder folder;
  ASSERT_EQ(mkdir((folder / "maps").c_str(), 0777), 0);
  WriteFileBytes(folder / "maps/W.WLD", WorldOf(24, 6, Steps(3)));
  WriteSparseWorld(folder / "BIG.WLD", 4097, 4096, 14);
  Bytes short_world = WorldOf(24, 6, Steps(3));
  short_world.resize(static_cast<size_t>(DataStart(24, 6, 3)));
  short_world[static_cast<size_t>(DataStart(24, 6, 2) + 5)] ^= 0x40;
  WriteFileBytes(folder / "S.WLD", short_world);
  const struct {
    std::vector<std::string> args;
    std::string page, report;
    std::string facts;  // a part of the page's facts, where it matters
  } kCases[] = {
      {{"view", "maps/W.WLD"},
       "W.WLD.html",
       "W.WLD.html: 14 blocks, 24 x 6 points from x 0, y 0\n",
       "\"area\":[0,0,24,6],\"diff\":false,\"blocks\":[{\"block\":1,\"start\":2368,\"changed\":"
       "null}"},
      {{"view", "-b", "2", "BIG.WLD"},
       "BIG.WLD.html",
       "BIG.WLD.html: 1 block, 4097 x 4096 points from x 0, y 0\n",
       "\"blocks\":[{\"block\":2,\"start\":16783696,\"changed\":null}]"},
      {{"view", "-a", "1,2,4096,4000", "-o", "area.html", "BIG.WLD"},
       "area.html",
       "area.html: 14 blocks, 4096 x 4000 points from x 1, y 2\n",
       "{\"width\":4097,\"height\":4096,\"length\":234940944,\"area\":[1,2,4096,4000]"},
      {{"view", "-d", "maps/W.WLD", "-o", "same.html", "maps/W.WLD"},
       "same.html",
       "same.html: 14 blocks, 24 x 6 points from x 0, y 0; 0 points differ from maps/W.WLD\n",
       "\"diff\":true,\"blocks\":[{\"block\":1,\"start\":2368,\"changed\":0}"},
      // Blocks that OTHER does not hold whole have no count and no marks.
      {{"view", "-d", "S.WLD", "-o", "short.html", "maps/W.WLD"},
       "short.html",
       "short.html: 14 blocks, 24 x 6 points from x 0, y 0; 1 point differs from S.WLD\n",
       "{\"block\":2,\"start\":2528,\"changed\":1},{\"block\":3,\"start\":2688,\"changed\":null}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.page);
    const ProcessResult result = Kartgrid(folder, c.args);
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    EXPECT_EQ(result.standard_output, c.report);
    const std::string page = AsText(ReadFileBytes(folder / c.page));
    EXPECT_NE(page.find(c.facts), std::string::npos) << c.facts;
  }
}

// A change list, CSV, JSON or picture is a regular file or standard input;
// a FIFO or a device is refused at once, never waited for or read without
// end. An output is a regular file too.
TEST(KartgridProcess, InputsAndOutputsAreRegularFiles) {
  ScratchFolder folder;
  const Bytes world = MakeWorld(5, 3, 14);
  WriteFileBytes(folder / "W", world);
  ASSERT_EQ(mkfifo((folder / "F").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"patch", "W", "/dev/zero"}, "kartgrid: cannot open /dev/zero: is not a regular file"},
      {{"patch", "W", "F"}, "kartgrid: cannot open F: is not a regular file"},
      {{"import", "-b", "2", "W", "F.csv"}, ""},
      {{"import", "W", "/dev/zero"}, "kartgrid: cannot open /dev/zero: is not a regular file"},
      {{"export", "-b", "2", "-o", "/dev/full", "W"},
       "kartgrid: cannot create /dev/full: is not a regular file"},
      {{"export", "-f", "csv", "-b", "2", "-o", "F", "W"},
       "kartgrid: cannot create F: is not a regular file"},
      {{"export", "-b", "2", "F"}, "kartgrid: cannot open F: is not a regular file"},
      {{"diff", "W", "F"}, "kartgrid: cannot open F: is not a regular file"},
      {{"view", "/dev/zero"}, "kartgrid: cannot open /dev/zero: is not a regular file"},
  };
  ASSERT_EQ(mkfifo((folder / "F.csv").c_str(), 0600), 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const ProcessResult result = Kartgrid(folder, c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.standard_error.substr(0, c.err.size()), c.err) << result.standard_error;
    EXPECT_NE(result.standard_error.find("is not a regular file"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(folder / "W"), world);
    EXPECT_FALSE(Exists(folder / "W-journal"));
  }
}

// Standard input that never ends, or waits for more, holds the world's lock
// only until a signal comes: each of them ends the read at once.
TEST(KartgridProcess, ASignalEndsAReadOfStandardInput) {
  const std::string head = "kartgrid-diff\t1\tFF\t5\t3\t2786\t5\t3\t2786\n";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    ScratchFolder folder;
    const Bytes world = MakeWorld(5, 3, 14);
    WriteFileBytes(folder / "W", world);
    Fifo fifo(folder / "list");
    ProcessOptions options;
    options.folder = folder.path();
    options.args = {"patch", "W", "-"};
    options.terminal = false;
    options.standard_input = folder / "list";
    options.while_running = [&](pid_t pid) {
      fifo.Open();
      fifo.Write(head);
      fifo.Drain(pid);
      kill(pid, signal);
      EXPECT_TRUE(EndsWithin(pid, 2000));
      fifo.Close();
    };
    const ProcessResult result = RunProcess(kKartgrid, options);
    EXPECT_EQ(result.exit_code, signal == SIGINT ? 130 : 143);
    EXPECT_EQ(result.standard_error.substr(0, 21), "kartgrid: interrupted")
        << result.standard_error;
    EXPECT_EQ(ReadFileBytes(folder / "W"), world);
    EXPECT_FALSE(Exists(folder / "W-journal"));
  }
}
