// The Tiled map written: its head and tileset, then each layer's rows read
// from the world and put out as CSV, or as gids of 4 bytes (low byte first)
// through the compressor and base64.
#include "kartgrid/tiled/tiled_writer.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>

#include "kartgrid/world_file.h"

namespace {

// Writes a map front to back into a buffered text output, as TMX or JSON. WriteTiledMap puts the
// head, then PutLayer fetches each row of a block through AreaRow and hands it to PutLayerRow,
// which copies decimal cells or sends 4-byte gids, compressed or not, through the base64 stage.
// FinishLayerOutput must follow the last row, to bring out what the compressor and base64 still
// hold. One LayerOutput and one RowSource serve the layers in turn. False means that reading or
// compressing failed; a failed write returns true and shows in the output's error.
constexpr std::string_view kBase64Digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes out as base64 text as they come.
struct Base64Text {
  TextOutput* out = nullptr;
  std::array<uint8_t, 3> pending{};
  size_t pending_size = 0;
};

// Takes 1 to 3 bytes, packs them from the top of 24 bits and cuts these into four digits of 6
// bits, with an equals sign for a digit that no byte reaches. The single byte 1 gives 0x010000, so
// digits 0 and 16, and the text AQ==.
void PutGroup(TextOutput& out, const uint8_t* group, size_t size) {
  const uint32_t bits = uint32_t{group[0]} << 16 | uint32_t{size > 1 ? group[1] : 0u} << 8 |
                        uint32_t{size > 2 ? group[2] : 0u};
  char text[4] = {kBase64Digits[bits >> 18], kBase64Digits[bits >> 12 & 63],
                  size > 1 ? kBase64Digits[bits >> 6 & 63] : '=',
                  size > 2 ? kBase64Digits[bits & 63] : '='};
  Put(out, {text, 4});
}

// The input may be cut anywhere: up to two bytes wait in pending until a later call completes
// their group, because padding may stand only at the end of the text. Two calls of 4 bytes put one
// group each; the first leaves 1 byte over, the second 2.
void PutBase64(Base64Text& base64, std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (base64.pending_size > 0 && base64.pending_size < 3 && i < bytes.size()) {
    base64.pending[base64.pending_size++] = bytes[i++];
  }
  if (base64.pending_size == 3) {
    PutGroup(*base64.out, base64.pending.data(), 3);
    base64.pending_size = 0;
  }
  for (; i + 3 <= bytes.size(); i += 3) PutGroup(*base64.out, bytes.data() + i, 3);
  for (; i < bytes.size(); ++i) base64.pending[base64.pending_size++] = bytes[i];
}

// Pads the last group, so it must come after the compressor's final bytes.
void FinishBase64(Base64Text& base64) {
  if (base64.pending_size > 0) PutGroup(*base64.out, base64.pending.data(), base64.pending_size);
  base64.pending_size = 0;
}

// One layer's gids on their way out.
struct LayerOutput {
  LayerEncoding encoding = LayerEncoding::kCsv;
  TextOutput* out = nullptr;
  Base64Text base64;
  z_stream zlib{};
  gz_header gzip{};  // read by zlib when it writes gzip's header
  // True from a successful deflateInit2 to the matching deflateEnd, so the destructor ends only a
  // stream that was left unfinished.
  bool zlib_open = false;
  // Unlike zlib's state, which is set up anew for each layer, this is kept until the destructor
  // frees it.
  ZSTD_CCtx* zstd = nullptr;
  std::string_view problem;  // the compressor's words when it failed
  std::array<uint8_t, 16 * 1024> packed;

