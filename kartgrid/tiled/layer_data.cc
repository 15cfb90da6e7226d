// Tile layer data decoded a chunk at a time.
#include "kartgrid/tiled/layer_data.h"

namespace {

// Decodes one layer's text, handed over in pieces of any length, into low bytes and the notes the
// caller judges later. StartLayerData comes first, then the FeedLayerText or FeedGid calls, then
// FinishLayerData, which finds what was cut short. Base64 passes through FeedBase64, StorePacked
// and StoreGidBytes, while CSV and single gids go straight to StoreGid, where the paths meet and
// the capacity is enforced. Whatever a piece leaves half read, be it a number, a base64 group, a
// gid or a compressed stream, waits in LayerDecoder for the next one.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Answers false so that callers can return it directly. The problem is kept as a view, so it has
// to point at text that stays, as the literals here do.
bool Refuse(LayerDecoder& decoder, std::string_view problem) {
  decoder.problem = problem;
  return false;
}

// The gid of the next tile: its low byte kept, its span noted.
bool StoreGid(LayerDecoder& decoder, uint32_t gid) {
  LayerGids& gids = *decoder.gids;
  // The low bytes were sized to the capacity at the start, so this test also keeps the write below
  // inside them.
  if (gids.count == decoder.capacity) {
    decoder.too_many = true;
    return Refuse(decoder, "more tiles than the layer holds");
  }
  const int64_t at = gids.count++;
  // Gid 300 is kept as 44; only the notes taken below can later tell the two apart.
  gids.low_bytes[static_cast<size_t>(at)] = static_cast<uint8_t>(gid);
  if (gid == 0) {
    if (gids.first_empty < 0) gids.first_empty = at;
  } else if ((gid & kGidFlags) != 0) {
    // A gid with flags is noted apart, so that its flags never count toward the least and
    // greatest.
    if (gids.first_flipped < 0) {
      gids.first_flipped = at;
      gids.flipped_gid = gid;
    }
  } else {
    // Strict comparisons keep the first place of a least or greatest gid that repeats.
    if (gid < gids.least) {
      gids.least = gid;
      gids.least_at = at;
    }
    if (gid > gids.greatest) {
      gids.greatest = gid;
      gids.greatest_at = at;
    }
  }
  return true;
}

// Gids of 4 bytes, low byte first, from the decoded bytes.
bool StoreGidBytes(LayerDecoder& decoder, std::span<const uint8_t> bytes) {
  for (const uint8_t byte : bytes) {
    // The bytes 2C 01 00 00 add up to 0x12C, gid 300. A gid cut by the end of a chunk stays here
    // until the next call.
    decoder.gid_bytes |= uint32_t{byte} << (8 * decoder.gid_size);
    if (++decoder.gid_size < 4) continue;
    if (!StoreGid(decoder, decoder.gid_bytes)) return false;
    decoder.gid_bytes = 0;
    decoder.gid_size = 0;
  }
  return true;
}

// The most bytes still to come: the gids the layer may yet hold.
size_t RoomForBytes(const LayerDecoder& decoder, size_t want) {
  // With 3 of 4 tiles stored and 2 bytes of the fourth held, 4 * 1 - 2 leaves 2 bytes, and 3 are
  // allowed: the third is the surplus that shows there is too much.
  const int64_t room = 4 * (decoder.capacity - decoder.gids->count) - decoder.gid_size;
  return static_cast<size_t>(std::min<int64_t>(room + 1, static_cast<int64_t>(want)));
}

// Bytes that base64 gave, through the layer's compression.
bool StorePacked(LayerDecoder& decoder, std::span<const uint8_t> bytes) {
  switch (decoder.encoding) {
    case LayerEncoding::kCsv:
      return false;
    case LayerEncoding::kBase64:
      return StoreGidBytes(decoder, bytes);
    case LayerEncoding::kBase64Zlib:
    case LayerEncoding::kBase64Gzip: {
      z_stream& zlib = decoder.zlib;
      zlib.next_in = const_cast<Bytef*>(bytes.data());
      zlib.avail_in = static_cast<uInt>(bytes.size());
      // One chunk may unpack to more than the buffer holds, so inflate runs until the input is
      // used up; an empty chunk does nothing.
      while (zlib.avail_in > 0) {
        // Input left over after the stream's end is refused, even if it is a second gzip member.
        if (decoder.stream_ended) return Refuse(decoder, "data after the end of its stream");
        // Never more than one byte past what the layer may hold, so that
        // too much is noticed without unpacking it.
        const size_t room = RoomForBytes(decoder, decoder.unpacked.size());
        zlib.next_out = decoder.unpacked.data();
        zlib.avail_out = static_cast<uInt>(room);
        const int result = inflate(&zlib, Z_NO_FLUSH);
        if (result == Z_STREAM_END) decoder.stream_ended = true;
        if (result != Z_OK && result != Z_STREAM_END) {
          return Refuse(decoder, decoder.encoding == LayerEncoding::kBase64Gzip
                                     ? "its gzip data is damaged"
                                     : "its zlib data is damaged");
        }
        // The bytes written are the room given less the room left: 100 given and 30 left make 70.
        if (!StoreGidBytes(decoder, {decoder.unpacked.data(), room - zlib.avail_out})) {
          return false;
        }
      }
      return true;
    }
    case LayerEncoding::kBase64Zstd: {
      ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
      while (in.pos < in.size) {
        if (decoder.stream_ended) return Refuse(decoder, "data after the end of its stream");
        const size_t room = RoomForBytes(decoder, decoder.unpacked.size());
        ZSTD_outBuffer out{decoder.unpacked.data(), room, 0};
        const size_t result = ZSTD_decompressStream(decoder.zstd, &out, &in);
        if (ZSTD_isError(result)) return Refuse(decoder, "its zstd data is damaged");
        // A result of 0 means the frame is complete and flushed; another frame after it is refused
        // by the test above.
        if (result == 0) decoder.stream_ended = true;
        if (!StoreGidBytes(decoder, {decoder.unpacked.data(), out.pos})) return false;
        // Room is 0 once the layer is full and a surplus byte is already held; input that remains
        // without giving output is then refused as too many tiles.
        if (out.pos == 0 && in.pos < in.size && result != 0 && room == 0) {
          return Refuse(decoder, "more tiles than the layer holds");
        }
      }
      return true;
    }
  }
  return false;
}

bool FeedCsv(LayerDecoder& decoder, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Set before the character is looked at, so that a refusal points at it; for a gid too many,
    // that is the comma after its number.
    decoder.problem_at = static_cast<int64_t>(i);
    if (c >= '0' && c <= '9') {
      decoder.number = decoder.number * 10 + static_cast<uint64_t>(c - '0');
      // Tested at each digit, so the number cannot outgrow its 64 bits: 4294967295 passes, and one
      // more digit is refused.
      if (decoder.number > 0xFFFFFFFFu) return Refuse(decoder, "a gid past 4294967295");
      decoder.in_number = true;
      continue;
    }
    if (c == ',') {
      // Met by a comma at the very start or by the second one in "5,,7".
      if (!decoder.in_number) return Refuse(decoder, "an empty cell");
      if (!StoreGid(decoder, static_cast<uint32_t>(decoder.number))) return false;
      decoder.number = 0;
      decoder.in_number = false;
      continue;
    }
    if (IsSpace(c)) continue;
    return Refuse(decoder, "a character that is no digit, comma or space in its CSV");
  }
  decoder.problem_at = -1;
  return true;
}

