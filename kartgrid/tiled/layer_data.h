// One tile layer's data decoded as it comes, in any encoding Tiled writes:
// CSV (or JSON's array of numbers, one gid at a time), base64 of gids of 4
// bytes (low byte first), uncompressed or through zlib, gzip or zstd. Each
// gid is kept as its low byte, one byte per tile, and what the layer's gids
// span is noted (the least, the greatest, the first empty and the first
// flipped tile, each with its place), so that the gids are judged once the
// tileset is known: in JSON it may come after the layers. The decoded size
// is held to the tiles the layer may have before anything is decoded past
// it, so a small file cannot unpack into a large one.
#pragma once

#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kartgrid/tiled/tiled_map.h"

struct LayerGids {
  std::vector<uint8_t> low_bytes;  // one per tile, row by row
  int64_t count = 0;
  uint32_t least = 0xFFFFFFFFu, greatest = 0;  // of the gids without flags
  int64_t least_at = -1, greatest_at = -1;
  int64_t first_empty = -1, first_flipped = -1;
  uint32_t flipped_gid = 0;
};

struct LayerDecoder {
  LayerEncoding encoding = LayerEncoding::kCsv;
  LayerGids* gids = nullptr;
  int64_t capacity = 0;  // the most tiles the layer may have
  bool too_many = false;
  // CSV: the number being read.
  uint64_t number = 0;
  bool in_number = false;
  // Base64: the digits of the group being read, and the '=' seen.
  uint32_t group = 0;
  int group_size = 0;  // digits and padding
  int digits = 0;
  bool padded = false;
  // Gids of 4 bytes, split across chunks.
  uint32_t gid_bytes = 0;
  int gid_size = 0;
  z_stream zlib{};
  bool zlib_open = false;
  ZSTD_DCtx* zstd = nullptr;
  bool stream_ended = false;
  std::string_view problem;  // what was wrong, when a feed answers false
  // Where in the text fed last it was wrong, when a character was; else -1
  // (the bytes it gave were, after any number of characters).
  int64_t problem_at = -1;
  std::array<uint8_t, 16 * 1024> packed, unpacked;

  LayerDecoder() = default;
  LayerDecoder(const LayerDecoder&) = delete;
  LayerDecoder& operator=(const LayerDecoder&) = delete;
  // zlib's and zstd's state is the libraries' own: given back with the
  // decoder, however its run ends.
  ~LayerDecoder();
};

// Begins a layer of at most `capacity` tiles into `gids`.
bool StartLayerData(LayerDecoder& decoder, LayerEncoding encoding, LayerGids& gids,
                    int64_t capacity);
// The layer's text as it comes: CSV text, or base64 text. False when it is
// refused; `problem` says why.
bool FeedLayerText(LayerDecoder& decoder, std::string_view text);
// One gid, as JSON's array gives it.
bool FeedGid(LayerDecoder& decoder, uint64_t gid);
// The end of the layer's data: a number or group left unfinished, or a
// compressed stream cut short, is refused.
bool FinishLayerData(LayerDecoder& decoder);
void ReleaseLayerDecoder(LayerDecoder& decoder);