  LayerOutput() = default;
  // A copy would free the same compressor state a second time, and zlib holds a pointer to the
  // gzip member.
  LayerOutput(const LayerOutput&) = delete;
  LayerOutput& operator=(const LayerOutput&) = delete;
  // The compressors' state is the libraries' own: given back with the
  // layer's output, also when a failed write ends the map early.
  ~LayerOutput() {
    // Called only when there is something to give back: a map without
    // zstd never reaches into the library's pages.
    if (zlib_open) deflateEnd(&zlib);
    if (zstd != nullptr) ZSTD_freeCCtx(zstd);
  }
};

bool StartLayerOutput(LayerOutput& layer) {
  // The encoding and out must be set before this call; the fresh Base64Text takes out over and
  // starts with no pending bytes.
  layer.base64 = {layer.out};
  switch (layer.encoding) {
    case LayerEncoding::kCsv:
    case LayerEncoding::kBase64:
      return true;
    case LayerEncoding::kBase64Zlib:
    case LayerEncoding::kBase64Gzip: {
      layer.zlib = {};
      // 15 bits of window: zlib's own header; 16 more: gzip's.
      const int window = layer.encoding == LayerEncoding::kBase64Gzip ? 15 + 16 : 15;
      // zlib's fastest level: a layer's gids are mostly zero bytes, and
      // its default takes ten times as long for a few per cent less.
      if (deflateInit2(&layer.zlib, Z_BEST_SPEED, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY) !=
          Z_OK) {
        layer.problem = "zlib could not start";
        return false;
      }
      // Set before the gzip header is tried, so that the state is still freed if that step fails.
      layer.zlib_open = true;
      // gzip's header names no system ("unknown"), where zlib would name
      // the one it was built for: the same map on Linux and Windows.
      layer.gzip = {};
      // zlib keeps the header's address and reads it when the first output is made, so the header
      // must outlive this function and is a member, not a local.
      layer.gzip.os = 255;
      if (layer.encoding == LayerEncoding::kBase64Gzip &&
          deflateSetHeader(&layer.zlib, &layer.gzip) != Z_OK) {
        layer.problem = "zlib could not start";
        return false;
      }
      return true;
    }
    case LayerEncoding::kBase64Zstd:
      if (layer.zstd == nullptr) layer.zstd = ZSTD_createCCtx();
      if (layer.zstd != nullptr) {
        // zstd accepts some parameters, the window among them, only between frames, so the session
        // is reset before they are set.
        ZSTD_CCtx_reset(layer.zstd, ZSTD_reset_session_only);
        // Its fastest level and a window of 128 KiB keep the compressor's
        // memory small; a layer's gids repeat within a few rows.
        ZSTD_CCtx_setParameter(layer.zstd, ZSTD_c_compressionLevel, 1);
        ZSTD_CCtx_setParameter(layer.zstd, ZSTD_c_windowLog, 17);
        // This too is an exponent: 2 to the 14th makes 16384 entries in the hash table.
        ZSTD_CCtx_setParameter(layer.zstd, ZSTD_c_hashLog, 14);
        return true;
      }
      layer.problem = "zstd could not start";
      return false;
  }
  return false;
}

// The compressor's output so far (all of it when `finish`) through base64.
bool Compress(LayerOutput& layer, std::span<const uint8_t> bytes, bool finish) {
  if (layer.encoding == LayerEncoding::kBase64Zstd) {
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    // One call may leave input untaken or have more output than packed can hold, so the calls go
    // on until both are settled.
    for (;;) {
      ZSTD_outBuffer out{layer.packed.data(), layer.packed.size(), 0};
      const size_t left =
          ZSTD_compressStream2(layer.zstd, &out, &in, finish ? ZSTD_e_end : ZSTD_e_continue);
      if (ZSTD_isError(left)) {
        layer.problem = ZSTD_getErrorName(left);
        return false;
      }
      PutBase64(layer.base64, {layer.packed.data(), out.pos});
      // A frame has ended when zstd reports nothing left. Without finish, the input must be used
      // up and the output must have room to spare, since a full buffer may mean that more is
      // waiting.
      if (finish ? left == 0 : in.pos == in.size && out.pos < out.size) return true;
    }
  }
  z_stream& zlib = layer.zlib;
  // zlib takes no const input, but never writes it.
  zlib.next_in = const_cast<Bytef*>(bytes.data());
  // The pieces are at most 4 KiB, or empty when finishing, so the narrower type loses nothing.
  zlib.avail_in = static_cast<uInt>(bytes.size());
  for (;;) {
    zlib.next_out = layer.packed.data();
    zlib.avail_out = static_cast<uInt>(layer.packed.size());
    const int result = deflate(&zlib, finish ? Z_FINISH : Z_NO_FLUSH);
    // Z_BUF_ERROR is no failure here: it says only that a call had nothing to do, as can happen
    // after a pass that filled packed exactly with the last output.
    if (result == Z_STREAM_ERROR) {
      layer.problem = "zlib failed";
      return false;
    }
    PutBase64(layer.base64, {layer.packed.data(), layer.packed.size() - zlib.avail_out});
    if (finish ? result == Z_STREAM_END : zlib.avail_in == 0 && zlib.avail_out > 0) return true;
  }
}

// For each byte value, the text of its gid with the comma, in a cell of 4 characters, and how many
// of them count. Byte 0 has "1," and size 2; byte 255 has "256," and size 4.
struct GidCells {
  std::array<std::array<char, 4>, 256> text{};
  std::array<uint8_t, 256> size{};
};

// Run at compile time by PutLayerRow, so no table is built while a map is written. Digits are put
// only where the gid reaches them: byte 9 is gid 10 and gets two digits and a comma, size 3.
constexpr GidCells MakeGidCells() {
  GidCells cells;
  for (int value = 0; value < 256; ++value) {
    const int gid = value + static_cast<int>(kFirstGid);
    std::array<char, 4>& cell = cells.text[static_cast<size_t>(value)];
    uint8_t size = 0;
    if (gid >= 100) cell[size++] = static_cast<char>('0' + gid / 100);
    if (gid >= 10) cell[size++] = static_cast<char>('0' + gid / 10 % 10);
    cell[size++] = static_cast<char>('0' + gid % 10);
    cell[size++] = ',';
    cells.size[static_cast<size_t>(value)] = size;
  }
  return cells;
}

// A row's gids: decimal cells, or 4 bytes each.
bool PutLayerRow(LayerOutput& layer, std::span<const uint8_t> row, bool last_row, bool tmx) {
  TextOutput& out = *layer.out;
  if (layer.encoding == LayerEncoding::kCsv) {
    // Each byte's gid and its comma, ready to be copied: at most 4
    // characters, put through in pieces that fit the buffer.
    constexpr GidCells cells = MakeGidCells();
    constexpr size_t kPiece = 4096;
    for (size_t start = 0; start < row.size(); start += kPiece) {
      const size_t end = std::min(row.size(), start + kPiece);
      // Room is made for 4 characters a cell before the piece starts, because the loop below
      // writes without checking. A full piece needs 4096 * 4 = 16384 characters, so the output's
      // buffer must be at least that large.
      if (out.used + (end - start) * 4 > out.buffer.size()) FlushText(out);
      char* at = out.buffer.data() + out.used;
      for (size_t i = start; i < end; ++i) {
        const uint8_t value = row[i];
        // All 4 characters are copied, a fixed size, but the position moves on only by the cell's
        // real length, so the next cell overwrites the surplus.
        std::copy_n(cells.text[value].data(), 4, at);
        at += cells.size[value];
      }
      // The last piece is still in the buffer when the loop ends, which is why its final comma can
      // be taken back by lowering this count.
      out.used = static_cast<size_t>(at - out.buffer.data());
    }
    // The map's last cell has no comma after it.
    if (last_row) --out.used;
    // TMX keeps a row to a line, as Tiled writes it.
    if (tmx || !last_row) PutChar(out, '\n');
    return true;
  }
  std::array<uint8_t, 4 * 1024> gids;
  for (size_t start = 0; start < row.size(); start += gids.size() / 4) {
    const size_t count = std::min(gids.size() / 4, row.size() - start);
    for (size_t i = 0; i < count; ++i) {
      // The sum is at most 256, so the two upper bytes are zero: byte 255 becomes gid 256, stored
      // as 0, 1, 0, 0.
      const uint32_t gid = row[start + i] + kFirstGid;
      gids[4 * i] = static_cast<uint8_t>(gid);
      gids[4 * i + 1] = static_cast<uint8_t>(gid >> 8);
      gids[4 * i + 2] = 0;
      gids[4 * i + 3] = 0;
    }
    const std::span<const uint8_t> bytes{gids.data(), 4 * count};
    if (layer.encoding == LayerEncoding::kBase64) {
      PutBase64(layer.base64, bytes);
    } else if (!Compress(layer, bytes, false)) {
      return false;
    }
  }
  return true;
}

// To be called once after a layer's last row. The compressors hold data back until told to finish,
// and base64 may pad only after their last bytes, so Compress runs before FinishBase64.
bool FinishLayerOutput(LayerOutput& layer) {
  switch (layer.encoding) {
    case LayerEncoding::kCsv:
      return true;
    case LayerEncoding::kBase64:
      FinishBase64(layer.base64);
      return true;
    case LayerEncoding::kBase64Zlib:
    case LayerEncoding::kBase64Gzip: {
      const bool done = Compress(layer, {}, true);
      // The stream ends with its layer, since StartLayerOutput clears z_stream and would lose the
      // state; clearing the flag keeps the destructor from ending it again.
      deflateEnd(&layer.zlib);
      layer.zlib_open = false;
      FinishBase64(layer.base64);
      return done;
    }
    case LayerEncoding::kBase64Zstd: {
      const bool done = Compress(layer, {}, true);
      // The zstd context stays alive here for the next layer.
      FinishBase64(layer.base64);
      return done;
    }
  }
  return false;
}

// A name in XML's or JSON's quotes, with what would end or break them escaped.
void PutQuoted(TextOutput& out, std::string_view text, TiledForm form) {
  PutChar(out, '"');
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control
    // character; as an unsigned value it goes out unchanged, so UTF-8 text survives.
    const auto byte = static_cast<unsigned char>(c);
    if (form == TiledForm::kTmx) {
      switch (c) {
        case '&':
          Put(out, "&amp;");
          // This continues the loop over the characters, not the switch, and so skips the plain
          // PutChar at its end.
          continue;
        case '<':
          Put(out, "&lt;");
          continue;
        case '>':
          Put(out, "&gt;");
          continue;
        case '"':
          Put(out, "&quot;");
          continue;
        default:
          break;
      }
      // A numeric reference keeps a tab or line break as it is, where an XML parser would turn a
      // raw one in an attribute into a space.
      if (byte < 0x20) {
        Put(out, "&#");
        PutDecimal(out, byte);
        PutChar(out, ';');
        continue;
      }
    } else if (c == '"' || c == '\\' || byte < 0x20) {
      constexpr std::string_view kHex = "0123456789abcdef";
      // The four-digit form serves every case: a quote, byte 0x22, ends in 0022, and a line break
      // in 000a.
      Put(out, "\\u00");
      PutChar(out, kHex[byte >> 4]);
      PutChar(out, kHex[byte & 15]);
      continue;
    }
    PutChar(out, c);
  }
  PutChar(out, '"');
}

