// The tileset's picture: 16 x 16 tiles of `tile_size` pixels, tile id =
// byte value, each tile filled with its value's gray and, where the tile is
// large enough, its value's two hex digits in black or white on it.
#pragma once

#include <cstdint>
#include <span>

// Where the digits leave the gray alone: tiles smaller than this are gray
// only (they are still told apart by their gray).
inline constexpr int kDigitsTileSize = 8;

// Row `y` (0 to 16 x tile_size - 1) of the picture, 8-bit gray, into `row`
// of 16 x tile_size pixels.
void TilesetRow(int tile_size, int y, std::span<uint8_t> row);