bool FeedBase64(LayerDecoder& decoder, std::string_view text) {
  decoder.problem_at = -1;
  std::array<uint8_t, 3 * 1024> bytes;
  size_t size = 0;
  // A wrong character is said once the bytes before it are through: they
  // may be wrong first, and how many are held back depends on the pieces
  // the text comes in.
  const auto refuse_at = [&](size_t i, std::string_view problem) {
    decoder.problem_at = -1;
    if (!StorePacked(decoder, {bytes.data(), size})) return false;
    decoder.problem_at = static_cast<int64_t>(i);
    return Refuse(decoder, problem);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsSpace(c)) continue;
    // A complete padded group ends the data. The mark stays set between pieces, so a later piece
    // may hold only white space.
    if (decoder.padded && decoder.group_size == 0) {
      return refuse_at(i, "base64 after its '=' padding");
    }
    if (c == '=') {
      // Two digits are the fewest that make a byte, so padding can stand only third or fourth in
      // its group.
      if (decoder.group_size < 2) return refuse_at(i, "misplaced '=' in its base64");
      decoder.padded = true;
      // Padding shifts in zero bits, which keeps the bytes in their usual places: "QQ==" becomes
      // 0x410000, and its two digits give the one byte 0x41.
      decoder.group <<= 6;
    } else {
      const int value = Base64Value(c);
      if (value < 0) return refuse_at(i, "a character that is not base64");
      if (decoder.padded) return refuse_at(i, "base64 after its '=' padding");
      decoder.group = decoder.group << 6 | static_cast<uint32_t>(value);
      ++decoder.digits;
    }
    if (++decoder.group_size < 4) continue;
    // Four digits are three bytes; each '=' drops one.
    const int count = decoder.digits - 1;
    bytes[size++] = static_cast<uint8_t>(decoder.group >> 16);
    if (count > 1) bytes[size++] = static_cast<uint8_t>(decoder.group >> 8);
    if (count > 2) bytes[size++] = static_cast<uint8_t>(decoder.group);
    decoder.group = 0;
    decoder.group_size = 0;
    decoder.digits = 0;
    // Passed on as soon as another group's three bytes might not fit.
    if (size + 3 > bytes.size()) {
      if (!StorePacked(decoder, {bytes.data(), size})) return false;
      size = 0;
    }
  }
  return StorePacked(decoder, {bytes.data(), size});
}

}  // namespace

