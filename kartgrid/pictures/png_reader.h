// PNG pictures read through libpng, a row at a time, with no change to the
// samples but 1, 2 and 4 bits spread to a byte each. An interlaced picture
// gives the rows of its passes in the order the file holds them.
#pragma once

#include <cstdint>
#include <span>

#include "common/message_text.h"
#include "kartgrid/picture_file.h"
#include "kartgrid/pictures/pixels.h"

struct png_struct_def;
struct png_info_def;

struct PngReader {
  png_struct_def* png = nullptr;
  png_info_def* info = nullptr;
  PictureInput* input = nullptr;
  ShortText problem;  // libpng's own words, or ours, when it stopped
  // As the header says.
  uint32_t width = 0, height = 0;
  bool interlaced = false;
  PixelFormat format;
  // The record's text, from a text chunk before the image data or, after
  // EndPngReader, after it too; `records` counts them.
  ShortText record;
  int records = 0;
};

// The widest and tallest picture read: no map is larger.
inline constexpr uint32_t kMaxPictureSide = 32767;

// Reads from `input`, which has given its first 8 bytes already, up to the
// image data. Each answers false once libpng or the check stopped; a read
// that failed leaves its error number in the input.
bool StartPngReader(PngReader& reader, PictureInput& input);
// The next row in the file; `row` holds the widest row of the picture.
bool ReadPngRow(PngReader& reader, std::span<uint8_t> row);
// Skips rows without keeping them.
bool SkipPngRows(PngReader& reader, uint32_t rows);
// Reads on to the end of the picture, through every check of the chunks.
bool EndPngReader(PngReader& reader);
void DestroyPngReader(PngReader& reader);

// An interlaced picture's passes, 0 to 6: the rows and columns of each, and
// where they lie; a pass with no rows or no columns is not in the file.
struct PassShape {
  uint32_t rows = 0, columns = 0;
  uint32_t first_row = 0, row_step = 1, first_column = 0, column_step = 1;
};
PassShape PassOf(uint32_t width, uint32_t height, int pass);

// The 8 bytes that open every PNG file.
bool IsPngSignature(std::span<const uint8_t, 8> bytes);