// Brings its own leading space, so that calls can follow one another directly.
void PutAttribute(TextOutput& out, std::string_view name, int64_t value) {
  PutChar(out, ' ');
  Put(out, name);
  Put(out, "=\"");
  PutDecimal(out, value);
  PutChar(out, '"');
}

// Puts no comma on either side: the callers place the separators, as JSON allows none after the
// last member.
void PutKey(TextOutput& out, std::string_view key, int64_t value) {
  PutChar(out, '"');
  Put(out, key);
  Put(out, "\": ");
  PutDecimal(out, value);
}

struct Property {
  std::string_view name;
  int64_t value;
};

void PutTmxHead(const TiledMapJob& job, TextOutput& out, std::span<const Property> properties) {
  Put(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\"");
  Put(out, " orientation=\"orthogonal\" renderorder=\"right-down\"");
  PutAttribute(out, "width", job.area.width);
  PutAttribute(out, "height", job.area.height);
  PutAttribute(out, "tilewidth", job.tile_size);
  PutAttribute(out, "tileheight", job.tile_size);
  Put(out, " infinite=\"0\"");
  // Layer ids run from 1 to the number of blocks, so three blocks make 4 the next free id.
  PutAttribute(out, "nextlayerid", static_cast<int64_t>(job.blocks.size()) + 1);
  Put(out, " nextobjectid=\"1\">\n <properties>\n");
  for (const Property& property : properties) {
    Put(out, "  <property name=");
    PutQuoted(out, property.name, TiledForm::kTmx);
    Put(out, " type=\"int\"");
    PutAttribute(out, "value", property.value);
    Put(out, "/>\n");
  }
  Put(out, " </properties>\n <tileset");
  PutAttribute(out, "firstgid", kFirstGid);
  Put(out, " name=");
  PutQuoted(out, kTilesetName, TiledForm::kTmx);
  PutAttribute(out, "tilewidth", job.tile_size);
  PutAttribute(out, "tileheight", job.tile_size);
  PutAttribute(out, "tilecount", kTileCount);
  PutAttribute(out, "columns", kTilesetColumns);
  Put(out, ">\n  <image source=");
  PutQuoted(out, job.tileset_name, TiledForm::kTmx);
  // The picture has 16 columns and 256 / 16 = 16 rows of tiles, so a tile size of 16 makes it 256
  // by 256 pixels.
  PutAttribute(out, "width", int64_t{kTilesetColumns} * job.tile_size);
  PutAttribute(out, "height", int64_t{kTileCount / kTilesetColumns} * job.tile_size);
  Put(out, "/>\n </tileset>\n");
}

