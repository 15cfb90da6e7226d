// PGM pictures: binary P5 written with the record as a comment, and P5 and
// plain P2 read back, of maxval 255, or of 65535 where every sample is a
// byte value times 257 (as a 16-bit PNG is taken).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/message_text.h"
#include "kartgrid/picture_file.h"

// "P5", the record as a comment, the size and maxval 255; the rows follow.
void WritePgmHeader(PictureOutput& output, int32_t width, int32_t height, std::string_view record);

struct PgmReader {
  PictureInput* input = nullptr;
  bool plain = false;  // P2: numbers in text
  int32_t width = 0, height = 0;
  bool wide = false;     // maxval 65535: two bytes, or a number up to 65535
  int32_t x = 0, y = 0;  // the next sample's pixel, for a refusal of it
  ShortText problem;
  ShortText record;  // the comment's text after the keyword
  int records = 0;
};

// Reads the header from `input`, whose first two bytes ("P5" or "P2")
// have been read already. Each answers false with the problem said, or
// with the input's error set when a read failed.
bool StartPgmReader(PgmReader& reader, PictureInput& input);
bool ReadPgmRow(PgmReader& reader, std::span<uint8_t> row);
// Nothing but white space may follow the last row of P2, nothing at all
// that of P5.
bool EndPgmReader(PgmReader& reader);
