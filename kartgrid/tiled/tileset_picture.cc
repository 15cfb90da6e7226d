// The tileset's picture, made a row at a time from the tile's value.
#include "kartgrid/tiled/tileset_picture.h"

#include <array>

#include "kartgrid/tiled/tiled_map.h"

namespace {

constexpr int kGlyphWidth = 3, kGlyphHeight = 5;

// Hex digits 0 to F, 3 x 5 pixels, a row per entry, the leftmost pixel in
// bit 2.
constexpr std::array<std::array<uint8_t, kGlyphHeight>, 16> kGlyphs = {{
    {7, 5, 5, 5, 7},  // 0
    {2, 6, 2, 2, 7},  // 1
    {7, 1, 7, 4, 7},  // 2
    {7, 1, 3, 1, 7},  // 3
    {5, 5, 7, 1, 1},  // 4
    {7, 4, 7, 1, 7},  // 5
    {7, 4, 7, 5, 7},  // 6
    {7, 1, 1, 2, 2},  // 7
    {7, 5, 7, 5, 7},  // 8
    {7, 5, 7, 1, 7},  // 9
    {2, 5, 7, 5, 5},  // A
    {6, 5, 6, 5, 6},  // B
    {3, 4, 4, 4, 3},  // C
    {6, 5, 5, 5, 6},  // D
    {7, 4, 6, 4, 7},  // E
    {7, 4, 6, 4, 4},  // F
}};

// The glyph's pixel at (gx, gy) of the two digits side by side with a
// column between them: 7 x 5 in all.
bool DigitPixel(uint8_t value, int gx, int gy) {
  if (gx == kGlyphWidth) return false;
  const int digit = gx < kGlyphWidth ? value >> 4 : value & 0x0F;
  const int column = gx < kGlyphWidth ? gx : gx - kGlyphWidth - 1;
  const size_t row = static_cast<size_t>(gy);
  return ((kGlyphs[static_cast<size_t>(digit)][row] >> (kGlyphWidth - 1 - column)) & 1) != 0;
}

}  // namespace

void TilesetRow(int tile_size, int y, std::span<uint8_t> row) {
  const int tile_row = y / tile_size;
  const int inner_y = y % tile_size;
  // The digits at a whole scale, centred; a margin of at least one pixel
  // keeps each tile's edges its gray.
  const int scale = tile_size / kDigitsTileSize;
  const int text_width = (2 * kGlyphWidth + 1) * scale;
  const int text_height = kGlyphHeight * scale;
  const int left = (tile_size - text_width) / 2;
  const int top = (tile_size - text_height) / 2;
  const bool text_row = scale > 0 && inner_y >= top && inner_y < top + text_height;
  for (int tile_column = 0; tile_column < kTilesetColumns; ++tile_column) {
    const auto value = static_cast<uint8_t>(tile_row * kTilesetColumns + tile_column);
    const uint8_t ink = value < 128 ? 255 : 0;
    uint8_t* pixels = row.data() + static_cast<size_t>(tile_column * tile_size);
    for (int x = 0; x < tile_size; ++x) {
      const bool text = text_row && x >= left && x < left + text_width &&
                        DigitPixel(value, (x - left) / scale, (inner_y - top) / scale);
      pixels[x] = text ? ink : value;
    }
  }
}