bool StartLayerData(LayerDecoder& decoder, LayerEncoding encoding, LayerGids& gids,
                    int64_t capacity) {
  // A decoder may serve one layer after another, so zlib state still open from the last one is
  // released before it is set up anew.
  ReleaseLayerDecoder(decoder);
  decoder.encoding = encoding;
  decoder.gids = &gids;
  decoder.capacity = capacity;
  decoder.too_many = false;
  decoder.number = 0;
  decoder.in_number = false;
  decoder.group = 0;
  decoder.group_size = 0;
  decoder.padded = false;
  decoder.digits = 0;
  decoder.gid_bytes = 0;
  decoder.gid_size = 0;
  decoder.stream_ended = false;
  decoder.problem = {};
  decoder.problem_at = -1;
  // Each note returns to its initial value, while the vector is moved out and back in so that its
  // memory is used again.
  gids = {std::move(gids.low_bytes)};
  gids.low_bytes.resize(static_cast<size_t>(capacity));
  switch (encoding) {
    case LayerEncoding::kCsv:
    case LayerEncoding::kBase64:
      return true;
    case LayerEncoding::kBase64Zlib:
    case LayerEncoding::kBase64Gzip:
      decoder.zlib = {};
      // 15 bits of window: a zlib header; 16 more: gzip's.
      if (inflateInit2(&decoder.zlib, encoding == LayerEncoding::kBase64Gzip ? 15 + 16 : 15) !=
          Z_OK) {
        return Refuse(decoder, "zlib could not start");
      }
      decoder.zlib_open = true;
      return true;
    case LayerEncoding::kBase64Zstd:
      // The context is made once and kept between layers; only its session is reset, and the
      // destructor frees it.
      if (decoder.zstd == nullptr) decoder.zstd = ZSTD_createDCtx();
      if (decoder.zstd == nullptr) return Refuse(decoder, "zstd could not start");
      ZSTD_DCtx_reset(decoder.zstd, ZSTD_reset_session_only);
      // A frame may not ask for a window past 8 MiB, whatever it says.
      ZSTD_DCtx_setParameter(decoder.zstd, ZSTD_d_windowLogMax, 23);
      return true;
  }
  return false;
}

bool FeedLayerText(LayerDecoder& decoder, std::string_view text) {
  return decoder.encoding == LayerEncoding::kCsv ? FeedCsv(decoder, text)
                                                 : FeedBase64(decoder, text);
}

bool FeedGid(LayerDecoder& decoder, uint64_t gid) {
  decoder.problem_at = -1;
  // Tested before the cast, which would drop the high bits and turn 4294967297 into gid 1.
  if (gid > 0xFFFFFFFFu) return Refuse(decoder, "a gid past 4294967295");
  return StoreGid(decoder, static_cast<uint32_t>(gid));
}

bool FinishLayerData(LayerDecoder& decoder) {
  decoder.problem_at = -1;
  switch (decoder.encoding) {
    case LayerEncoding::kCsv:
      // The last number has no comma after it to store it, so that happens here.
      if (decoder.in_number && !StoreGid(decoder, static_cast<uint32_t>(decoder.number))) {
        return false;
      }
      decoder.in_number = false;
      return true;
    case LayerEncoding::kBase64:
    case LayerEncoding::kBase64Zlib:
    case LayerEncoding::kBase64Gzip:
    case LayerEncoding::kBase64Zstd:
      break;
  }
  // Checked from the outside in, base64, then compression, then gids, so the message names the
  // outermost part that was cut short.
  if (decoder.group_size != 0) {
    return Refuse(decoder, "its base64 ends inside a group");
  }
  if (decoder.encoding != LayerEncoding::kBase64 && !decoder.stream_ended) {
    return Refuse(decoder, "its compressed data ends before its stream does");
  }
  if (decoder.gid_size != 0) return Refuse(decoder, "its bytes end inside a gid");
  return true;
}

void ReleaseLayerDecoder(LayerDecoder& decoder) {
  // The flag lets this be called again without harm: inflateEnd runs once for each inflateInit2
  // that succeeded. The zstd context is left for the next layer.
  if (decoder.zlib_open) inflateEnd(&decoder.zlib);
  decoder.zlib_open = false;
}

LayerDecoder::~LayerDecoder() {
  ReleaseLayerDecoder(*this);
  if (zstd != nullptr) ZSTD_freeDCtx(zstd);
}
