// JSON of a block's area, read strictly in the one shape kartgrid export
// writes, as a stream: the keys in their order ("world" with "width" and
// "height", "block", "x", "y", "width", "height", "rows"), none missing or
// repeated, non-negative integers, then the rows one at a time, so memory
// is one row whatever the file's size. Cells are integers of 0 to 255, or
// with `hex` strings of one or two hexadecimal digits. Whitespace is free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kartgrid/picture_record.h"
#include "kartgrid/text/csv_reader.h"
#include "kartgrid/text/text_cursor.h"

struct JsonReader {
  TextCursor cursor;
  bool hex = false;
  PictureRecord record;               // what the keys before the rows say
  TextPlace world_place, area_place;  // of the world's size, and of the area's origin
  int64_t rows = 0;
  bool rows_ended = false;
  TextFault fault;
};

void StartJson(JsonReader& reader, FileHandle file, bool hex);
// The keys up to the rows; false when refused or a read failed.
bool ReadJsonHead(JsonReader& reader);
// The next row: exactly the record's width of cells; after the last, the
// end of the object and of the file.
RowRead NextJsonRow(JsonReader& reader, std::span<uint8_t> cells);