// The map's keys go out in alphabetical order, which puts the layers before the width, the
// properties and the tilesets. The array opened here is closed by PutTmjTail.
void PutTmjHead(const TiledMapJob& job, TextOutput& out) {
  Put(out, "{ \"compressionlevel\": -1,\n  ");
  PutKey(out, "height", job.area.height);
  Put(out, ",\n  \"infinite\": false,\n  \"layers\": [");
}

void PutTmjTail(const TiledMapJob& job, TextOutput& out, std::span<const Property> properties) {
  Put(out, "],\n  ");
  PutKey(out, "nextlayerid", static_cast<int64_t>(job.blocks.size()) + 1);
  Put(out, ",\n  \"nextobjectid\": 1,\n  \"orientation\": \"orthogonal\",\n  \"properties\": [");
  for (size_t i = 0; i < properties.size(); ++i) {
    // The separator goes before each entry but the first, so none is left hanging after the last.
    Put(out, i == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ");
    PutQuoted(out, properties[i].name, TiledForm::kTmj);
    Put(out, ", \"type\": \"int\", ");
    PutKey(out, "value", properties[i].value);
    PutChar(out, '}');
  }
  Put(out, "],\n  \"renderorder\": \"right-down\",\n  \"tiledversion\": \"1.8.2\",\n  ");
  PutKey(out, "tileheight", job.tile_size);
  Put(out, ",\n  \"tilesets\": [\n    {");
  PutKey(out, "columns", kTilesetColumns);
  Put(out, ", ");
  PutKey(out, "firstgid", kFirstGid);
  Put(out, ", \"image\": ");
  PutQuoted(out, job.tileset_name, TiledForm::kTmj);
  Put(out, ", ");
  PutKey(out, "imageheight", int64_t{kTileCount / kTilesetColumns} * job.tile_size);
  Put(out, ", ");
  PutKey(out, "imagewidth", int64_t{kTilesetColumns} * job.tile_size);
  Put(out, ", \"margin\": 0, \"name\": ");
  PutQuoted(out, kTilesetName, TiledForm::kTmj);
  Put(out, ", \"spacing\": 0, ");
  PutKey(out, "tilecount", kTileCount);
  Put(out, ", ");
  PutKey(out, "tileheight", job.tile_size);
  Put(out, ", ");
  PutKey(out, "tilewidth", job.tile_size);
  Put(out, "}],\n  ");
  PutKey(out, "tilewidth", job.tile_size);
  Put(out, ",\n  \"type\": \"map\",\n  \"version\": \"1.8\",\n  ");
  PutKey(out, "width", job.area.width);
  Put(out, "\n}\n");
}

// Builds the name that BlockOfLayerName reads back, with no leading zero: 7 gives "block 7" and 14
// gives "block 14". It puts two digits at most, so the block must be below 100.
void PutLayerName(TextOutput& out, int block, TiledForm form) {
  std::array<char, 16> name{};
  size_t size = kLayerPrefix.copy(name.data(), kLayerPrefix.size());
  if (block >= 10) name[size++] = static_cast<char>('0' + block / 10);
  name[size++] = static_cast<char>('0' + block % 10);
  PutQuoted(out, {name.data(), size}, form);
}

// The rows of the area in one block, read through a buffer of many rows
// where the area is the map's whole width.
struct RowSource {
  std::array<uint8_t, 64 * 1024> buffer;
  // The world file's offset of the buffer's first byte; with size it tells which stretch is held,
  // and a size of 0 makes the next AreaRow read.
  int64_t start = 0;
  size_t size = 0;
};

// The row handed back is a view into the buffer, good only until the next call, which may refill
// it.
bool AreaRow(const TiledMapJob& job, RowSource& rows, int block, int32_t y,
             std::span<const uint8_t>& row, TiledMapFault& fault) {
  const int64_t offset = PointOffsetOf(job.map, block, job.area.x, job.area.y + y);
  const auto width = static_cast<size_t>(job.area.width);
  if (offset < rows.start || offset + job.area.width > rows.start + int64_t(rows.size)) {
    // The offset just past the area's last row, so that a read of many rows does not run on beyond
    // the area.
    const int64_t area_end =
        PointOffsetOf(job.map, block, job.area.x, job.area.y + job.area.height - 1) +
        job.area.width;
    // Rows of the whole width lie back to back; else one row at a time.
    const int64_t want = job.area.width == job.map.width ? area_end - offset : job.area.width;
    rows.start = offset;
    rows.size =
        static_cast<size_t>(std::min<int64_t>(want, static_cast<int64_t>(rows.buffer.size())));
    // Only whole rows are kept, so no row is split between two reads: at a width of 1000, 65536
    // bytes are cut to 65 rows, 65000 bytes. This needs a width from 1 to the buffer's size.
    rows.size -= rows.size % width;
    fault.read_error =
        ReadWorldAt(job.world, offset, {rows.buffer.data(), rows.size}, fault.failure);
    if (fault.read_error != 0) return false;
  }
  row = {rows.buffer.data() + (offset - rows.start), width};
  return true;
}

// Writes one layer whole: its opening, its rows and its closing. In JSON the keys are alphabetical
// here too, so compression stands before the data, and encoding and the size after it.
bool PutLayer(const TiledMapJob& job, TextOutput& out, LayerOutput& layer, RowSource& rows,
              int block, int64_t id, TiledMapFault& fault) {
  const bool tmx = job.form == TiledForm::kTmx;
  const bool csv = job.encoding == LayerEncoding::kCsv;
  if (tmx) {
    Put(out, " <layer");
    PutAttribute(out, "id", id);
    Put(out, " name=");
    PutLayerName(out, block, job.form);
    PutAttribute(out, "width", job.area.width);
    PutAttribute(out, "height", job.area.height);
    Put(out, ">\n  <data encoding=\"");
    Put(out, EncodingAttribute(job.encoding));
    PutChar(out, '"');
    // Plain CSV and base64 have an empty name here, and the attribute is then left out altogether.
    if (!CompressionAttribute(job.encoding).empty()) {
      Put(out, " compression=\"");
      Put(out, CompressionAttribute(job.encoding));
      PutChar(out, '"');
    }
    Put(out, csv ? ">\n" : ">\n   ");
  } else {
    // Ids count from 1, so id 1 marks the first layer, which has no comma before it.
    Put(out, id == 1 ? "\n    {" : ",\n    {");
    if (!CompressionAttribute(job.encoding).empty()) {
      Put(out, "\"compression\": \"");
      Put(out, CompressionAttribute(job.encoding));
      Put(out, "\", ");
    }
    Put(out, csv ? "\"data\": [" : "\"data\": \"");
  }
  layer.encoding = job.encoding;
  layer.out = &out;
  if (!StartLayerOutput(layer)) {
    fault.compressor_problem = layer.problem;
    return false;
  }
  // Empties the row buffer, so the layer's first row is read from the file.
  rows.start = 0;
  rows.size = 0;
  for (int32_t y = 0; y < job.area.height; ++y) {
    std::span<const uint8_t> row;
    if (!AreaRow(job, rows, block, y, row, fault)) return false;
    if (!PutLayerRow(layer, row, y + 1 == job.area.height, tmx)) {
      fault.compressor_problem = layer.problem;
      return false;
    }
    // A failed write ends the rows early, with the layer unfinished. WriteTiledMap checks the same
    // error before it would start another layer, and the destructor frees the compressor.
    if (out.error != 0) return true;
  }
  if (!FinishLayerOutput(layer)) {
    fault.compressor_problem = layer.problem;
    return false;
  }
  if (tmx) {
    Put(out, csv ? "</data>\n </layer>\n" : "\n  </data>\n </layer>\n");
    return true;
  }
  Put(out, csv ? "], " : "\", ");
  // A CSV layer's data is a plain JSON array of numbers, so only the base64 forms name an
  // encoding.
  if (!csv) Put(out, "\"encoding\": \"base64\", ");
  PutKey(out, "height", job.area.height);
  Put(out, ", ");
  PutKey(out, "id", id);
  Put(out, ", \"name\": ");
  PutLayerName(out, block, job.form);
  Put(out, ", \"opacity\": 1, \"type\": \"tilelayer\", \"visible\": true, ");
  PutKey(out, "width", job.area.width);
  Put(out, ", \"x\": 0, \"y\": 0}");
  return true;
}

}  // namespace

// True alone does not mean that the map was written: the caller must also look at out.error. No
// flush is made at the end here, so text may still be waiting in the output's buffer.
bool WriteTiledMap(const TiledMapJob& job, TextOutput& out, TiledMapFault& fault) {
  const Property properties[] = {
      {kWorldWidthProperty, job.map.width},
      {kWorldHeightProperty, job.map.height},
      {kAreaXProperty, job.area.x},
      {kAreaYProperty, job.area.y},
  };
  // One compressor for every layer of the map: zstd's is made once.
  LayerOutput layer;
  RowSource rows;
  if (job.form == TiledForm::kTmx) {
    PutTmxHead(job, out, properties);
  } else {
    PutTmjHead(job, out);
  }
  int64_t id = 1;
  for (const int block : job.blocks) {
    // Ids follow the order of the list, not the block numbers: blocks 3 and 7 get ids 1 and 2.
    if (!PutLayer(job, out, layer, rows, block, id++, fault)) return false;
    if (out.error != 0) return true;
  }
  if (job.form == TiledForm::kTmx) {
    Put(out, "</map>\n");
  } else {
    PutTmjTail(job, out, properties);
  }
  return true;
}
