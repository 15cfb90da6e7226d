// kartgrid's Tiled maps in-process: TMX and JSON in every layer encoding
// back to the same bytes, edited tiles written to exactly their points,
// layers in any order and other layers left alone, an external tileset,
// every refusal naming its layer and tile and leaving the world as it was;
// and the tileset's picture, tile by tile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kartgrid/kartgrid.h"
#include "kartgrid/tiled/tileset_picture.h"
#include "tests/message_lines.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"

namespace {

// Exports worlds as Tiled maps, edits the text of the maps, imports them again and compares the
// world's bytes, on a platform that keeps its files in memory. The usual path is an export, Text
// to fetch the map, Replaced or a splice at a found position to edit it, SetText to store it, and
// an import that either writes exact bytes or refuses and leaves W alone. Files last from one run
// to the next, so an import finds what an export or SetText left. The final test uses no platform
// and checks the pixels from TilesetRow directly.
struct Result {
  int exit_code;
  std::string out, err;
};

// The tests tell three exit codes apart: 0 for a finished run, 1 for a map whose content is
// refused, and 2 for arguments that are refused. The log and streams are cleared first, so
// messages of an earlier run cannot satisfy a search in this one.
Result Kartgrid(TestPlatform& platform, std::vector<std::string> args) {
  platform.log.clear();
  platform.standard_output.clear();
  platform.standard_error.clear();
  const RunResult run = RunInProcess(platform, RunKartgrid, std::move(args));
  return {run.exit_code, WithNewlines(run.standard_output), WithNewlines(platform.standard_error)};
}

// A block is 16 header bytes and then width x height points, row by row, after 2352 bytes of file
// header. On a 4 x 3 map a block takes 28 bytes, so block 2's point (1, 1) is at 2352 + 28 + 16 +
// 4 + 1 = 2401. Blocks count from 1, x and y from 0.
size_t PointAt(int16_t width, int16_t height, int block, int x, int y) {
  return static_cast<size_t>(2352 + (block - 1) * (16 + int64_t{width} * height) + 16 +
                             int64_t{y} * width + x);
}

// A map's text with "\n" line ends, as the tests edit it on every system.
std::string Text(TestPlatform& platform, const std::string& name) {
  return WithNewlines(AsText(platform.files[name]));
}

void SetText(TestPlatform& platform, const std::string& name, const std::string& text) {
  platform.files[name] = Bytes{text.begin(), text.end()};
}

// `text` with its first `from` replaced by `to`; the test fails when there is none.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // Just the first match is replaced, so a text that stands in several layers needs enough around
  // it to pick the right one. When there is no match the text comes back unchanged and the test
  // runs on, already marked as failed.
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

constexpr const char* kEncodings[] = {"csv", "base64", "base64-zlib", "base64-gzip", "base64-zstd"};

TEST(KartgridTiled, EveryFormAndEncodingGivesBackTheSameBytes) {
  TestPlatform platform;
  const Bytes world = MakeWorld(7, 5, 14);
  Bytes cleared = world;
  for (int block = 1; block <= 14; ++block) {
    // XOR with 0x5A changes a point whatever it holds, so an import has all 14 * 35 = 490 points
    // to restore. The header bytes are not touched here, so the map is not asked to bring those
    // back.
    for (int i = 0; i < 35; ++i) cleared[PointAt(7, 5, block, i % 7, i / 7)] ^= 0x5A;
  }
  for (const std::string format : {"tmx", "tmj"}) {
    for (const std::string encoding : kEncodings) {
      SCOPED_TRACE(format + " " + encoding);
      // W is set anew for each encoding, so that one which fails does not spoil the export of the
      // next.
      platform.files["W"] = world;
      const std::string map = "m." + format;
      const Result exported =
          Kartgrid(platform, {"export", "-f", format, "--encoding", encoding, "-o", map, "W"});
      ASSERT_EQ(exported.exit_code, 0) << exported.err;
      EXPECT_EQ(exported.out, map + ": blocks 1 to 14, 7 x 5 tiles from x 0, y 0, " + encoding +
                                  "\nm-tiles.png: its tileset, 256 tiles of 16 x 16 pixels\n");
      const Result same = Kartgrid(platform, {"import", "W", map});
      EXPECT_EQ(same.exit_code, 0) << same.err;
      EXPECT_EQ(same.out, "total: changed 0 bytes in 0 of 1 map\n");
      // The import just before wrote into an equal world and had nothing to change. This one
      // starts with each point wrong, so the right bytes can come from the map alone.
      platform.files["W"] = cleared;
      const Result back = Kartgrid(platform, {"import", "W", map});
      EXPECT_EQ(back.exit_code, 0) << back.err;
      EXPECT_EQ(platform.files["W"], world);
    }
  }
}

TEST(KartgridTiled, EditedTilesChangeExactlyTheirPoints) {
  TestPlatform platform;
  Bytes world = MakeWorld(4, 3, 3);
  // A tile's gid is its byte plus 1, as 0 means no tile in Tiled. The zero put at (1, 1), the
  // first tile of the exported area, therefore appears as gid 1, and the edit further down depends
  // on the CSV beginning with "1,". The other two zeros are the area's last tile, (3, 2), and a
  // point outside it, (0, 0).
  world[PointAt(4, 3, 2, 0, 0)] = 0;
  world[PointAt(4, 3, 2, 3, 2)] = 0;
  world[PointAt(4, 3, 2, 1, 1)] = 0;
  platform.files["W"] = world;
  // An area: the map is 3 x 2 tiles, from x 1, y 1.
  ASSERT_EQ(
      Kartgrid(platform, {"export", "-f", "tmx", "-b", "2", "-a", "1,1,3,2", "-o", "a.tmx", "W"})
          .exit_code,
      0);
  const std::string tmx = Text(platform, "a.tmx");
  // The id numbers the layers within the map, while the name carries the block, so block 2
  // exported alone has id 1.
  EXPECT_NE(tmx.find("<layer id=\"1\" name=\"block 2\" width=\"3\" height=\"2\">"),
            std::string::npos);
  // The tile at map x 0, y 0 (world 1, 1) becomes byte 255, gid 256.
  SetText(platform, "a.tmx",
          Replaced(tmx, "<data encoding=\"csv\">\n1,", "<data encoding=\"csv\">\n256,"));
  // No option gives the block or the area here: the import has to take both from what the map
  // records.
  const Result result = Kartgrid(platform, {"import", "-v", "W", "a.tmx"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  Bytes expected = world;
  // This is the one byte that may differ. The points outside the 3 x 2 area, and the zero at (3,
  // 2) inside it, must come through as they were.
  expected[PointAt(4, 3, 2, 1, 1)] = 255;
  EXPECT_EQ(platform.files["W"], expected);
  EXPECT_NE(result.out.find("a.tmx: changed 1 byte"), std::string::npos) << result.out;
  // Undone, the world is as before.
  EXPECT_EQ(Kartgrid(platform, {"undo", "W"}).exit_code, 0);
  EXPECT_EQ(platform.files["W"], world);
}

TEST(KartgridTiled, LayersInAnyOrderOtherLayersAndAnExternalTileset) {
  TestPlatform platform;
  const Bytes world = MakeWorld(3, 2, 3);
  platform.files["W"] = world;
  ASSERT_EQ(Kartgrid(platform, {"export", "-f", "tmx", "-o", "m.tmx", "W"}).exit_code, 0);
  std::string tmx = Text(platform, "m.tmx");
  // Block 3's layer first, an object layer and a tile layer of the user's
  // own between, and the tileset moved out to a .tsx beside the map.
  const size_t first = tmx.find(" <layer id=\"1\"");
  const size_t third = tmx.find(" <layer id=\"3\"");
  const size_t end = tmx.find("</map>");
  // The text is cut where layers 1 and 3 begin and at the closing tag, so this piece is block 3's
  // layer, and the piece from first to third is the layers of blocks 1 and 2.
  const std::string layer3 = tmx.substr(third, end - third);
  // The layers now run block 3, notes, sketch, block 1, block 2. The sketch is a copy of block 3's
  // layer and keeps its id of 3, so neither the order nor the ids can serve to find a block; the
  // name has to.
  std::string changed = tmx.substr(0, first) + layer3 +
                        " <objectgroup id=\"9\" name=\"notes\"><object id=\"1\" x=\"1\" "
                        "y=\"1\"/></objectgroup>\n" +
                        Replaced(layer3, "name=\"block 3\"", "name=\"sketch\"") +
                        tmx.substr(first, third - first) + "</map>\n";
  const size_t tileset = changed.find(" <tileset");
  // 11 is the length of "</tileset>" and its newline, so the cut takes the whole of the last line.
  const size_t tileset_end = changed.find("</tileset>\n") + 11;
  // In Tiled's format firstgid belongs to the map, not to a tileset file. It is taken out of the
  // .tsx and written on the element that names the file as its source.
  SetText(platform, "bytes.tsx",
          "<?xml version=\"1.0\"?>\n" +
              Replaced(changed.substr(tileset, tileset_end - tileset), " firstgid=\"1\"", ""));
  changed = changed.substr(0, tileset) + " <tileset firstgid=\"1\" source=\"bytes.tsx\"/>\n" +
            changed.substr(tileset_end);
  SetText(platform, "m.tmx", changed);
  Bytes cleared = world;
  // The last point of each block is changed, so a block whose layer was not imported would keep
  // the change and fail the comparison.
  for (int block = 1; block <= 3; ++block) cleared[PointAt(3, 2, block, 2, 1)] ^= 1;
  platform.files["W"] = cleared;
  const Result result = Kartgrid(platform, {"import", "W", "m.tmx"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The two are the object group and the sketch. Leaving them out is worth a message but does not
  // fail the import.
  EXPECT_EQ(result.err,
            "kartgrid: m.tmx: 2 layers not named \"block 1\" to \"block 14\" (tiles, objects or "
            "images) left alone\n");
  EXPECT_EQ(platform.files["W"], world);
  // A .tsx that is not ours is refused.
  SetText(platform, "bytes.tsx",
          Replaced(Text(platform, "bytes.tsx"), "kartgrid bytes", "terrain"));
  // The map itself is as before, so the refusal has to come from reading the .tsx that it names.
  const Result refused = Kartgrid(platform, {"import", "W", "m.tmx"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("the tileset is not ours"), std::string::npos) << refused.err;
}

TEST(KartgridTiled, RefusalsNameLayerAndTileAndLeaveTheWorld) {
  TestPlatform platform;
  const Bytes world = MakeWorld(4, 3, 2);
  platform.files["W"] = world;
  ASSERT_EQ(Kartgrid(platform, {"export", "-f", "tmx", "-o", "m.tmx", "W"}).exit_code, 0);
  ASSERT_EQ(Kartgrid(platform, {"export", "-f", "tmj", "-o", "m.tmj", "W"}).exit_code, 0);
  ASSERT_EQ(
      Kartgrid(platform, {"export", "-f", "tmx", "--encoding", "base64-zlib", "-o", "z.tmx", "W"})
          .exit_code,
      0);
  const std::string tmx = Text(platform, "m.tmx");
  const std::string tmj = Text(platform, "m.tmj");
  const std::string zlib = Text(platform, "z.tmx");
  // Block 2's first row in the CSV, to put a wrong gid at its x 1.
  const size_t block2 = tmx.find("name=\"block 2\"");
  // The first newline after "<data" ends the opening tag, so the row starts just behind it, and
  // the tile at x 1 starts after the row's first comma. With four tiles in a row there is a comma
  // behind it too, where the replacement stops.
  const size_t row0 = tmx.find('\n', tmx.find("<data", block2)) + 1;
  const size_t cell1 = tmx.find(',', row0) + 1;
  const auto at_x1_y0 = [&](const std::string& gid) {
    std::string text = tmx;
    text.replace(cell1, tmx.find(',', cell1) - cell1, gid);
    return text;
  };
  const std::string tmj_data = "\"data\": [";
  // The second "data" array is block 2's, as the export writes the blocks in order. This is the
  // position of its first number, the tile at x 0, y 0.
  const size_t tmj_block2 = tmj.find(tmj_data, tmj.find(tmj_data) + 1) + tmj_data.size();
  const auto tmj_first = [&](const std::string& gid) {
    std::string text = tmj;
    // With an empty gid the number goes but its comma stays; the case of a tile too few erases
    // that comma at the same position, which leaves 11 of the 12 tiles.
    text.replace(tmj_block2, tmj.find(',', tmj_block2) - tmj_block2, gid);
    return text;
  };
  // Tiled keeps a tile's flips in the top bits of its gid: 2147483650 is 2^31 + 2 and 1073741825
  // is 2^30 + 1, ordinary tiles apart from the flag. Bytes 0 to 255 are the gids 1 to 256, so 258
  // belongs to no tile and 0 is an empty cell, for which there is no byte to write.
  const struct {
    // Two blocks end at 2352 + 2 * (16 + 12) = 2408 bytes, so a layer for block 3 has no place in
    // this file, while block 15 is beyond the 14 that layer names may use. In the case of another
    // size the searched text runs on into "tilewidth", which picks the map element and not a
    // layer. The altered zlib text is still valid base64, so the fault is found by zlib and not as
    // a wrong character.
    std::string name, file, text, err;
  } kCases[] = {
      {"flipped", "m.tmx", at_x1_y0("2147483650"),
       "m.tmx:19:2: layer \"block 2\", x 1, y 0: a flipped or rotated tile (gid 2147483650)"},
      {"empty", "m.tmx", at_x1_y0("0"), "layer \"block 2\", x 1, y 0: an empty tile"},
      {"outside the tileset", "m.tmx", at_x1_y0("258"),
       "layer \"block 2\", x 1, y 0: gid 258 is outside the tileset's 1 to 256"},
      {"a flipped tile in JSON", "m.tmj", tmj_first("1073741825"),
       "layer \"block 2\", x 0, y 0: a flipped or rotated tile"},
      {"another size", "m.tmx",
       Replaced(tmx, "width=\"4\" height=\"3\" tilewidth", "width=\"5\" height=\"3\" tilewidth"),
       "m.tmx:2:1: a map of 5 x 3 tiles at x 0, y 0 does not lie on the world's 4 x 3"},
      {"another world", "m.tmj", Replaced(tmj, "\"value\": 4", "\"value\": 40"),
       "it records a world of 40 x 3, not the world's 4 x 3"},
      {"isometric", "m.tmx", Replaced(tmx, "orthogonal", "isometric"),
       "m.tmx:2:1: a map of isometric orientation; kartgrid's maps are orthogonal"},
      {"infinite", "m.tmj", Replaced(tmj, "\"infinite\": false", "\"infinite\": true"),
       "an infinite map; kartgrid's maps are finite"},
      {"a block past the world's end", "m.tmx", Replaced(tmx, "\"block 2\"", "\"block 3\""),
       "layer \"block 3\": block 3 lies past the end of the world file (2408 bytes)"},
      {"no such block", "m.tmx", Replaced(tmx, "\"block 2\"", "\"block 15\""),
       "layer \"block 15\": there is no such block"},
      {"a tileset not ours", "m.tmx", Replaced(tmx, "kartgrid bytes", "terrain"),
       "m.tmx:9:2: the tileset is not ours: it is not kartgrid's tileset"},
      {"a tileset of other tiles", "m.tmj",
       Replaced(tmj, "\"tilecount\": 256", "\"tilecount\": 64"),
       "kartgrid's tileset has 256 tiles in 16 columns, not 64 in 16"},
      {"a second tileset", "m.tmx",
       Replaced(tmx, " <layer",
                " <tileset firstgid=\"300\" name=\"x\" tilecount=\"1\" columns=\"1\"/>\n <layer"),
       "the map has more than one tileset"},
      {"two layers of one block", "m.tmx", Replaced(tmx, "\"block 2\"", "\"block 1\""),
       "layer \"block 1\": a second layer of that name"},
      {"a tile too many", "m.tmx", at_x1_y0("1,1"),
       "layer \"block 2\": more tiles than the layer holds"},
      {"a tile too many in JSON", "m.tmj", Replaced(tmj, "\"data\": [", "\"data\": [1,"),
       "layer \"block 1\": more tiles than the layer holds"},
      {"a tile too few", "m.tmj", tmj_first("").erase(tmj_block2, 1),
       "layer \"block 2\": its data holds 11 tiles, not its 12"},
      {"damaged zlib data", "z.tmx", Replaced(zlib, ">\n   eA", ">\n   eB"),
       "layer \"block 1\": its zlib data is damaged"},
      {"an unknown encoding", "m.tmx", Replaced(tmx, "encoding=\"csv\"", "encoding=\"hex\""),
       "no layer encoding of Tiled's: \"hex\""},
      {"not XML", "m.tmx", tmx.substr(0, 400), "not well-formed XML"},
      {"JSON cut short", "m.tmj", tmj.substr(0, 200), "the JSON ends early"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each text was made from the exports fetched above, so it overwrites the edit of the case
    // before and no two faults meet in one map.
    SetText(platform, c.file, c.text);
    const Result result = Kartgrid(platform, {"import", "W", c.file});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("nothing written"), std::string::npos) << result.err;
    EXPECT_EQ(platform.files["W"], world);
    EXPECT_EQ(platform.files.count("W-journal"), 0u);
  }
}

// expat hands text over in pieces that follow the reads: what is refused,
// and where, is the same however the map arrives.
TEST(KartgridTiled, RefusalsAreTheSameHoweverTheMapIsRead) {
  TestPlatform platform;
  const Bytes world = MakeWorld(4, 3, 1);
  platform.files["W"] = world;
  ASSERT_EQ(Kartgrid(platform, {"export", "-f", "tmx", "-o", "m.tmx", "W"}).exit_code, 0);
  ASSERT_EQ(
      Kartgrid(platform, {"export", "-f", "tmx", "--encoding", "base64-zstd", "-o", "z.tmx", "W"})
          .exit_code,
      0);
  const std::string tmx = Text(platform, "m.tmx");
  const std::string zstd = Text(platform, "z.tmx");
  // The 5 characters are the ">", the newline and three spaces of indentation, so this is the
  // first character of the base64 text.
  const size_t data = zstd.find(">\n   ") + 5;
  // Line 15 is the layer's row 1: a letter after its second cell.
  const size_t row1 = tmx.find('\n', tmx.find("csv\">\n") + 6) + 1;
  const size_t cell = tmx.find(',', tmx.find(',', row1) + 1) + 1;
  const std::string letter_in_row_1 = tmx.substr(0, cell) + "x" + tmx.substr(cell);
  // Columns count from 1. This one is computed because the width of the two cells before it
  // depends on the world's bytes.
  const size_t letter_column = cell - row1 + 1;
  const struct {
    std::string name, text, err;
  } kCases[] = {
      {"a letter in the CSV", letter_in_row_1, "m.tmx:15:" + std::to_string(letter_column)},
      // The zstd frame is damaged before the stray character: that is said.
      {"damaged zstd before a wrong character",
       zstd.substr(0, data) + "KLer!" + zstd.substr(data + 5),
       "m.tmx:13:3: layer \"block 1\": its zstd data is damaged"},
      {"a wrong character in base64", zstd.substr(0, data + 8) + "!" + zstd.substr(data + 9),
       "m.tmx:14:12: layer \"block 1\": a character that is not base64"},
      {"more after the map", Replaced(tmx, "</map>", "</map>0<"), "not well-formed XML"},
  };
  for (const auto& c : kCases) {
    std::string first;
    for (const size_t chunk : {SIZE_MAX, size_t{1}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(c.name + ", read " + std::to_string(chunk));
      platform.read_chunk = chunk;
      SetText(platform, "m.tmx", c.text);
      const Result result = Kartgrid(platform, {"import", "W", "m.tmx"});
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
      // The run with SIZE_MAX comes first and sets the message. The runs with smaller reads must
      // repeat it exactly, line and column included, even when each read brings a single byte and
      // so ends inside tags, cells and base64 groups.
      if (first.empty()) first = result.err;
      EXPECT_EQ(result.err, first);
      EXPECT_EQ(platform.files["W"], world);
    }
  }
}

TEST(KartgridTiled, UsageErrors) {
  TestPlatform platform;
  platform.files["W"] = MakeWorld(4, 3, 2);
  // Neither m.tmx nor n.tmx is ever put on the platform, so the import cases must be refused for
  // their arguments. A tile size of 65 is the first above the range.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"export", "-f", "tmx", "--encoding", "lz4", "W"}, "lz4"},
      {{"export", "-f", "tmx", "--tile-size", "65", "W"}, "a tile is 1 to 64 pixels"},
      {{"export", "-f", "png", "--encoding", "base64", "W"}, "are for a Tiled map"},
      {{"export", "-f", "tmj", "-o", "-", "W"}, "not standard output"},
      {{"import", "W", "m.tmx", "n.tmx"}, "a Tiled map is imported alone"},
      {{"import", "--at", "1,1", "W", "m.tmx"}, "a Tiled map records its blocks and place"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    const Result result = Kartgrid(platform, c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  }
}

TEST(KartgridTiled, TilesetPictureShowsEachValuesGrayAndItsDigits) {
  for (const int tile_size : {1, 7, 8, 16, 33}) {
    SCOPED_TRACE(tile_size);
    const int side = 16 * tile_size;
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(side),
                                           std::vector<uint8_t>(static_cast<size_t>(side)));
    // TilesetRow fills one row of pixels across 16 tiles, so the buffer is 16 * tile_size long,
    // and y runs down the whole picture, not within a tile.
    for (int y = 0; y < side; ++y) TilesetRow(tile_size, y, rows[static_cast<size_t>(y)]);
    for (int id = 0; id < 256; ++id) {
      // The tiles lie 16 to a row in the order of their values: with tiles of 8 pixels, tile 37
      // starts at x 5 * 8 = 40 and y 2 * 8 = 16.
      const auto left = static_cast<size_t>(id % 16 * tile_size);
      const auto top = static_cast<size_t>(id / 16 * tile_size);
      // Its corner is its gray; inside, the digits are ink where it is large
      // enough, else every pixel is the gray.
      EXPECT_EQ(rows[top][left], id);
      // A pixel counts as ink when it differs from the tile's own gray, whatever its shade. The
      // corner checked above has to stay gray even in a tile with digits.
      int ink = 0;
      for (size_t y = top; y < top + static_cast<size_t>(tile_size); ++y) {
        for (size_t x = left; x < left + static_cast<size_t>(tile_size); ++x) {
          if (rows[y][x] != id) ++ink;
        }
      }
      if (tile_size < kDigitsTileSize) {
        EXPECT_EQ(ink, 0);
      } else {
        EXPECT_GT(ink, 0);
      }
    }
  }
  // "00" and "08" differ in the second digit's pixels alone.
  std::vector<uint8_t> row(16 * 8);
  // Pixel row 3 crosses the first row of tiles. Tile 0 takes pixels 0 to 7 of it, and tile 8 takes
  // 64 to 71.
  TilesetRow(8, 3, row);
  EXPECT_NE(std::vector<uint8_t>(row.begin(), row.begin() + 8) ==
                std::vector<uint8_t>(row.begin() + 64, row.begin() + 72),
            true);
}

}  // namespace
