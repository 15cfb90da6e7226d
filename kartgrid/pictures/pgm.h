// PGM pictures: binary P5 written with the record as a comment, and P5 and
// plain P2 read back, maxval 255 only.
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
