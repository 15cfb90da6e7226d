// CSV of a block's area as kartgrid export writes it, read strictly: rows of
// cells separated by commas, every cell an integer of 0 to 255 (decimal, or
// hexadecimal with `hex`), rows of equal length, LF or CR LF line ends; no
// header, no empty cell, sign, fraction, space or quote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kartgrid/text/text_cursor.h"

struct CsvReader {
  TextCursor cursor;
  bool hex = false;
  int64_t rows = 0;
  size_t width = 0;  // cells of the first row
  TextFault fault;
};

enum class RowRead : uint8_t {
  kRow,
  kEnd,      // no row is left
  kRefused,  // `fault` says where and why
  kFailed,   // a read failed: the input's error and failure say why
};

void StartCsv(CsvReader& reader, FileHandle file, bool hex);
// The next row into `cells`, which holds as many as fit on the map.
RowRead NextCsvRow(CsvReader& reader, std::span<uint8_t> cells, size_t& count);
